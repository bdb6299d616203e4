#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

#include "ui/help_texts.h"

class QLabel;
class QPushButton;

namespace zembo::ui {

// The bold Arial 16-pixel font of the main window (metric-compatible
// Liberation Sans where Arial is missing).
QFont windowFont(int pixelSize = 16);

// How the programming cable is wired.
class THelpProgKabel : public QDialog {
    Q_OBJECT
  public:
    explicit THelpProgKabel(QWidget* parent = nullptr);
    void applyLanguage(Language language);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BtnOkClick();
};

// The product, its version and its maker.
class TFCopyRight : public QDialog {
    Q_OBJECT
  public:
    explicit TFCopyRight(QWidget* parent = nullptr);
    // The version label `LCrVers`.
    void setVersion(const std::string& version);

  private:
    QLabel* LCrVers_;
};

// The program's icon, drawn so it needs no resource file.
QPixmap programIcon(int size);

}  // namespace zembo::ui
