/*
 * Defines the shared dialog behind every command not yet built into this program: the window gets
 * its object name and title from the caller, shows a fixed two-language notice and closes through
 * a single OK button, which accepts the dialog.
 */
#include "ui/placeholder_windows.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/help_windows.h"

namespace zembo::ui {

PlaceholderWindow::PlaceholderWindow(const char* instanceName, const char* title, QWidget* parent)
    : QDialog(parent) {
    // The names come in as Latin-1 C strings, which holds for the plain ASCII titles the header
    // passes.
    setObjectName(QString::fromLatin1(instanceName));
    setWindowTitle(QString::fromLatin1(title));
    setFont(windowFont(14));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Diese Funktion ist in dieser Ausgabe noch nicht "
                                           "enthalten.\nThis function is not part of this "
                                           "build yet."),
                            this);
    text->setObjectName(QStringLiteral("PlaceholderText"));
    layout->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zembo::ui
