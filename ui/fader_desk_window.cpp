/*
 * Builds and runs the Qt window of the fader desk. Every control passes its change to
 * desk::FaderDesk. After each change or timer tick, showState copies the model back into the
 * widgets and starts, stops or retimes the three Qt timers as the model's DeskTimer values ask.
 * Widgets are set with their signals blocked, so showing the model never comes back into it as a
 * new user change. showMode runs the modal loop, and each way out — the exit button, Escape or the
 * frame, or the loop ending — ends a desk that is still open.
 */
#include "ui/fader_desk_window.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace zembo::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Each widget's text is looked up by its object name, so the names also serve as caption keys.
QString cap(const QString& name) {
    return QString::fromStdString(desk::caption(name.toStdString()));
}

QLabel* plainLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(cap(name), parent);
    label->setObjectName(name);
    // Plain text keeps captions and levels from ever being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* button(const QString& name, QWidget* parent, bool toggle = false) {
    auto* b = new QPushButton(cap(name), parent);
    b->setObjectName(name);
    b->setCheckable(toggle);
    // With autoDefault off, no button becomes the dialog's default that Return would press.
    b->setAutoDefault(false);
    return b;
}

QSpinBox* spin(const QString& name, const desk::SpinValue& v, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(v.minimum(), v.maximum());
    s->setValue(v.value());
    // The widest value with room for the arrows.
    s->setMinimumWidth(s->fontMetrics().horizontalAdvance("4888") + 28);
    return s;
}

QTimer* timer(const QString& name, QObject* parent) {
    auto* t = new QTimer(parent);
    t->setObjectName(name);
    return t;
}

}  // namespace

// desk_ is built on deskValues_, which the class declares before it and so constructs first.
TF_FaderPult::TF_FaderPult(const Settings& settings, BoxIdentity& identity, BoxProtocol& box,
                           std::filesystem::path sceneDirectory, ops::UserPort& ui, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      identity_(identity),
      desk_(deskValues_, box, std::move(sceneDirectory)),
      ui_(ui) {
    setObjectName("F_FaderPult");
    setWindowTitle(cap("F_FaderPult"));
    setModal(true);
    build();
    // After build, this fills the new widgets from the model and sets the timers to the model's
    // state.
    showState();
}

TF_FaderPult::~TF_FaderPult() = default;

void TF_FaderPult::build() {
    auto* top = new QVBoxLayout(this);
    top->addLayout(buildFaders(), 1);
    top->addLayout(buildControls());
    top->addLayout(buildBottomRow());
    createTimers();
}

// One column per fader: its DMX address, the slider, its level.
QHBoxLayout* TF_FaderPult::buildFaders() {
    auto* faders = new QHBoxLayout;
    faders->setSpacing(4);
    // Faders are numbered from 1, as the desk's calls take them. The widget arrays are indexed
    // with k - 1.
    for (int k = 1; k <= desk::kFaderCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        auto* column = new QVBoxLayout;
        L_DmxAdr_[i] = plainLabel(QString("L_DmxAdr%1").arg(k), this);
        L_DmxVal_[i] = plainLabel(QString("L_DmxVal%1").arg(k), this);
        for (QLabel* l : {L_DmxAdr_[i], L_DmxVal_[i]}) {
            l->setAlignment(Qt::AlignCenter);
            // Room for "511" so the columns never shift while values change.
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance("5110"));
        }
        // The slider's value is the level: the top is 255.
        auto* slider = new QSlider(Qt::Vertical, this);
        slider->setObjectName(QString("SbDmx%1").arg(k));
        slider->setRange(0, desk::kFaderMax);
        slider->setPageStep(16);
        slider->setMinimumHeight(260);
        SbDmx_[i] = slider;
        column->addWidget(L_DmxAdr_[i]);
        column->addWidget(slider, 1, Qt::AlignHCenter);
        column->addWidget(L_DmxVal_[i]);
        faders->addLayout(column);
        // The desk is given kFaderMax minus the slider's value, so 200 on the slider passes 55.
        // showState later puts faderLevel(k) back onto the slider.
        connect(slider, &QSlider::valueChanged, this,
                [this, k](int level) { desk_.moveFader(k, desk::kFaderMax - level); });
    }
    return faders;
}

