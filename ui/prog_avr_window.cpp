/*
 * Builds the AVR programming dialog and runs its commands against the shared ProgramSession,
 * reporting through the QtUserPort. Each showing installs a SinkScope that sends the port's
 * status, bar, cancel and job-change callbacks to this window's widgets; hiding the dialog drops
 * that scope. FormShow fills the job labels and clears any earlier signature, so the target line
 * reads as not read. Each button command goes through runGuarded, which will not start while
 * another command runs and holds a BusyScope for the command's span. Only a programming run reads
 * the target signature, and it does so just before calling programTarget with the check-box
 * options.
 */
#include "ui/prog_avr_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "operations/programming_texts.h"
#include "ui/command_window_support.h"
#include "ui/command_windows_model.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"
#include "ui/window_captions.h"

namespace zembo::ui {

namespace {

// Layout shared by every row. The caption starts at x 16 and is 190 px wide, then a 10 px colon
// label sits at 206. Values therefore start at 216 and run 470 px, ending at 686 inside the
// 702-pixel-wide dialog.
constexpr int kCaptionX = 16;
constexpr int kCaptionWidth = 190;
constexpr int kValueX = 216;
constexpr int kValueWidth = 470;
constexpr int kRowHeight = 28;

}  // namespace

TProgAvr::TProgAvr(ProgramSession& session, QtUserPort& ui, QWidget* parent)
    : CommandDialog(parent), session_(session), ui_(ui) {
    setObjectName(QStringLiteral("ProgAvr"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(windowFont());
    setFixedSize(702, 520);

    // Rows are 34 px apart (12, 46, 80, ...), which leaves 6 px between the 28-px labels.
    LSFName = addRow(12, "Label3", "LSFName");
    LProz = addRow(46, "Label1", "LProz");
    LTarget = addRow(80, "LTargetCaption", "LTarget");
    // addRow returns only the value label. The target row's caption is therefore found by the
    // object name addRow gave it, because applyLanguage needs to set its text.
    LTargetCaption = findChild<QLabel*>(QStringLiteral("LTargetCaption"));
    LProzSize = addRow(114, "Label10", "LProzSize");
    LAnzData = addRow(148, "Label2", "LAnzData");
    LSDataInfo = addRow(182, "Label8", "LSDataInfo");

    auto* infoCaption = new QLabel(QStringLiteral("Info :"), this);
    infoCaption->setGeometry(kCaptionX, 224, 70, kRowHeight);
    LInfo = new QLabel(this);
    LInfo->setObjectName(QStringLiteral("LInfo"));
    LInfo->setTextFormat(Qt::PlainText);
    LInfo->setGeometry(90, 224, 596, kRowHeight);
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->setGeometry(kCaptionX, 262, 670, 24);
    ProgBar->setTextVisible(false);

    // Check boxes fill the left column, 38 px apart. All of them start checked except ChVerify.
    auto box = [this](const char* name, int y, bool checked) {
        auto* c = new QCheckBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(checked);
        c->setGeometry(kCaptionX, y, 300, kRowHeight);
        return c;
    };
    CBReloadFile = box("CBReloadFile", 304, true);
    ChErase = box("ChErase", 342, true);
    ChVerify = box("ChVerify", 380, false);
    ChSetLock = box("ChSetLock", 418, true);
    ChReset = box("ChReset", 456, true);

    // Buttons fill the right column. Each click calls its handler through a member pointer, so the
    // lambda captures both this and that pointer.
    auto button = [this](const char* name, int y, void (TProgAvr::*handler)()) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(386, y, 300, 34);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    BtnProgAvr = button("BtnProgAvr", 304, &TProgAvr::BtnProgAvrClick);
    BtnProgCancel = button("BtnProgCancel", 342, &TProgAvr::BtnProgCancelClick);
    // Hidden at first; runningChanged shows it only while runControls enables cancel.
    BtnProgCancel->setVisible(false);
    BtnRes = button("BtnRes", 380, &TProgAvr::BtnResClick);
    BtnResetOn = button("BtnResetOn", 418, &TProgAvr::BtnResetOnClick);
    BtnBeenden = button("BtnBeenden", 470, &TProgAvr::BtnBeendenClick);

    // Captions start in German until applyLanguage is called again.
    applyLanguage(Language::German);
}

TProgAvr::~TProgAvr() = default;

// Adds a caption, a colon and a value label at height y, all parented to the dialog, and returns
// only the value label. The value is plain text, so file names are never read as rich text.
QLabel* TProgAvr::addRow(int y, const char* captionName, const char* valueName) {
    auto* caption = new QLabel(this);
    caption->setObjectName(QString::fromLatin1(captionName));
    caption->setGeometry(kCaptionX, y, kCaptionWidth, kRowHeight);
    auto* colon = new QLabel(QStringLiteral(":"), this);
    colon->setGeometry(kCaptionX + kCaptionWidth, y, 10, kRowHeight);
    auto* value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(valueName));
    value->setTextFormat(Qt::PlainText);
    value->setGeometry(kValueX, y, kValueWidth, kRowHeight);
    return value;
}

// applyCaptions sets the captions listed under TProgAvr. For German and English only, the target
// caption is then replaced with the text from targetCaption.
void TProgAvr::applyLanguage(Language language) {
    applyCaptions(*this, "TProgAvr", progAvrCaptions(), language);
    if (language == Language::German || language == Language::English) {
        LTargetCaption->setText(qs(targetCaption(language)));
    }
}

// The base class handles the event first; FormShow then refreshes the contents every time the
// dialog appears.
void TProgAvr::showEvent(QShowEvent* event) {
    CommandDialog::showEvent(event);
    FormShow();
}

// Releases the SinkScope made by installSinks before the base class hides the dialog. The next
// showing installs a fresh one.
void TProgAvr::hideEvent(QHideEvent* event) {
    sinks_.reset();
    CommandDialog::hideEvent(event);
}

// Builds the sinks only once per showing and keeps an existing scope. Status and bar sinks come
// from statusAndBarSinks on LInfo and ProgBar. Cancel offers update the controls, and a job change
// refreshes the data labels and the target line.
void TProgAvr::installSinks() {
    if (sinks_) {
        return;
    }
    QtUserPort::Sinks s = statusAndBarSinks(*LInfo, *ProgBar);
    s.cancelAvailable = [this](bool available) {
        cancelOffered_ = available;
        runningChanged();
    };
    s.jobChanged = [this] {
        // A job change, such as a reload during a run, shows the job through ops::avrData. It then
        // recomputes the target line against the new processor while keeping the signature already
        // read.
        showAvrData(ops::avrData(session_.job));
        showTargetLine();
    };
    sinks_ = std::make_unique<SinkScope>(ui_, std::move(s));
}

// Resetting the signature makes showTargetLine show the not-read line, so a signature from an
// earlier showing is never compared with the current job.
void TProgAvr::FormShow() {
    installSinks();
    ops::OpContext ctx = commandContext(session_, ui_);
    showAvrData(ops::programmingWindowData(ctx, session_.job));
    targetSignature_.reset();
    showTargetLine();
}

void TProgAvr::showAvrData(const ops::AvrData& avr) {
    LSFName->setText(qs(avr.fileName));
    LProz->setText(qs(avr.processorName));
    LProzSize->setText(qs(avr.processorSize));
    LAnzData->setText(qs(avr.dataSize));
    LSDataInfo->setText(qs(avr.dataInfo));
}

// Starts from a default-constructed signature. When neither the link is open nor the USB chip
// loaded, targetSignature_ still holds a value, so showTargetLine compares that default rather
// than showing the not-read line.
void TProgAvr::readTarget() {
    targetSignature_ = ops::TargetSignature{};
    if (session_.link().isOpen() || session_.link().usbChipLoaded()) {
        targetSignature_ = ops::readTargetSignature(session_.box());
    }
    showTargetLine();
}

void TProgAvr::showTargetLine() {
    // With a signature present, the line compares it with the job's processor in the session
    // language; otherwise the not-read line is used. A red line is painted #FF0000, any other line
    // black.
    const TargetLine line = targetSignature_ ? targetLine(*targetSignature_, session_.job.processor,
                                                          session_.settings.language)
                                             : targetNotReadLine(session_.settings.language);
    LTarget->setText(qs(line.text));
    setLabelStyle(*LTarget,
                  line.red ? QStringLiteral("color: #FF0000;") : QStringLiteral("color: #000000;"));
}

// runControls turns the running state and the cancel offer into flags. start drives the program
// button; others drives both reset buttons and every check box; close and cancelEnabled drive the
// remaining two buttons.
void TProgAvr::runningChanged() {
    const RunControls c = runControls(running(), cancelOffered_);
    BtnProgAvr->setEnabled(c.start);
    BtnRes->setEnabled(c.others);
    BtnResetOn->setEnabled(c.others);
    BtnBeenden->setEnabled(c.close);
    for (QCheckBox* box : {CBReloadFile, ChErase, ChVerify, ChSetLock, ChReset}) {
        box->setEnabled(c.others);
    }
    // The cancel button belongs to the programming pass only.
    BtnProgCancel->setVisible(c.cancelEnabled);
    BtnProgCancel->setEnabled(c.cancelEnabled);
}

// Does nothing while a command runs. cancelOffered_ is cleared before and after, so an offer left
// from an earlier command cannot show the cancel button. The BusyScope lives in the inner block,
// so busy(false) runs before setRunning(false).
void TProgAvr::runGuarded(const std::function<void()>& command) {
    if (running()) {
        return;
    }
    // Returns at once when the current showing has already installed the sinks.
    installSinks();
    cancelOffered_ = false;
    setRunning(true);
    {
        BusyScope busy(ui_);
        command();
    }
    cancelOffered_ = false;
    setRunning(false);
}

void TProgAvr::BtnProgAvrClick() {
    runGuarded([this] {
        // The run holds the target in reset anyway: now its signature may
        // be read.
        readTarget();
        // Each check box sets one ProgramOptions field as it stands at the click. The run's
        // outcome is kept in lastResult_ for lastResult().
        ops::ProgramOptions options;
        options.reloadFile = CBReloadFile->isChecked();
        options.erase = ChErase->isChecked();
        options.verify = ChVerify->isChecked();
        options.setLock = ChSetLock->isChecked();
        options.releaseReset = ChReset->isChecked();
        ops::OpContext ctx = commandContext(session_, ui_);
        lastResult_ =
            ops::programTarget(ctx, session_.job, session_.identity, session_.settings, options);
    });
}

// Only sets the port's cancel flag. The click is handled while the running command pumps events,
// and that command sees the flag through cancelRequested.
void TProgAvr::BtnProgCancelClick() {
    ui_.requestCancel();
}

// Pulses the target's reset for the session's identity, under the same guard as a programming run.
void TProgAvr::BtnResClick() {
    runGuarded([this] {
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::pulseReset(ctx, session_.identity);
    });
}

// Holds the target in reset for the session's identity, under the same guard as a programming run.
void TProgAvr::BtnResetOnClick() {
    runGuarded([this] {
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::holdInReset(ctx, session_.identity);
    });
}

// Ends the dialog as accepted. runningChanged keeps this button disabled whenever runControls
// clears close.
void TProgAvr::BtnBeendenClick() {
    accept();
}

}  // namespace zembo::ui
