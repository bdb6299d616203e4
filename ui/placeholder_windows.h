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

ZEMBO_PLACEHOLDER_WINDOW(TVerifyAvr, "VerifyAvr", "Mit Puffer vergleichen")
ZEMBO_PLACEHOLDER_WINDOW(TProgAvr, "ProgAvr", "Programmieren")
ZEMBO_PLACEHOLDER_WINDOW(TFFlashSave, "FFlashSave", "Daten uebertragen")
ZEMBO_PLACEHOLDER_WINDOW(TFProgOverDmx, "FProgOverDMX", "Prog. ueber DMX")
ZEMBO_PLACEHOLDER_WINDOW(TFReadAvr, "FReadAvr", "Einlesen")
ZEMBO_PLACEHOLDER_WINDOW(TFD2PrgUpdate, "FD2PrgUpdate", "ZEMBO  update")

#undef ZEMBO_PLACEHOLDER_WINDOW

}  // namespace zembo::ui
