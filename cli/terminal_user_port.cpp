/*
 * Shows a command's progress and messages on one output stream: on a terminal as a single bar line
 * redrawn in place, elsewhere as plain lines. Every message goes through printLine, which first
 * ends a shown bar so the text never lands on the bar's line. Errors and statuses with a look
 * other than Normal set sawError_ and offer the error cause. Questions are answered from flags set
 * beforehand, and a refusal is remembered. Cancellation is a file-wide atomic flag that the
 * interrupt handler sets and cancelRequested reads.
 */
#include "cli/terminal_user_port.h"

#include <atomic>

namespace zembo::cli {

namespace {

// Set by the interrupt handler, which may do nothing else.
std::atomic<bool> interruptRequested{false};

void onInterrupt() {
    interruptRequested.store(true);
}

constexpr int kBarWidth = 30;

}  // namespace

TerminalUserPort::TerminalUserPort(std::FILE* out, bool terminal, bool answerYes)
    : out_(out), terminal_(terminal), answerYes_(answerYes) {}

// Ends a bar line left on screen, so later output starts on a fresh line.
TerminalUserPort::~TerminalUserPort() {
    finishLine();
}

bool TerminalUserPort::stderrIsTerminal() {
    return isConsole(ConsoleStream::Error);
}

void TerminalUserPort::catchInterrupt() {
    // The first Ctrl-C asks the command to stop at its next chance; should
    // it not listen, the second ends the program.
    interruptRequested.store(false);
    // The old catch is destroyed before the new one is made, so two never exist at once.
    interruptCatch_.reset();
    interruptCatch_ = std::make_unique<InterruptCatch>(onInterrupt);
}

void TerminalUserPort::status(const std::string& text, ops::StatusLook look) {
    status_ = text;
    if (look != ops::StatusLook::Normal) {
        sawError_ = true;
    }
    if (terminal_) {
        drawBar();
    } else if (!text.empty() && text != printedStatus_) {
        printLine(text);
        printedStatus_ = text;
    }
    if (look != ops::StatusLook::Normal) {
        printCause();
    }
}

void TerminalUserPort::progressRange(int32_t minimum, int32_t maximum, ops::Bar bar) {
    if (bar != ops::Bar::Main) {
        return;
    }
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = minimum;
    if (terminal_) {
        drawBar();
    }
}

void TerminalUserPort::progress(int32_t position, ops::Bar bar) {
    if (bar != ops::Bar::Main) {
        return;
    }
    position_ = position;
    if (terminal_) {
        drawBar();
    }
}

// The terminal needs no event loop; likewise cancelAvailable and busy below show nothing.
void TerminalUserPort::pump() {}

bool TerminalUserPort::cancelRequested() const {
    return interruptRequested.load();
}

void TerminalUserPort::clearCancel() {
    interruptRequested.store(false);
}

void TerminalUserPort::cancelAvailable(bool) {}

void TerminalUserPort::busy(bool) {}

void TerminalUserPort::information(const std::string& text) {
    printLine(text);
}

void TerminalUserPort::error(const std::string& text) {
    sawError_ = true;
    printLine(text);
    printCause();
}

void TerminalUserPort::printCause() {
    // The cause is printed at most once per port; an empty answer leaves causePrinted_ false, so
    // it is asked again after the next error.
    if (causePrinted_ || !cause_) {
        return;
    }
    if (const std::string cause = cause_(); !cause.empty()) {
        printLine(cause);
        causePrinted_ = true;
    }
}

void TerminalUserPort::message(const std::string& text) {
    printLine(text);
}

void TerminalUserPort::warning(const std::string& text) {
    printLine(text);
}

bool TerminalUserPort::askYesNo(const std::string& text) {
    if (answerYes_) {
        printLine(text + " [yes]");
        return true;
    }
    refused_ = true;
    printLine(text + " [refused: give --yes to answer yes]");
    return false;
}

void TerminalUserPort::recordFileFailed(const std::string& text) {
    printLine("Warning: record file not written: " + text);
}

bool TerminalUserPort::askLockout(const std::string& text) {
    if (allowLockout_) {
        printLine(text + " [yes: --allow-lockout]");
        return true;
    }
    refused_ = true;
    printLine(text + " [refused: give --allow-lockout to write anyway]");
    return false;
}

void TerminalUserPort::finishLine() {
    if (barShown_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        barShown_ = false;
        // With barShown_ false the next drawBar always draws; the drawn values are reset because
        // they no longer describe a line on screen.
        drawnPermille_ = -1;
        drawnStatus_.clear();
    }
}

void TerminalUserPort::printLine(const std::string& text) {
    finishLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void TerminalUserPort::drawBar() {
    // Computed in 64 bits so that maximum minus minimum cannot overflow; an empty or reversed
    // range shows 0. Example: range 0..200 at position 50 gives done 50, permille 250, 25 percent,
    // 7 of 30 cells filled.
    const int64_t span = static_cast<int64_t>(maximum_) - minimum_;
    int permille = 0;
    if (span > 0) {
        const int64_t done = static_cast<int64_t>(position_) - minimum_;
        permille = static_cast<int>(done <= 0 ? 0 : done >= span ? 1000 : done * 1000 / span);
    }
    // Only a visible change is drawn: the commands report progress every
    // few bytes, far more often than a terminal can show.
    if (barShown_ && permille / 10 == drawnPermille_ / 10 && status_ == drawnStatus_) {
        return;
    }
    const int filled = permille * kBarWidth / 1000;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    // \r returns to the line's start, and ESC [K erases whatever a longer previous line left to
    // the right.
    std::fprintf(out_, "\r[%s] %3d%%  %s\033[K", bar.c_str(), permille / 10, status_.c_str());
    std::fflush(out_);
    barShown_ = true;
    drawnPermille_ = permille;
    drawnStatus_ = status_;
}

}  // namespace zembo::cli
