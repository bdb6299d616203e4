/*
 * Bridges DMX levels from the network into the box and shows them. Start checks the listen
 * address, opens the box link and checks that the programmer answers. It then opens a BridgeNode
 * built from the window's universes and the session's port and baud. A 5 ms timer passes waiting
 * packets to the node and refreshes the status texts and level grid at most every 250 ms. Stop,
 * reject, showMode's end and the destructor all go through BtnStopClick, which stops the bridge,
 * drops the node and closes the link.
 */
#include "ui/dmx_input_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "core/language.h"
#include "core/texts.h"
#include "dmxnet/bridge_status.h"
#include "ui/window_captions.h"

namespace zembo::ui {

namespace {

// The grid is 32 cells of 14 px per row, so the hinted width is 32 * 14 + 1 = 449 px.
constexpr int kColumns = 32;
constexpr int kCell = 14;
constexpr int kPollIntervalMs = 5;
constexpr int64_t kShowIntervalUs = 250'000;

// The clock is monotonic microseconds; both the bridge and the status throttle read it through
// clockUs_.
int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

DmxLevelView::DmxLevelView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PB_Levels"));
}

void DmxLevelView::setLevels(const dmxnet::Levels& levels) {
    // Repaints only when a level changed, since the poll timer sets levels often.
    if (levels != levels_) {
        levels_ = levels;
        update();
    }
}

QSize DmxLevelView::sizeHint() const {
    return {kColumns * kCell + 1, (dmxnet::kUniverseSlots / kColumns) * kCell + 1};
}

void DmxLevelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    for (int ch = 0; ch < dmxnet::kUniverseSlots; ++ch) {
        const int level = levels_[static_cast<std::size_t>(ch)];
        // Each cell is offset by one pixel and drawn one pixel smaller than its pitch, leaving a
        // black line between cells.
        const QRect cell((ch % kColumns) * kCell + 1, (ch / kColumns) * kCell + 1, kCell - 1,
                         kCell - 1);
        // Level 255 gives (255, 255, 115) and level 0 gives (0, 0, 30), so an empty channel stays
        // faintly visible against the black.
        p.fillRect(cell, QColor(level, level, level / 3 + 30));
    }
}

