/*
 * Builds the dialog that programs the fixtures over DMX and runs that command against the shared
 * ProgramSession. Showing it installs sinks on the QtUserPort: status goes to LInfo, and bar
 * ranges and positions go to either the main bar or the buffer bar. Cancel offers go to the
 * buttons and job changes to the labels; hiding the dialog drops all of these. The program
 * button's run will not start while another runs. It holds a BusyScope around ops::programOverDmx,
 * stores the result and then refreshes the labels.
 */
#include "ui/prog_over_dmx_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui/command_window_support.h"
#include "ui/command_windows_model.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"
#include "ui/window_captions.h"

namespace zembo::ui {

namespace {

// Makes a plain-text label 28 px high at the given place. Caption labels made with it are not
// kept; only value labels are stored in members.
QLabel* label(QWidget* parent, const char* name, int x, int y, int width) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(x, y, width, 28);
    return l;
}

// Shows the text through showStatus. For the Normal look only, it then replaces the style with the
// button face and black text; other looks keep what showStatus set.
void showInfo(QLabel& info, const std::string& text, ops::StatusLook look) {
    showStatus(info, text, look);
    if (look == ops::StatusLook::Normal) {
        // The idle line has the buttons' face colour.
        setLabelStyle(info, QStringLiteral("background-color: palette(button); color: #000000;"));
    }
}

}  // namespace

TFProgOverDmx::TFProgOverDmx(ProgramSession& session, QtUserPort& ui, QWidget* parent)
    : CommandDialog(parent), session_(session), ui_(ui) {
    // The same name, FProgOverDMX, is the key applyLanguage passes to applyCaptions.
    setObjectName(QStringLiteral("FProgOverDMX"));
    setFont(windowFont());
    setFixedSize(690, 340);

    label(this, "LFSTitel", 16, 16, 160);
    LSFName = label(this, "LSFName", 180, 16, 500);
    label(this, "LVersTitel1", 16, 50, 160);
    LVersNr = label(this, "LVersNr", 180, 50, 300);
    label(this, "LVersTitel3", 16, 84, 160);
    LProgDat = label(this, "LProgDat", 180, 84, 300);
    CB_VProg = new QCheckBox(this);
    CB_VProg->setObjectName(QStringLiteral("CB_VProg"));
    CB_VProg->setGeometry(16, 120, 500, 28);
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->setTextVisible(false);
    ProgBar->setGeometry(16, 162, 658, 24);
    label(this, "LVersTitel2", 16, 198, 160);
    PB_ProgBuffer = new QProgressBar(this);
    PB_ProgBuffer->setObjectName(QStringLiteral("PB_ProgBuffer"));
    // The buffer bar runs 0 to 100 until a progressRange call for ops::Bar::Buffer sets another
    // range.
    PB_ProgBuffer->setRange(0, 100);
    PB_ProgBuffer->setTextVisible(false);
    PB_ProgBuffer->setGeometry(180, 200, 494, 24);
    label(this, "LInfoTitel", 16, 236, 70);
    LInfo = label(this, "LInfo", 90, 236, 584);

    // All three buttons share the row at y 284; their click handlers are connected below.
    auto button = [this](const char* name, int x, int width) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 284, width, 38);
        return b;
    };
    BtnProgOvDmx = button("BtnProgOvDmx", 16, 230);
    BtnCancelProgOvDmx = button("BtnCancelProgOvDmx", 256, 250);
    BtnBeenden = button("BtnBeenden", 516, 158);
    connect(BtnProgOvDmx, &QPushButton::clicked, this, [this] { BtnProgOvDmxClick(); });
    connect(BtnCancelProgOvDmx, &QPushButton::clicked, this, [this] { BtnCancelProgOvDmxClick(); });
    connect(BtnBeenden, &QPushButton::clicked, this, [this] { BtnBeendenClick(); });
    applyLanguage(Language::German);
    // Called once here so the buttons are in their idle state before the first showing.
    runningChanged();
}

TFProgOverDmx::~TFProgOverDmx() = default;

void TFProgOverDmx::applyLanguage(Language language) {
    applyCaptions(*this, "FProgOverDMX", progOverDmxCaptions(), language);
}

// Builds every sink here. Each bar callback picks PB_ProgBuffer for ops::Bar::Buffer and ProgBar
// for any other bar. progressTitle stays empty, so QtUserPort ignores those calls while these
// sinks are in force.
void TFProgOverDmx::installSinks() {
    if (sinks_) {
        return;
    }
    QtUserPort::Sinks s;
    s.status = [this](const std::string& text, ops::StatusLook look) {
        showInfo(*LInfo, text, look);
    };
    s.progressRange = [this](int32_t minimum, int32_t maximum, ops::Bar bar) {
        setBarRange(bar == ops::Bar::Buffer ? *PB_ProgBuffer : *ProgBar, minimum, maximum);
    };
    s.progress = [this](int32_t position, ops::Bar bar) {
        setBar(bar == ops::Bar::Buffer ? *PB_ProgBuffer : *ProgBar, position);
    };
    s.cancelAvailable = [this](bool available) {
        cancelOffered_ = available;
        runningChanged();
    };
    s.jobChanged = [this] { showLabels(); };
    sinks_ = std::make_unique<SinkScope>(ui_, std::move(s));
}

void TFProgOverDmx::showEvent(QShowEvent* event) {
    CommandDialog::showEvent(event);
    FormShow();
}

// Releases the SinkScope before the base class hides the dialog; the next showing builds it again.
void TFProgOverDmx::hideEvent(QHideEvent* event) {
    sinks_.reset();
    CommandDialog::hideEvent(event);
}

// Reads the labels from ops::progOverDmxLabels for the current job. Called at each showing, after
// a run and on every job change.
void TFProgOverDmx::showLabels() {
    const ops::ProgOverDmxLabels l = ops::progOverDmxLabels(session_.job);
    LSFName->setText(qs(l.fileName));
    LVersNr->setText(qs(l.versionText));
    LProgDat->setText(qs(l.progressText));
}

// Sets up a fresh showing: an empty idle info line, the main bar at 0 and no cancel offer, then
// the matching button states.
void TFProgOverDmx::FormShow() {
    installSinks();
    showLabels();
    showInfo(*LInfo, "", ops::StatusLook::Normal);
    ProgBar->setValue(0);
    cancelOffered_ = false;
    runningChanged();
}

// The start button also stays off while a cancel is offered, even when runControls would allow
// starting.
void TFProgOverDmx::runningChanged() {
    const RunControls c = runControls(running(), cancelOffered_);
    BtnProgOvDmx->setEnabled(c.start && !cancelOffered_);
    CB_VProg->setEnabled(c.others);
    BtnBeenden->setEnabled(c.close);
    BtnCancelProgOvDmx->setEnabled(c.cancelEnabled);
}

// Does nothing while a command runs. cancelOffered_ is cleared on both sides so no stale offer
// remains, and the BusyScope ends before setRunning(false). The labels are refreshed afterwards so
// they show the job as the run left it.
void TFProgOverDmx::BtnProgOvDmxClick() {
    if (running()) {
        return;
    }
    installSinks();
    cancelOffered_ = false;
    setRunning(true);
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        lastResult_ = ops::programOverDmx(ctx, session_.job, session_.identity, session_.settings,
                                          CB_VProg->isChecked());
    }
    cancelOffered_ = false;
    setRunning(false);
    showLabels();
}

// Only sets the port's cancel flag; programOverDmx sees it through the port while it runs.
void TFProgOverDmx::BtnCancelProgOvDmxClick() {
    ui_.requestCancel();
}

}  // namespace zembo::ui
