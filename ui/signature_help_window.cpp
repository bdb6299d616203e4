/*
 * Builds a resizable help dialog in a layout: a label with the signature layout lines in a
 * fixed-width font, a read-only text box with the longer description below it, and an OK button
 * that accepts. The title comes from signatureHelpCaption, set in German at construction and again
 * on each applyLanguage call.
 */
#include "ui/signature_help_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "patcher/signature_help.h"

namespace zembo::ui {

TFHlpProgSig::TFHlpProgSig(QWidget* parent) : QDialog(parent) {
    setObjectName("FHlpProgSig");
    applyLanguage(Language::German);

    // The lines line up as assembler source does.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Takes the dialog's own pixel size when it has one; a font sized in points reports -1, and
    // then 14 pixels is used instead.
    fixed.setPixelSize(font().pixelSize() > 0 ? font().pixelSize() : 14);

    QStringList lines;
    for (const char* line : signatureHelpLines()) {
        lines << QString::fromUtf8(line);
    }
    LSignatur = new QLabel(lines.join('\n'), this);
    LSignatur->setObjectName("LSignatur");
    LSignatur->setFont(fixed);
    // Plain text keeps characters such as '<' from being read as rich-text markup.
    LSignatur->setTextFormat(Qt::PlainText);

    MSigDesc = new QPlainTextEdit(this);
    MSigDesc->setObjectName("MSigDesc");
    MSigDesc->setReadOnly(true);
    MSigDesc->setFont(fixed);
    MSigDesc->setPlainText(QString::fromStdString(signatureHelpMemo()));
    MSigDesc->setMinimumSize(560, 360);

    BtnExit = new QPushButton("OK", this);
    BtnExit->setObjectName("BtnExit");
    connect(BtnExit, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LSignatur);
    layout->addWidget(MSigDesc, 1);
    layout->addLayout(buttons);
}

void TFHlpProgSig::applyLanguage(Language language) {
    const std::string caption = signatureHelpCaption(language);
    // An empty caption leaves the current title as it is.
    if (!caption.empty()) {
        setWindowTitle(QString::fromStdString(caption));
    }
}

}  // namespace zembo::ui