TF_DmxInput::TF_DmxInput(const Settings& settings, BoxIdentity& identity, BoxProtocol& box,
                         ops::UserPort& ui, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      identity_(identity),
      box_(box),
      ui_(ui),
      clockUs_(steadyMicros) {
    setObjectName(QStringLiteral("F_DmxInput"));
    build();
    applyLanguage(settings_.language);
}

// Stops a running bridge so the link is closed before the window goes.
TF_DmxInput::~TF_DmxInput() {
    BtnStopClick();
}

void TF_DmxInput::build() {
    auto* layout = new QVBoxLayout(this);
    auto* settings = new QGridLayout;
    auto* listenLabel = new QLabel(this);
    listenLabel->setObjectName(QStringLiteral("LListen"));
    E_Listen = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    E_Listen->setObjectName(QStringLiteral("E_Listen"));
    auto* artnetLabel = new QLabel(this);
    artnetLabel->setObjectName(QStringLiteral("LArtNetUniverse"));
    SE_ArtNetUniverse = new QSpinBox(this);
    SE_ArtNetUniverse->setObjectName(QStringLiteral("SE_ArtNetUniverse"));
    // Art-Net universes start at 0 and sACN universes at 1, which the two spin box ranges follow.
    SE_ArtNetUniverse->setRange(0, 32767);
    SE_ArtNetUniverse->setValue(0);
    auto* sacnLabel = new QLabel(this);
    sacnLabel->setObjectName(QStringLiteral("LSacnUniverse"));
    SE_SacnUniverse = new QSpinBox(this);
    SE_SacnUniverse->setObjectName(QStringLiteral("SE_SacnUniverse"));
    SE_SacnUniverse->setRange(1, 63999);
    SE_SacnUniverse->setValue(1);
    settings->addWidget(listenLabel, 0, 0);
    settings->addWidget(E_Listen, 0, 1);
    settings->addWidget(artnetLabel, 1, 0);
    settings->addWidget(SE_ArtNetUniverse, 1, 1);
    settings->addWidget(sacnLabel, 2, 0);
    settings->addWidget(SE_SacnUniverse, 2, 1);
    layout->addLayout(settings);
    // The four status labels get names so that applyLanguage can find them; showStatus fills their
    // texts.
    for (auto [label, name] : {std::pair{&LSource, "LSource"}, std::pair{&LUniverse, "LUniverse"},
                               std::pair{&LRates, "LRates"}, std::pair{&LDropped, "LDropped"}}) {
        *label = new QLabel(this);
        (*label)->setObjectName(QString::fromLatin1(name));
        layout->addWidget(*label);
    }
    PB_Levels = new DmxLevelView(this);
    layout->addWidget(PB_Levels);
    auto* buttons = new QHBoxLayout;
    BtnStart = new QPushButton(this);
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    BtnStop = new QPushButton(this);
    BtnStop->setObjectName(QStringLiteral("BtnStop"));
    // Stop stays disabled until a start succeeds.
    BtnStop->setEnabled(false);
    buttons->addWidget(BtnStart);
    buttons->addWidget(BtnStop);
    layout->addLayout(buttons);
    connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
    connect(BtnStop, &QPushButton::clicked, this, [this] { BtnStopClick(); });
    PollTimer = new QTimer(this);
    PollTimer->setObjectName(QStringLiteral("PollTimer"));
    PollTimer->setInterval(kPollIntervalMs);
    connect(PollTimer, &QTimer::timeout, this, [this] { PollTimerTimer(); });
}

void TF_DmxInput::applyLanguage(Language language) {
    for (const Caption& c : dmxInputCaptions()) {
        const std::string* text = captionFor(c, language);
        if (!text) {
            // The first entry with no text returns at once, so an unknown language leaves every
            // caption unchanged and also skips showStatus.
            return;
        }
        // The window's own entry is matched against its objectName, F_DmxInput.
        if (c.control == objectName().toStdString()) {
            setWindowTitle(q(*text));
        } else if (auto* button = findChild<QPushButton*>(q(c.control))) {
            button->setText(q(*text));
        } else if (auto* label = findChild<QLabel*>(q(c.control))) {
            label->setText(q(*text));
        }
    }
    showStatus();
}

void TF_DmxInput::showMode() {
    applyLanguage(settings_.language);
    // modalLoop_ lets a caller run its own loop in place of exec. Either way the run is stopped
    // when the loop ends.
    if (modalLoop_) {
        show();
        modalLoop_();
    } else {
        exec();
    }
    BtnStopClick();
    hide();
}

void TF_DmxInput::BtnStartClick() {
    if (running()) {
        return;
    }
    // The address is checked before the link is opened, so a bad address touches neither the link
    // nor the box.
    const auto address = dmxnet::parseIpv4(E_Listen->text().toStdString());
    if (!address) {
        ui_.error(
            say(settings_.language, Msg::DmxInputCannotListen, {E_Listen->text().toStdString()}));
        return;
    }
    Link& link = box_.link();
    link.open(settings_.port, settings_.baud);
    // A programmer that does not answer closes the link again before the error is shown.
    if (!box_.TESTPROGRAMMERREADY(identity_)) {
        link.close();
        ui_.error(say(settings_.language, Msg::NoConnectionCheckPort));
        return;
    }
    dmxnet::BridgeSettings settings;
    settings.artnetUniverse = static_cast<uint16_t>(SE_ArtNetUniverse->value());
    settings.sacnUniverse = static_cast<uint16_t>(SE_SacnUniverse->value());
    settings.baud = settings_.baud;
    dmxnet::ListenSettings listen;
    listen.address = *address;
    listen.artnetPort = artnetPort_;
    listen.sacnPort = sacnPort_;
    listen.boxPort = Link::portName(settings_.port);
    auto node = std::make_unique<dmxnet::BridgeNode>(box_, settings, listen, clockUs_);
    // The node is opened before it is kept; on failure the link is closed and the node discarded,
    // so a failed start leaves nothing open.
    if (const std::string error = node->open(); !error.empty()) {
        link.close();
        ui_.error(say(settings_.language, Msg::DmxInputCannotListen, {error}));
        return;
    }
    node_ = std::move(node);
    node_->bridge().start(clockUs_());
    BtnStart->setEnabled(false);
    BtnStop->setEnabled(true);
    E_Listen->setEnabled(false);
    SE_ArtNetUniverse->setEnabled(false);
    SE_SacnUniverse->setEnabled(false);
    PollTimer->start();
    // Zero makes the first timer tick refresh the status at once.
    nextShowUs_ = 0;
    showStatus();
}

void TF_DmxInput::BtnStopClick() {
    if (!running()) {
        return;
    }
    // The timer is stopped first so no tick reaches the node while it is being stopped and reset;
    // the link is closed last.
    PollTimer->stop();
    node_->bridge().stop();
    node_.reset();
    box_.link().close();
    BtnStart->setEnabled(true);
    BtnStop->setEnabled(false);
    E_Listen->setEnabled(true);
    SE_ArtNetUniverse->setEnabled(true);
    SE_SacnUniverse->setEnabled(true);
    showStatus();
}

void TF_DmxInput::PollTimerTimer() {
    if (!running()) {
        return;
    }
    // Packets are passed on at every tick. The texts refresh only when the clock passes
    // nextShowUs_: at 1,000,000 µs the next refresh is set to 1,250,000 µs.
    node_->takeWaiting();
    if (clockUs_() >= nextShowUs_) {
        nextShowUs_ = clockUs_() + kShowIntervalUs;
        showStatus();
    }
}

void TF_DmxInput::showStatus() {
    if (!running()) {
        // With no run active, the texts come from the spin boxes and the rates show three zeros.
        LSource->setText(q(say(settings_.language, Msg::DmxInputNoSource)));
        LUniverse->setText(q(say(settings_.language, Msg::DmxInputUniverse,
                                 {std::to_string(SE_ArtNetUniverse->value()),
                                  std::to_string(SE_SacnUniverse->value())})));
        LRates->setText(q(say(settings_.language, Msg::DmxInputRates, {"0", "0", "0"})));
        LDropped->clear();
        return;
    }
    const dmxnet::BridgeStatusText t =
        dmxnet::bridgeStatus(node_->bridge(), clockUs_(), settings_.language);
    LSource->setText(q(t.source));
    LUniverse->setText(q(t.universe));
    LRates->setText(q(t.rates));
    LDropped->setText(q(t.dropped));
    PB_Levels->setLevels(node_->bridge().levels());
}

void TF_DmxInput::reject() {
    // Escape and the close button stop the bridge before the dialog closes.
    BtnStopClick();
    QDialog::reject();
}

}  // namespace zembo::ui
