#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

#include "ui/dump_model.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zembo::ui {

class ProgramSession;
class QtUserPort;

// The hex and character dump of the target's flash or EEPROM, the box's
// RAM, the box's data flash or the memory image.
class TShowRom : public QDialog {
    Q_OBJECT
  public:
    TShowRom(ProgramSession& session, QtUserPort& ui, QWidget* parent = nullptr);

    // Each activation starts again at address 0 in the target-flash mode;
    // the number field and the dump stay.
    void FormActivate();
    void Btn_EinlesenClick();
    void showDump();

    DumpMode mode() const;
    int32_t address = 0;

    // Escape and the window manager's close wait until a read has ended.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void present(const DumpResult& result);
    // Reads the whole EEPROM as its own command (link, box, programming
    // mode) and shows it from ADR.
    void showEepromDump();
    void showLines(const std::vector<std::string>& lines);
    // Everything but the text box, which stays legible during a read.
    void setControlsEnabled(bool enabled);

    ProgramSession& session_;
    QtUserPort& ui_;
    QPlainTextEdit* RomWin_;
    QLabel* LAdr_;
    QSpinBox* SE_ADR_;
    QPushButton* Btn_Einlesen_;
    QPushButton* BtnOk_;
    QRadioButton* RB1_;
    QRadioButton* RB2_;
    QRadioButton* RB3_;
    QRadioButton* RB4_;
    QRadioButton* RB5_;
    bool reading_ = false;
};

}  // namespace zembo::ui
