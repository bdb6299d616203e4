/*
 * Builds a small tool window with a centred status label and a progress bar that starts hidden,
 * driven by the firmware update through the two callbacks that hooks() returns. Showing the window
 * installs a SinkScope built over ui_ from the label and bar. Hiding it drops that scope, and
 * closeEvent refuses to close while the scope exists.
 */
#include "ui/update_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include "ui/command_window_support.h"
#include "ui/help_windows.h"

namespace zembo::ui {

TFD2PrgUpdate::TFD2PrgUpdate(QtUserPort& ui, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui_(ui) {
    setObjectName(QStringLiteral("FD2PrgUpdate"));
    setWindowTitle(QString::fromLatin1(ops::kFd2prgupdateCaption));
    setFont(windowFont());
    setFixedSize(520, 130);
    L_Info = new QLabel(this);
    L_Info->setObjectName(QStringLiteral("L_Info"));
    L_Info->setTextFormat(Qt::PlainText);
    L_Info->setAlignment(Qt::AlignCenter);
    L_Info->setGeometry(12, 20, 496, 34);
    PB_Prog = new QProgressBar(this);
    PB_Prog->setObjectName(QStringLiteral("PB_Prog"));
    PB_Prog->setTextVisible(false);
    PB_Prog->setGeometry(12, 76, 496, 24);
    // Stays hidden until the update calls setBarVisible(true).
    PB_Prog->setVisible(false);
}

TFD2PrgUpdate::~TFD2PrgUpdate() = default;

ops::UpdateWindow TFD2PrgUpdate::hooks() {
    ops::UpdateWindow w;
    w.setVisible = [this](bool visible) { showForCommand(visible); };
    w.setBarVisible = [this](bool visible) { PB_Prog->setVisible(visible); };
    return w;
}

void TFD2PrgUpdate::showForCommand(bool shown) {
    if (shown) {
        // A second show while the window is already shown keeps the existing scope and does not
        // stack another one.
        if (!sinks_) {
            sinks_ = std::make_unique<SinkScope>(ui_, statusAndBarSinks(*L_Info, *PB_Prog));
        }
        showCentredOnParent(*this);
        return;
    }
    // The scope goes first, so once the window is hidden a close is accepted again.
    sinks_.reset();
    hide();
}

void TFD2PrgUpdate::closeEvent(QCloseEvent* event) {
    if (sinks_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace zembo::ui