// The spin boxes and buttons under the faders, with the scene buttons on the right.
QGridLayout* TF_FaderPult::buildControls() {
    SE_DmxSA = spin("SE_DmxSA", desk_.SE_DmxSA, this);
    SE_DmxBlOut = spin("SE_DmxBlOut", desk_.SE_DmxBlOut, this);
    SE_DmxAdr1 = spin("SE_DmxAdr1", desk_.SE_DmxAdr1, this);
    SE_DmxAdr2 = spin("SE_DmxAdr2", desk_.SE_DmxAdr2, this);
    SE_DmxToggleTime = spin("SE_DmxToggleTime", desk_.SE_DmxToggleTime, this);
    // A spin change only sets its SpinValue, and no showState follows it.
    for (const auto& [box, value] : spinBoxes()) {
        connect(box, &QSpinBox::valueChanged, this, [value](int v) { value->set(v); });
    }

    // Blackout and fade are checkable and report their state through toggled. The two switch
    // buttons only report clicks.
    TB_Blackout = button("TB_Blackout", this, true);
    TB_Faden = button("TB_Faden", this, true);
    BtnFaderToggle1 = button("BtnFaderToggle1", this);
    BtnFaderToggle2 = button("BtnFaderToggle2", this);
    connect(TB_Blackout, &QPushButton::toggled, this, [this](bool on) {
        desk_.setBlackout(on);
        showState();
    });
    connect(TB_Faden, &QPushButton::toggled, this, [this](bool on) {
        desk_.setFade(on);
        showState();
    });
    connect(BtnFaderToggle1, &QPushButton::clicked, this, [this] {
        desk_.toggleSwitch1();
        showState();
    });
    connect(BtnFaderToggle2, &QPushButton::clicked, this, [this] {
        desk_.toggleSwitch2();
        showState();
    });

    auto* controls = new QGridLayout;
    controls->setHorizontalSpacing(10);
    controls->addWidget(plainLabel("Label1", this), 0, 0);
    controls->addWidget(SE_DmxSA, 0, 1);
    controls->addWidget(plainLabel("Label2", this), 0, 2);
    controls->addWidget(SE_DmxBlOut, 0, 3);
    controls->addWidget(TB_Blackout, 0, 4);
    controls->addWidget(plainLabel("Label3", this), 1, 0);
    controls->addWidget(SE_DmxAdr1, 1, 1);
    controls->addWidget(BtnFaderToggle1, 1, 2, 1, 2);
    controls->addWidget(TB_Faden, 1, 4);
    controls->addWidget(plainLabel("Label5", this), 2, 0);
    controls->addWidget(SE_DmxAdr2, 2, 1);
    controls->addWidget(BtnFaderToggle2, 2, 2, 1, 2);
    // Label4 and the toggle time sit in columns 5 and 6 of row 1. The stretch in column 7 pushes
    // the scene buttons in column 8 to the right, spanning all three rows.
    controls->addWidget(plainLabel("Label4", this), 1, 5, Qt::AlignRight);
    controls->addWidget(SE_DmxToggleTime, 1, 6);
    controls->setColumnStretch(7, 1);

    controls->addLayout(buildSceneButtons(), 0, 8, 3, 1);
    return controls;
}

QGridLayout* TF_FaderPult::buildSceneButtons() {
    auto* scenes = new QGridLayout;
    scenes->setHorizontalSpacing(8);
    // There are four quick-scene slots, each column holding load above save.
    for (int slot = 1; slot <= 4; ++slot) {
        auto* load = button(QString("BtnQckLoad%1").arg(slot), this);
        auto* save = button(QString("BtnQckSave%1").arg(slot), this);
        scenes->addWidget(load, 0, slot - 1);
        scenes->addWidget(save, 1, slot - 1);
        connect(load, &QPushButton::clicked, this, [this, slot] {
            // The loaded values are shown before any problem is reported. Saving changes no state,
            // so no showState follows it.
            const std::string problem = desk_.loadQuickScene(slot);
            showState();
            report(problem);
        });
        connect(save, &QPushButton::clicked, this,
                [this, slot] { report(desk_.saveQuickScene(slot)); });
    }
    return scenes;
}

QHBoxLayout* TF_FaderPult::buildBottomRow() {
    auto* bottom = new QHBoxLayout;
    LDA = plainLabel("LDA", this);
    QFont fixed = LDA->font();
    // These families are tried in order, with the TypeWriter hint as a fallback to any fixed-pitch
    // font.
    fixed.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    LDA->setFont(fixed);
    // The width of the longest data line keeps the label from resizing as the values change.
    LDA->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance("Dat : 255   Adr 511") + 8);
    Btn_Exit = button("Btn_Exit", this);
    connect(Btn_Exit, &QPushButton::clicked, this, [this] { Btn_ExitClick(); });
    bottom->addWidget(LDA);
    bottom->addStretch(1);
    bottom->addWidget(Btn_Exit);
    return bottom;
}

void TF_FaderPult::createTimers() {
    DmxSendTimer = timer("DmxSendTimer", this);
    FaderToggleTi1 = timer("FaderToggleTi1", this);
    FaderToggleTi2 = timer("FaderToggleTi2", this);
    connect(DmxSendTimer, &QTimer::timeout, this, [this] { DmxSendTimerTimer(); });
    connect(FaderToggleTi1, &QTimer::timeout, this, [this] { FaderToggleTi1Timer(); });
    connect(FaderToggleTi2, &QTimer::timeout, this, [this] { FaderToggleTi2Timer(); });
}

