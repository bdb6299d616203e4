/*
 * Shows the progress of a running command in a small non-modal window with a title line, a bar, a
 * status line and a cancel button. The command shows and hides the window through showForCommand.
 * On showing, a SinkScope is made that routes the user port's status, bar, cancel availability and
 * progress title into these widgets. On hiding, that scope is dropped. The scope also serves as
 * the running flag that closeEvent checks, so the window cannot be closed while a command runs.
 */
#include "ui/flash_save_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "operations/key_slot_texts.h"
#include "operations/key_slots.h"
#include "ui/command_window_support.h"
#include "ui/help_windows.h"
#include "ui/window_captions.h"

namespace zembo::ui {

TFFlashSave::TFFlashSave(QtUserPort& ui, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui_(ui) {
    setObjectName(QStringLiteral("FFlashSave"));
    setFont(windowFont());
    setFixedSize(600, 190);

    LDiP = new QLabel(this);
    LDiP->setObjectName(QStringLiteral("LDiP"));
    LDiP->setAlignment(Qt::AlignCenter);
    LDiP->setGeometry(12, 14, 576, 30);
    SendBar = new QProgressBar(this);
    SendBar->setObjectName(QStringLiteral("SendBar"));
    // The bar uses the operations' own maximum, so the bar and the progress values sent through
    // the sinks share one scale.
    SendBar->setRange(0, ops::kSendBarMax);
    SendBar->setTextVisible(false);
    SendBar->setGeometry(12, 56, 576, 24);
    LStatus = new QLabel(this);
    LStatus->setObjectName(QStringLiteral("LStatus"));
    LStatus->setTextFormat(Qt::PlainText);
    LStatus->setAlignment(Qt::AlignCenter);
    LStatus->setGeometry(12, 92, 576, 30);
    BtnAbbrechen = new QPushButton(this);
    BtnAbbrechen->setObjectName(QStringLiteral("BtnAbbrechen"));
    BtnAbbrechen->setGeometry(210, 136, 180, 38);
    connect(BtnAbbrechen, &QPushButton::clicked, this, [this] { BtnAbbrechenClick(); });
    applyLanguage(Language::German);
}

TFFlashSave::~TFFlashSave() = default;

void TFFlashSave::applyLanguage(Language language) {
    applyCaptions(*this, "FFlashSave", flashSaveCaptions(), language);
}

void TFFlashSave::showForCommand(bool shown) {
    if (shown) {
        // A second show while already shown keeps the existing scope instead of building the sinks
        // again.
        if (!sinks_) {
            QtUserPort::Sinks s = statusAndBarSinks(*LStatus, *SendBar);
            // Lets the command switch the cancel button on and off as it reaches steps that can or
            // cannot be stopped.
            s.cancelAvailable = [this](bool available) { BtnAbbrechen->setEnabled(available); };
            s.progressTitle = [this](const std::string& text) { LDiP->setText(qs(text)); };
            sinks_ = std::make_unique<SinkScope>(ui_, std::move(s));
        }
        showCentredOnParent(*this);
        return;
    }
    // The scope is dropped before hiding, so closeEvent lets the window close again once the
    // command has ended.
    sinks_.reset();
    hide();
}

void TFFlashSave::BtnAbbrechenClick() {
    ui_.requestCancel();
}

void TFFlashSave::closeEvent(QCloseEvent* event) {
    // Shown only while a command runs; it hides itself when that ends.
    if (sinks_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace zembo::ui
