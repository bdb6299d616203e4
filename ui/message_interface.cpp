/*
 * Shows the program's messages, questions and file dialogs with the Qt toolkit, implementing the
 * MessageInterface the windows call. Every box is parented to parent_ and titled with the
 * application's display name. questionBox builds the Yes/No box in one place, so askYesNo and any
 * caller that only needs to display it get the same icon and button captions. The file dialogs
 * hand back nothing when the user cancels.
 */
#include "ui/message_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "core/settings.h"
#include "ui/window_captions.h"

namespace zembo::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void QtMessages::show(Kind kind, const std::string& text) {
    QMessageBox box(parent_);
    // QMessageBox::exec blocks until the user presses OK, so show returns only after the box is
    // closed.
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(q(text));
    box.setStandardButtons(QMessageBox::Ok);
    switch (kind) {
        case Kind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Kind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case Kind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    box.exec();
}

// The box is returned unshown and owned by the caller, who may exec it or only display it.
std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const std::string& text,
                                         MessageInterface::Question question, Language language) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setIcon(question == MessageInterface::Question::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::Information);
    box->setText(q(text));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The toolkit would caption them in the system's language, not the
    // program's.
    for (const Caption& c : questionButtonCaptions()) {
        // Only a caption whose control is "Yes" goes to the Yes button; every other entry is taken
        // for No.
        const auto which = c.control == "Yes" ? QMessageBox::Yes : QMessageBox::No;
        // When captionFor finds no text for this language, the button keeps the toolkit's own
        // caption.
        if (const std::string* caption = captionFor(c, language)) {
            box->button(which)->setText(q(*caption));
        }
    }
    return box;
}

bool QtMessages::askYesNo(const std::string& text, Question question) {
    // The language is read at the moment of asking, so a switch of language made later still
    // applies.
    const Language language = language_ ? language_() : Language::German;
    return questionBox(parent_, text, question, language)->exec() == QMessageBox::Yes;
}

std::optional<std::string> QtMessages::openFileName(const std::string& folder) {
    const QString name = QFileDialog::getOpenFileName(parent_, QString(), q(folder),
                                                      QStringLiteral("All Files (*)"));
    // A cancelled dialog returns an empty name, which becomes nullopt.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

std::optional<std::string> QtMessages::saveFileName(const std::string& folder) {
    const QString name =
        QFileDialog::getSaveFileName(parent_, QString(), q(folder), QStringLiteral("All Files (*)"),
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

}  // namespace zembo::ui
