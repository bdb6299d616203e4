#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "core/language.h"
#include "ui/qt_user_port.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace zembo::ui {

class SinkScope;

// The progress window of the key-slot transfer and of the erase of every
// slot. It is not modal; the command shows it through the user port and
// hides it again when done. While it is shown it cannot be closed.
class TFFlashSave : public QWidget {
  public:
    TFFlashSave(QtUserPort& ui, QWidget* parent = nullptr);
    ~TFFlashSave() override;

    void applyLanguage(Language language);
    // Shown (true) or hidden (false) by the running command.
    void showForCommand(bool shown);
    void BtnAbbrechenClick();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QtUserPort& ui_;
    std::unique_ptr<SinkScope> sinks_;

    QLabel* LDiP;
    QProgressBar* SendBar;
    QLabel* LStatus;
    QPushButton* BtnAbbrechen;
};

}  // namespace zembo::ui
