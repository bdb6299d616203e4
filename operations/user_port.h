#pragma once

#include <cstdint>
#include <string>

namespace zembo::ops {

// How a status text is shown. The windows paint their info label this way;
// the command line marks the red ones as errors.
enum class StatusLook {
    Normal,         // black text on the window's normal background
    RedText,        // red text on the normal background
    RedBackground,  // black text on a red background
};

// Which bar a progress call moves. Most windows have one; the DMX
// programming window also shows the fill level of the box's tunnel buffer.
enum class Bar {
    Main,
    Buffer,
};

// The progress windows that commands show beside the main window (not
// modal) while they run.
enum class ProgressWindow {
    FlashSave,  // the key-slot transfer and the erase of all slots
};

// Everything a box command needs from the person in front of it. The
// commands never touch a toolkit or print; the window program, zembo-cli and
// the tests each implement this once. All calls come from the one thread the
// command runs in.
class UserPort {
  public:
    virtual ~UserPort() = default;

    // The running command's status line (the windows' info label).
    virtual void status(const std::string& text, StatusLook look = StatusLook::Normal) = 0;

    virtual void progressRange(int32_t minimum, int32_t maximum, Bar bar = Bar::Main) = 0;
    virtual void progress(int32_t position, Bar bar = Bar::Main) = 0;

    // Lets the user interface work off what is pending (repaint, clicks on
    // the cancel button). Called at the commands' own pump points and, about
    // every 20 ms, from inside the link's waits, so it must be cheap and must
    // never start another command.
    virtual void pump() = 0;

    // The cancel request of the running command: set by the user (cancel
    // button, Ctrl-C), tested by the command right after pump().
    virtual bool cancelRequested() const = 0;
    virtual void clearCancel() = 0;
    // Whether the user can ask for a cancel now (the cancel button shown or
    // enabled).
    virtual void cancelAvailable(bool available) = 0;

    // The hourglass cursor.
    virtual void busy(bool on) = 0;

    // Message boxes: information (OK), error (error icon, OK), a plain box
    // with no icon, and a question answered Yes (true) or No.
    virtual void information(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual void message(const std::string& text) = 0;
    // A warning the command goes on after (a new clock choice): the windows
    // show it in red on their status line, the command line as a line of
    // its own that leaves the exit code alone.
    virtual void warning(const std::string& text) { status(text, StatusLook::RedText); }
    virtual bool askYesNo(const std::string& text) = 0;
    // The lock-out guard's question (fuses that would shut the box out of
    // the chip). A Yes/No question in the windows; the command line answers
    // it with its own option rather than the general yes.
    virtual bool askLockout(const std::string& text) { return askYesNo(text); }
    // A question before something is erased for good (the target, the box's
    // key-slot memory): a Yes/No question, which the windows mark with the
    // warning icon as they mark the lock-out question.
    virtual bool askBeforeErasing(const std::string& text) { return askYesNo(text); }

    // A record file (history, settings, processor-file table) could not be
    // written after the command did its work on the box; `text` names the
    // file. The command's own result stands. The windows show the error
    // box; the command line a warning that leaves the exit code alone.
    virtual void recordFileFailed(const std::string& text) { error(text); }

    // A command shows (true) or hides (false) its progress window. While it
    // is shown, status() and progress() go to that window's status label
    // and bar, and its cancel button sets the cancel request; otherwise
    // status() is the main window's status line.
    virtual void progressWindow(ProgressWindow window, bool shown) {
        (void)window;
        (void)shown;
    }
    // The title label of the progress window being shown.
    virtual void progressTitle(const std::string& text) { (void)text; }

    // The job shown by the running command's window changed (a reload took
    // processor and fuses from the image); show it again.
    virtual void jobChanged() {}

    // The key-slot list was read from the box again: every record of
    // the slot list now holds its menu caption, even when the list is the same
    // as before (the menu may show other texts since a language switch).
    virtual void slotListRead() {}
};

// Shows nothing, never cancels and answers every question No: the base of a
// user port for work nobody watches (a station lane, a benchmark), which
// overrides only what it passes on.
class SilentUserPort : public UserPort {
  public:
    void status(const std::string&, StatusLook) override {}
    void progressRange(int32_t, int32_t, Bar) override {}
    void progress(int32_t, Bar) override {}
    void pump() override {}
    bool cancelRequested() const override { return false; }
    void clearCancel() override {}
    void cancelAvailable(bool) override {}
    void busy(bool) override {}
    void information(const std::string&) override {}
    void error(const std::string&) override {}
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};

}  // namespace zembo::ops
