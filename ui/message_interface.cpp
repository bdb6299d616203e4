#include "ui/message_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zembo::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void QtMessages::show(Kind kind, const std::string& text) {
    QMessageBox box(parent_);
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

std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const std::string& text) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setIcon(QMessageBox::Information);
    box->setText(q(text));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box;
}

bool QtMessages::askYesNo(const std::string& text) {
    return questionBox(parent_, text)->exec() == QMessageBox::Yes;
}

std::optional<std::string> QtMessages::openFileName(const std::string& folder) {
    const QString name = QFileDialog::getOpenFileName(parent_, QString(), q(folder),
                                                      QStringLiteral("All Files (*)"));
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
