#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cli/console.h"
#include "operations/user_port.h"

namespace zembo::cli {

// The person in front of zembo-cli. On a terminal the running command shows
// one line on standard error, a bar with its status text, redrawn in place;
// into a pipe or file it writes each new status text as a plain line.
// Messages and errors go to standard error. Nobody answers questions: a
// question is answered Yes only when the user gave --yes beforehand, and
// otherwise refused, which ends the command with exit 1.
class TerminalUserPort : public ops::UserPort {
  public:
    // `out` is where everything is shown; `terminal` whether it is one.
    TerminalUserPort(std::FILE* out, bool terminal, bool answerYes);
    ~TerminalUserPort() override;

    // Whether standard error is a terminal.
    static bool stderrIsTerminal();

    // Ctrl-C sets the cancel request (the window's cancel button); a second
    // Ctrl-C ends the program as usual. Only one port catches it at a time.
    void catchInterrupt();

    void status(const std::string& text, ops::StatusLook look) override;
    void progressRange(int32_t minimum, int32_t maximum, ops::Bar bar) override;
    void progress(int32_t position, ops::Bar bar) override;
    void pump() override;
    bool cancelRequested() const override;
    void clearCancel() override;
    void cancelAvailable(bool available) override;
    void busy(bool on) override;
    void information(const std::string& text) override;
    void error(const std::string& text) override;
    // A line of its own, on a terminal too (a status line would be drawn
    // over); no error for the exit code.
    void warning(const std::string& text) override;
    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    // A warning line; the exit code stays the command's own.
    void recordFileFailed(const std::string& text) override;
    // Answered Yes only after setAllowLockout(true) (--allow-lockout), not
    // by --yes: locking the box out of a chip deserves its own word.
    bool askLockout(const std::string& text) override;
    void setAllowLockout(bool allow) { allowLockout_ = allow; }
    bool allowsLockout() const { return allowLockout_; }

    // A question was refused for want of --yes.
    bool refusedQuestion() const { return refused_; }
    // The command showed an error box or a red status.
    bool sawError() const { return sawError_; }
    const std::string& lastStatus() const { return status_; }

    // Ends the bar's line, so that what follows starts on a line of its own.
    void finishLine();

    // What the system said about the cause of the errors to come, if
    // anything (a port that would not open): asked after each error box or
    // red status, and printed on the next line the first time it is not
    // empty. The fixed texts stay as they are; this says which cause it was.
    void setErrorCause(std::function<std::string()> cause) { cause_ = std::move(cause); }

  private:
    void drawBar();
    void printLine(const std::string& text);
    void printCause();

    std::FILE* out_;
    bool terminal_;
    bool answerYes_;
    bool allowLockout_ = false;
    bool refused_ = false;
    bool sawError_ = false;
    std::unique_ptr<InterruptCatch> interruptCatch_;
    bool barShown_ = false;
    std::string status_;
    std::string printedStatus_;
    int32_t minimum_ = 0;
    int32_t maximum_ = 0;
    int32_t position_ = 0;
    int drawnPermille_ = -1;
    std::string drawnStatus_;
    std::function<std::string()> cause_;
    bool causePrinted_ = false;
};

}  // namespace zembo::cli
