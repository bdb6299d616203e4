#pragma once

#include <QCloseEvent>
#include <QDialog>

namespace zembo::ui {

// A window that runs box commands: while a run is active it cannot be
// closed (neither by its buttons, Escape nor the window manager), so a
// conversation with the box is never left half done.
class CommandDialog : public QDialog {
  public:
    using QDialog::QDialog;

    bool running() const { return running_; }

    void reject() override {
        if (!running_) {
            QDialog::reject();
        }
    }
    void done(int result) override {
        if (!running_) {
            QDialog::done(result);
        }
    }

  protected:
    // Marks the run; the window then updates its controls.
    void setRunning(bool on) {
        running_ = on;
        runningChanged();
    }
    virtual void runningChanged() {}

    void closeEvent(QCloseEvent* event) override {
        if (running_) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }

  private:
    bool running_ = false;
};

}  // namespace zembo::ui
