#pragma once

#include <functional>
#include <string>

#include "operations/user_port.h"
#include "ui/message_interface.h"

namespace zembo::ui {

// The one user port of the window program. The boxes go through the
// message interface; the status line, the bars and the cancel button belong
// to whichever window runs the command, which installs them as sinks for the
// command's duration.
class QtUserPort : public ops::UserPort {
  public:
    struct Sinks {
        std::function<void(const std::string&, ops::StatusLook)> status;
        std::function<void(int32_t, int32_t, ops::Bar)> progressRange;
        std::function<void(int32_t, ops::Bar)> progress;
        std::function<void(bool)> cancelAvailable;
        std::function<void()> jobChanged;
        // The title label of a command's progress window.
        std::function<void(const std::string&)> progressTitle;
    };

    explicit QtUserPort(MessageInterface& messages) : messages_(messages) {}

    // The sinks in force; returns the previous ones so a window can put them
    // back when its command ends.
    Sinks setSinks(Sinks sinks);
    // Runs while a command holds the user interface, with true at its start
    // and false at its end: the main window disables what could interleave.
    void setBusyHook(std::function<void(bool)> hook) { busyHook_ = std::move(hook); }
    // Shows or hides the progress window a command asks for; that window
    // installs its own sinks while it is shown.
    void setProgressWindowHook(std::function<void(ops::ProgressWindow, bool)> hook) {
        progressWindowHook_ = std::move(hook);
    }
    // Shows the key-slot list each time a command has read it from the box.
    void setSlotListHook(std::function<void()> hook) { slotListHook_ = std::move(hook); }

    void status(const std::string& text, ops::StatusLook look = ops::StatusLook::Normal) override;
    void progressRange(int32_t minimum, int32_t maximum, ops::Bar bar = ops::Bar::Main) override;
    void progress(int32_t position, ops::Bar bar = ops::Bar::Main) override;
    void pump() override;
    bool cancelRequested() const override { return cancel_; }
    void clearCancel() override { cancel_ = false; }
    void cancelAvailable(bool available) override;
    void busy(bool on) override;
    void information(const std::string& text) override;
    void error(const std::string& text) override;
    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool askLockout(const std::string& text) override;
    bool askBeforeErasing(const std::string& text) override;
    void jobChanged() override;
    void progressWindow(ops::ProgressWindow window, bool shown) override;
    void progressTitle(const std::string& text) override;
    void slotListRead() override;

    // The cancel button's click.
    void requestCancel() { cancel_ = true; }
    bool isBusy() const { return busyDepth_ > 0; }

  private:
    MessageInterface& messages_;
    Sinks sinks_;
    std::function<void(bool)> busyHook_;
    std::function<void(ops::ProgressWindow, bool)> progressWindowHook_;
    std::function<void()> slotListHook_;
    bool cancel_ = false;
    int busyDepth_ = 0;
};

// Holds the user interface for the lifetime of one command.
class BusyScope {
  public:
    explicit BusyScope(ops::UserPort& ui) : ui_(ui) { ui_.busy(true); }
    ~BusyScope() { ui_.busy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    ops::UserPort& ui_;
};

}  // namespace zembo::ui
