#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QString>

#include "core/language.h"
#include "core/texts.h"
#include "operations/context.h"
#include "operations/user_port.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"
#include "ui/qt_user_port.h"

namespace zembo::ui {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// What a command of these windows works with.
inline ops::OpContext commandContext(ProgramSession& session, QtUserPort& ui) {
    return session.context(ui);
}

// Paints a status label the way the command asks for.
inline void setLabelStyle(QLabel& label, const QString& style) {
    label.setStyleSheet(style);
    // A style sheet drops the inherited font; give it back.
    label.setFont(windowFont());
}

inline void showStatus(QLabel& label, const std::string& text, ops::StatusLook look) {
    label.setText(qs(text));
    switch (look) {
        case ops::StatusLook::Normal:
            setLabelStyle(label, QStringLiteral("color: #000000;"));
            break;
        case ops::StatusLook::RedText:
            setLabelStyle(label, QStringLiteral("color: #FF0000;"));
            break;
        case ops::StatusLook::RedBackground:
            setLabelStyle(label, QStringLiteral("background-color: #FF0000; color: #000000;"));
            break;
    }
}

inline void setBar(QProgressBar& bar, int32_t position) {
    bar.setValue(std::clamp(position, bar.minimum(), bar.maximum()));
}

// A range whose end lies before its start becomes an empty one.
inline void setBarRange(QProgressBar& bar, int32_t minimum, int32_t maximum) {
    bar.setRange(minimum, std::max(minimum, maximum));
}

// The sinks of a window that shows a command's status in `label` and its
// progress, whichever bar the command names, on `bar`.
inline QtUserPort::Sinks statusAndBarSinks(QLabel& label, QProgressBar& bar) {
    QtUserPort::Sinks s;
    s.status = [&label](const std::string& text, ops::StatusLook look) {
        showStatus(label, text, look);
    };
    s.progressRange = [&bar](int32_t minimum, int32_t maximum, ops::Bar) {
        setBarRange(bar, minimum, maximum);
    };
    s.progress = [&bar](int32_t position, ops::Bar) { setBar(bar, position); };
    return s;
}

// Shows a window that a running command opens, centred on the main window.
inline void showCentredOnParent(QWidget& window) {
    if (QWidget* main = window.parentWidget()) {
        window.move(main->geometry().center() - window.rect().center());
    }
    window.show();
    window.raise();
}

// The sinks a window installs for as long as it shows a command; the ones
// in force before come back when it ends.
class SinkScope {
  public:
    SinkScope(QtUserPort& ui, QtUserPort::Sinks sinks)
        : ui_(ui), before_(ui.setSinks(std::move(sinks))) {}
    ~SinkScope() { ui_.setSinks(std::move(before_)); }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;

  private:
    QtUserPort& ui_;
    QtUserPort::Sinks before_;
};

// Sets the captions of a window's controls, found by their objectName; the
// entry named `windowName` is the window's own caption. Language codes other
// than 1 and 2 leave everything as it is.
inline void applyCaptions(QWidget& window, const std::string& windowName,
                          const std::vector<Caption>& captions, Language language) {
    for (const Caption& c : captions) {
        const std::string* text = captionFor(c, language);
        if (!text) {
            continue;
        }
        if (c.control == windowName) {
            window.setWindowTitle(qs(*text));
        } else if (auto* button = window.findChild<QAbstractButton*>(qs(c.control))) {
            button->setText(qs(*text));
        } else if (auto* label = window.findChild<QLabel*>(qs(c.control))) {
            label->setText(qs(*text));
        }
    }
}

}  // namespace zembo::ui
