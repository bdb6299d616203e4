#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "core/job.h"
#include "core/language.h"
#include "patcher/signature_patcher.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QGroupBox;
class QHBoxLayout;

namespace zembo::ui {

// The bootloader signature patcher. The rules and texts live in
// SignaturePatcher; this window shows its view and passes the user's
// actions on. It works on the shared image: showing it clears the image,
// loading and patching fill it.
class TFAddBootDat : public QDialog {
    Q_OBJECT

  public:
    // How the window asks for a file and shows its boxes. The defaults use
    // the toolkit's dialogs; the tests answer through their own.
    struct Dialogs {
        // The file to load, starting in `folder`; empty when cancelled.
        std::function<QString(QWidget* parent, const QString& folder)> openFile;
        // Error box with one OK button.
        std::function<void(QWidget* parent, const QString& text)> errorBox;
        // Plain box with one OK button.
        std::function<void(QWidget* parent, const QString& text)> messageBox;
    };

    // `language` is read at each message, so it follows the main window.
    TFAddBootDat(Job& job, const Language& language, QWidget* parent = nullptr);

    void setDialogs(Dialogs dialogs);
    SignaturePatcher& patcher() { return patcher_; }

  protected:
    // FormActivate: every showing starts without an application.
    void showEvent(QShowEvent* event) override;

  private:
    struct FormRows;
    void buildApplicationRows(FormRows& rows);
    QHBoxLayout* buildBootloaderGroups();
    void buildDeviceRows(FormRows& rows);
    void buildTimingRows(FormRows& rows);
    QHBoxLayout* buildButtons();
    void connectControls();

    void BtnAppLadenClick();
    void RB_DynBlChange();
    void RB_StatBlChange();
    void CB_CPU_IDChange(int index);
    void SE_PLenChange(int value);
    void BtnPatchAndSaveClick();
    void BtnBeendenClick();

    // The model's view into the controls, without firing their events.
    void showView();
    // What the user typed into the controls, into the model's view.
    void takeFields();
    void showMessage(const PatcherMessage& message);

    Job& job_;
    SignaturePatcher patcher_;
    Dialogs dialogs_;

    QLabel* LAppFile;
    QPushButton* BtnAppLaden;
    QLabel* LAppLen;
    QGroupBox* RG1;
    QRadioButton* RB_DynBl;
    QRadioButton* RB_StatBl;
    QGroupBox* RG_BR;
    QButtonGroup* baudButtons;
    QRadioButton* RB_BR[5];
    QSpinBox* SE_GerTyp;
    QSpinBox* SE_VersMaj;
    QSpinBox* SE_VersMin;
    QComboBox* CB_CPU_ID;
    QLineEdit* EFL;
    QLineEdit* EFH;
    QLineEdit* EFE;
    QSpinBox* SE_PLen;
    QLabel* LPLenB;
    QSpinBox* SE_PagePrgTi;
    QSpinBox* SE_EraseTi;
    QLineEdit* EFL1;
    QPushButton* BtnPatchAndSave;
    QPushButton* BtnBeenden;
};

}  // namespace zembo::ui