bool TF_FaderPult::openWhenBoxAnswers() {
    // The callback lets the shared helper open the desk only once the box has answered.
    return desk::openWhenBoxAnswers(desk_.box(), settings_, identity_, ui_, [this] { showMode(); });
}

void TF_FaderPult::showMode() {
    const std::string problem = desk_.modeText();
    showState();
    report(problem);
    adjustSize();
    // The window is centred on the screen's available area. With no screen, the position stays as
    // it is.
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // A supplied loop needs show() first, while exec() both shows the window and blocks.
    if (modalLoop_) {
        show();
        modalLoop_();
    } else {
        exec();
    }
    // However the loop ended, the desk does not stay on behind a hidden
    // window.
    if (desk_.isOpen()) {
        endDesk();
    }
    hide();
}

void TF_FaderPult::Btn_ExitClick() {
    endDesk();
    // Unlike reject, this ends the desk without checking isOpen first. done(Accepted) does not go
    // through reject.
    QDialog::done(QDialog::Accepted);
}

void TF_FaderPult::reject() {
    // isOpen keeps the desk from being ended twice, since showMode also ends it after the loop.
    if (desk_.isOpen()) {
        endDesk();
    }
    QDialog::reject();
}

void TF_FaderPult::endDesk() {
    // closeDesk returns a problem text, empty when there is none. The state is shown before the
    // error box.
    const std::string problem = desk_.closeDesk();
    showState();
    report(problem);
}

void TF_FaderPult::DmxSendTimerTimer() {
    // Each tick goes to the model first. The following showState may then stop or retime this same
    // timer.
    desk_.DmxSendTimerTimer();
    showState();
}

void TF_FaderPult::FaderToggleTi1Timer() {
    desk_.FaderToggleTi1Timer();
    showState();
}

void TF_FaderPult::FaderToggleTi2Timer() {
    desk_.FaderToggleTi2Timer();
    showState();
}

void TF_FaderPult::showState() {
    for (int k = 1; k <= desk::kFaderCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        {
            // Blocking keeps setValue from calling moveFader and changing the model the value came
            // from.
            const QSignalBlocker quiet(SbDmx_[i]);
            SbDmx_[i]->setValue(desk_.faderLevel(k));
        }
        L_DmxAdr_[i]->setText(qs(desk_.L_DmxAdr[k]));
        L_DmxVal_[i]->setText(qs(desk_.L_DmxVal[k]));
    }
    for (const auto& [box, value] : spinBoxes()) {
        // Only values that differ are set, with signals blocked, so the valueChanged handler does
        // not write them back.
        if (box->value() != value->value()) {
            const QSignalBlocker quiet(box);
            box->setValue(value->value());
        }
    }
    for (const auto& [b, on] :
         {std::pair{TB_Blackout, desk_.TB_Blackout}, std::pair{TB_Faden, desk_.TB_Faden}}) {
        const QSignalBlocker quiet(b);
        // setChecked is blocked, so toggled does not call setBlackout or setFade again with the
        // same value.
        b->setChecked(on);
    }
    LDA->setText(qs(desk_.dataLine));
    applyTimer(DmxSendTimer, desk_.sendTimer);
    applyTimer(FaderToggleTi1, desk_.switchTimer1);
    applyTimer(FaderToggleTi2, desk_.switchTimer2);
}

void TF_FaderPult::applyTimer(QTimer* t, const desk::DeskTimer& wanted) {
    // A timer the model does not want firing is stopped but keeps a positive interval for later. A
    // firing one is started only when it is idle or its interval changed, since start() on a
    // running QTimer restarts its countdown.
    if (!wanted.fires()) {
        t->stop();
        if (wanted.interval > 0) {
            t->setInterval(wanted.interval);
        }
    } else if (!t->isActive() || t->interval() != wanted.interval) {
        t->start(wanted.interval);
    }
}

std::array<std::pair<QSpinBox*, desk::SpinValue*>, 5> TF_FaderPult::spinBoxes() {
    // A new array is made on each call, pairing widgets with desk members in one fixed order used
    // both for connecting and for showing.
    return {{{SE_DmxSA, &desk_.SE_DmxSA},
             {SE_DmxBlOut, &desk_.SE_DmxBlOut},
             {SE_DmxAdr1, &desk_.SE_DmxAdr1},
             {SE_DmxAdr2, &desk_.SE_DmxAdr2},
             {SE_DmxToggleTime, &desk_.SE_DmxToggleTime}}};
}

void TF_FaderPult::report(const std::string& text) {
    // Empty text means no problem, so only non-empty text reaches the error box.
    if (!text.empty()) {
        ui_.error(text);
    }
}

}  // namespace zembo::ui
