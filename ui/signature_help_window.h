#pragma once

#include <QDialog>
#include <cstdint>

#include "core/language.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zembo::ui {

// Describes the signature block: its layout as assembler data and a German
// explanation of each field.
class TFHlpProgSig : public QDialog {
    Q_OBJECT

  public:
    explicit TFHlpProgSig(QWidget* parent = nullptr);

    // The caption in the language 1 (German) or 2 (English).
    void applyLanguage(Language language);

  private:
    QLabel* LSignatur;
    QPlainTextEdit* MSigDesc;
    QPushButton* BtnExit;
};

}  // namespace zembo::ui
