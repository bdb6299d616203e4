/*
 * TargetRunWindow lays out the shared status line, bar and two buttons and runs a fixed sequence.
 * showEvent installs the sinks and calls the subclass's formShow; StartVerifyClick runs the
 * subclass's run under a BusyScope and stores its result; hideEvent removes the sinks. TVerifyAvr
 * prepares and runs a compare of the target against the session's job. TFReadAvr prepares and runs
 * a read-back, and after its first run it keeps its status line instead of restoring the caption.
 */
#include "ui/verify_read_windows.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <vector>

#include "operations/programming_texts.h"
#include "operations/target_commands.h"
#include "ui/command_window_support.h"
#include "ui/command_windows_model.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"
#include "ui/window_captions.h"

namespace zembo::ui {

TargetRunWindow::TargetRunWindow(ProgramSession& session, QtUserPort& ui, const char* objectName,
                                 QWidget* parent)
    : CommandDialog(parent), session_(session), ui_(ui) {
    setObjectName(QString::fromLatin1(objectName));
    setFont(windowFont());
    setFixedSize(520, 200);

    LInfo = new QLabel(this);
    LInfo->setObjectName(QStringLiteral("LInfo"));
    LInfo->setTextFormat(Qt::PlainText);
    LInfo->setAlignment(Qt::AlignCenter);
    LInfo->setGeometry(12, 16, 496, 40);
    VerifyBar = new QProgressBar(this);
    VerifyBar->setObjectName(QStringLiteral("VerifyBar"));
    VerifyBar->setRange(0, 100);
    VerifyBar->setTextVisible(false);
    VerifyBar->setGeometry(12, 74, 496, 24);
    StartVerify = new QPushButton(this);
    StartVerify->setObjectName(QStringLiteral("StartVerify"));
    StartVerify->setGeometry(40, 130, 190, 38);
    connect(StartVerify, &QPushButton::clicked, this, [this] { StartVerifyClick(); });
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(290, 130, 190, 38);
    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
}

TargetRunWindow::~TargetRunWindow() = default;

void TargetRunWindow::installSinks() {
    // Both showEvent and StartVerifyClick call this; the early return keeps exactly one scope
    // alive.
    if (sinks_) {
        return;
    }
    sinks_ = std::make_unique<SinkScope>(ui_, statusAndBarSinks(*LInfo, *VerifyBar));
}

void TargetRunWindow::showEvent(QShowEvent* event) {
    CommandDialog::showEvent(event);
    installSinks();
    ops::OpContext ctx = commandContext(session_, ui_);
    formShow(ctx);
}

void TargetRunWindow::hideEvent(QHideEvent* event) {
    // The sinks go before the base hide, so nothing writes to the label and bar after the window
    // is gone.
    sinks_.reset();
    CommandDialog::hideEvent(event);
}

void TargetRunWindow::runningChanged() {
    // Start and OK enablement both come from runControls for the current running() state.
    const RunControls c = runControls(running(), false);
    StartVerify->setEnabled(c.start);
    BtnOK->setEnabled(c.close);
}

void TargetRunWindow::StartVerifyClick() {
    // A second click while a run is active returns at once instead of starting a nested run.
    if (running()) {
        return;
    }
    // Reinstalled here so the run's output reaches the label and bar even if the sinks had been
    // dropped.
    installSinks();
    setRunning(true);
    {
        // The commands keep the box to themselves; so must the main window.
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        // The BusyScope ends at the closing brace, before setRunning(false), so the main window is
        // released before the buttons come back.
        lastResult_ = run(ctx);
    }
    setRunning(false);
}

TVerifyAvr::TVerifyAvr(ProgramSession& session, QtUserPort& ui, QWidget* parent)
    : TargetRunWindow(session, ui, "VerifyAvr", parent) {
    // Construction always applies German; formShow later sets the start button's text in the
    // session's language.
    applyCaptions(*this, "TVerifyAvr", verifyAvrCaptions(), Language::German);
}

void TVerifyAvr::formShow(ops::OpContext& ctx) {
    ops::prepareCompare(ctx);
    // Only the start button follows the language; the rest of the window keeps the captions
    // applied at construction.
    StartVerify->setText(qs(say(session_.settings.language, Msg::VerifyStart)));
}

bool TVerifyAvr::run(ops::OpContext& ctx) {
    return ops::verifyTarget(ctx, session_.job, session_.identity);
}

TFReadAvr::TFReadAvr(ProgramSession& session, QtUserPort& ui, QWidget* parent)
    : TargetRunWindow(session, ui, "FReadAvr", parent) {
    applyCaptions(*this, "TFReadAvr", readAvrCaptions(), Language::German);
}

void TFReadAvr::formShow(ops::OpContext& ctx) {
    ops::prepareReadBack(ctx);
    // The status line keeps the last read-back's result until the next one;
    // only before the first does it show the caption's "not read yet".
    std::vector<Caption> captions = readAvrCaptions();
    if (readOnce_) {
        // Without the LInfo entry, applyCaptions leaves the status line alone, so the last
        // read-back's result stays visible.
        std::erase_if(captions, [](const Caption& c) { return c.control == "LInfo"; });
    }
    applyCaptions(*this, "TFReadAvr", captions, session_.settings.language);
}

bool TFReadAvr::run(ops::OpContext& ctx) {
    // Set before the read, so even a failed read counts as the first one.
    readOnce_ = true;
    return ops::readBack(ctx, session_.job, session_.identity);
}

}  // namespace zembo::ui
