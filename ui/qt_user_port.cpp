/*
 * Implements the program's single user port. Each report is passed to whichever sink or hook is
 * installed, and nothing happens when that one is empty. Messages and questions go straight to the
 * message interface; the lockout and erase questions use the warning style. busy counts nested
 * holds, so the wait cursor and the busy hook change only on the first hold and the last release.
 */
#include "ui/qt_user_port.h"

#include <QApplication>
#include <QCursor>

namespace zembo::ui {

// The current sinks are moved out before the new ones go in, so the caller gets them back complete
// and can restore them later.
QtUserPort::Sinks QtUserPort::setSinks(Sinks sinks) {
    Sinks previous = std::move(sinks_);
    sinks_ = std::move(sinks);
    return previous;
}

void QtUserPort::status(const std::string& text, ops::StatusLook look) {
    if (sinks_.status) {
        sinks_.status(text, look);
    }
}

void QtUserPort::progressRange(int32_t minimum, int32_t maximum, ops::Bar bar) {
    if (sinks_.progressRange) {
        sinks_.progressRange(minimum, maximum, bar);
    }
}

void QtUserPort::progress(int32_t position, ops::Bar bar) {
    if (sinks_.progress) {
        sinks_.progress(position, bar);
    }
}

void QtUserPort::pump() {
    // Whatever could start another command is disabled while one runs, so
    // working off every pending event here is safe.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtUserPort::cancelAvailable(bool available) {
    if (sinks_.cancelAvailable) {
        sinks_.cancelAvailable(available);
    }
}

// Example: two nested BusyScopes raise busyDepth_ to 2. The cursor is set only on the step from 0
// to 1 and restored only on the step from 1 to 0. A busy(false) at depth 0 changes nothing.
void QtUserPort::busy(bool on) {
    if (on) {
        if (busyDepth_++ == 0) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            if (busyHook_) {
                busyHook_(true);
            }
        }
        return;
    }
    if (busyDepth_ > 0 && --busyDepth_ == 0) {
        QApplication::restoreOverrideCursor();
        if (busyHook_) {
            busyHook_(false);
        }
    }
}

void QtUserPort::information(const std::string& text) {
    messages_.show(MessageInterface::Kind::Information, text);
}

void QtUserPort::error(const std::string& text) {
    messages_.show(MessageInterface::Kind::Error, text);
}

void QtUserPort::message(const std::string& text) {
    messages_.show(MessageInterface::Kind::Plain, text);
}

// Plain questions use the plain style; askLockout and askBeforeErasing below use the warning
// style.
bool QtUserPort::askYesNo(const std::string& text) {
    return messages_.askYesNo(text, MessageInterface::Question::Plain);
}

bool QtUserPort::askLockout(const std::string& text) {
    return messages_.askYesNo(text, MessageInterface::Question::Warning);
}

bool QtUserPort::askBeforeErasing(const std::string& text) {
    return messages_.askYesNo(text, MessageInterface::Question::Warning);
}

void QtUserPort::jobChanged() {
    if (sinks_.jobChanged) {
        sinks_.jobChanged();
    }
}

// Progress windows go through a hook rather than the sinks, because the window shown then installs
// its own sinks.
void QtUserPort::progressWindow(ops::ProgressWindow window, bool shown) {
    if (progressWindowHook_) {
        progressWindowHook_(window, shown);
    }
}

void QtUserPort::progressTitle(const std::string& text) {
    if (sinks_.progressTitle) {
        sinks_.progressTitle(text);
    }
}

// Lets the installed hook show the key-slot list after each read from the box.
void QtUserPort::slotListRead() {
    if (slotListHook_) {
        slotListHook_();
    }
}

}  // namespace zembo::ui
