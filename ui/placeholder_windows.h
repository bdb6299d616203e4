#pragma once

#include <QDialog>

namespace zembo::ui {

// Stands in for a window whose command has not been built into the program
// yet, so the menu item opens something honest instead of nothing.
class PlaceholderWindow : public QDialog {
    Q_OBJECT
  public:
    PlaceholderWindow(const char* instanceName, const char* title, QWidget* parent);
};

#define ZEMBO_PLACEHOLDER_WINDOW(Class, Instance, Title)                                          \
    class Class : public PlaceholderWindow {                                                      \
      public:                                                                                     \
        explicit Class(QWidget* parent = nullptr) : PlaceholderWindow(Instance, Title, parent) {} \
    };

ZEMBO_PLACEHOLDER_WINDOW(TF_FaderPult, "F_FaderPult", "Fader-Pult")
ZEMBO_PLACEHOLDER_WINDOW(TFAddBootDat, "FAddBootDat", "Bootloader-Daten anfuegen")
ZEMBO_PLACEHOLDER_WINDOW(TFHlpProgSig, "FHlpProgSig", "Signature")

#undef ZEMBO_PLACEHOLDER_WINDOW

}  // namespace zembo::ui
