/*
 * A dialog in which the user loads an application file, fills in the control data patched into it
 * for direct and remote programming, and saves the result. The widgets hold no logic: patcher_
 * keeps the state in its PatcherView, and every handler first copies the editable fields into that
 * view with takeFields, lets patcher_ react, then redraws every control from the view with
 * showView. The boxes and the file dialog go through the replaceable Dialogs functions, so
 * setDialogs can answer them without the toolkit. Each time the program shows the dialog, patcher_
 * starts over.
 */
#include "ui/patcher_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace zembo::ui {

namespace {

QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Every numeric field of the form holds one byte, so the spin box allows 0 to 255 only.
QSpinBox* byteSpin(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 255);
    return spin;
}

QLineEdit* fuseEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    return edit;
}

// The default Dialogs, using the toolkit's own file dialog and boxes.
TFAddBootDat::Dialogs toolkitDialogs() {
    TFAddBootDat::Dialogs d;
    d.openFile = [](QWidget* parent, const QString& folder) {
        // Every file, whatever its name: the file type decides the reader.
        return QFileDialog::getOpenFileName(parent, QString(), folder, "All Files (*)");
    };
    d.errorBox = [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
    };
    d.messageBox = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                        QMessageBox::Ok, parent);
        box.exec();
    };
    return d;
}

}  // namespace

// The form's grid, filled row by row with a caption in the first column.
struct TFAddBootDat::FormRows {
    // The grid is created without a parent; the constructor later adds it to the dialog's outer
    // layout, which takes ownership.
    QWidget* owner;
    QGridLayout* grid;
    int row = 0;

    // Puts the caption in column 0 of the current row but does not advance it; each caller
    // increments row after placing its controls.
    void label(const char* text) {
        grid->addWidget(new QLabel(QString::fromUtf8(text), owner), row, 0);
    }
};

TFAddBootDat::TFAddBootDat(Job& job, const Language& language, QWidget* parent)
    : QDialog(parent), job_(job), patcher_(job, language), dialogs_(toolkitDialogs()) {
    setObjectName("FAddBootDat");
    setWindowTitle(QString::fromUtf8("Steuerdaten fuer Direkt- und Fernprogrammierung einfügen"));

    // The build steps must run in this order: they share the row counter, and buildButtons reaches
    // BtnAppLaden, which only buildApplicationRows creates.
    FormRows rows{this, new QGridLayout};
    buildApplicationRows(rows);
    rows.grid->addLayout(buildBootloaderGroups(), rows.row, 0, 1, 4);
    ++rows.row;
    buildDeviceRows(rows);
    buildTimingRows(rows);
    rows.grid->setColumnStretch(3, 1);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(rows.grid);
    outer->addSpacing(8);
    outer->addLayout(buildButtons());

    connectControls();
    // Fills every control from the patcher's first view; showView blocks the signals, so the
    // handlers just connected do not fire.
    showView();
}

void TFAddBootDat::buildApplicationRows(FormRows& rows) {
    rows.label("Applikation");
    LAppFile = new QLabel(this);
    LAppFile->setObjectName("LAppFile");
    LAppFile->setMinimumWidth(420);
    rows.grid->addWidget(LAppFile, rows.row, 1, 1, 3);
    ++rows.row;
    BtnAppLaden = new QPushButton("Applikation laden", this);
    BtnAppLaden->setObjectName("BtnAppLaden");
    rows.grid->addWidget(BtnAppLaden, rows.row, 1, 1, 2, Qt::AlignLeft);
    ++rows.row;

    rows.label("Speicherbedarf");
    LAppLen = new QLabel(this);
    LAppLen->setObjectName("LAppLen");
    rows.grid->addWidget(LAppLen, rows.row, 1, 1, 3);
    ++rows.row;
}

// The bootloader type and the baud rate, side by side.
QHBoxLayout* TFAddBootDat::buildBootloaderGroups() {
    RG1 = new QGroupBox(" Ziel-Bootloader auswaehlen", this);
    RG1->setObjectName("RG1");
    auto* rg1 = new QVBoxLayout(RG1);
    RB_DynBl = new QRadioButton("Dynamischer Bootloader", RG1);
    RB_DynBl->setObjectName("RB_DynBl");
    RB_StatBl = new QRadioButton("Statischer Bootloader  (ALT)", RG1);
    RB_StatBl->setObjectName("RB_StatBl");
    rg1->addWidget(RB_DynBl);
    rg1->addWidget(RB_StatBl);
    rg1->addStretch();

    RG_BR = new QGroupBox("  Baudrate einstellen ", this);
    RG_BR->setObjectName("RG_BR");
    auto* rgbr = new QVBoxLayout(RG_BR);
    // The group numbers the buttons 0 to 4 in the order of bauds, and these ids are the baud codes
    // that takeFields reads and showView sets.
    baudButtons = new QButtonGroup(this);
    const char* bauds[5] = {"  9600 Baud", "  19200 Baud", "  38400 Baud", "  57600 Baud",
                            "  115200 Baud"};
    for (int i = 0; i < 5; ++i) {
        RB_BR[i] = new QRadioButton(bauds[i], RG_BR);
        RB_BR[i]->setObjectName(QString("RB_BR%1").arg(i + 1));
        baudButtons->addButton(RB_BR[i], i);
        rgbr->addWidget(RB_BR[i]);
    }
    auto* groups = new QHBoxLayout;
    groups->addWidget(RG1);
    groups->addWidget(RG_BR);
    return groups;
}

void TFAddBootDat::buildDeviceRows(FormRows& rows) {
    rows.label("Geräte-Typ");
    SE_GerTyp = byteSpin(this, "SE_GerTyp");
    SE_GerTyp->setToolTip("0..255");
    rows.grid->addWidget(SE_GerTyp, rows.row, 1);
    ++rows.row;
    rows.label("Version major");
    SE_VersMaj = byteSpin(this, "SE_VersMaj");
    rows.grid->addWidget(SE_VersMaj, rows.row, 1);
    ++rows.row;
    rows.label("Version minor");
    SE_VersMin = byteSpin(this, "SE_VersMin");
    rows.grid->addWidget(SE_VersMin, rows.row, 1);
    ++rows.row;

    rows.label("CPU-ID");
    CB_CPU_ID = new QComboBox(this);
    CB_CPU_ID->setObjectName("CB_CPU_ID");
    for (const CpuChoice& c : cpuChoices()) {
        CB_CPU_ID->addItem(c.text);
    }
    rows.grid->addWidget(CB_CPU_ID, rows.row, 1, 1, 2);
    ++rows.row;

    rows.label("Fuses  L/H/E");
    EFL = fuseEdit(this, "EFL");
    EFH = fuseEdit(this, "EFH");
    EFE = fuseEdit(this, "EFE");
    auto* fuses = new QHBoxLayout;
    fuses->addWidget(EFL);
    fuses->addWidget(EFH);
    fuses->addWidget(EFE);
    fuses->addStretch();
    rows.grid->addLayout(fuses, rows.row, 1, 1, 3);
    ++rows.row;
}

void TFAddBootDat::buildTimingRows(FormRows& rows) {
    rows.label("Page-Laenge");
    SE_PLen = byteSpin(this, "SE_PLen");
    rows.grid->addWidget(SE_PLen, rows.row, 1);
    LPLenB = new QLabel(this);
    LPLenB->setObjectName("LPLenB");
    rows.grid->addWidget(LPLenB, rows.row, 2);
    ++rows.row;
    rows.label("Prog.-Dauer");
    SE_PagePrgTi = byteSpin(this, "SE_PagePrgTi");
    rows.grid->addWidget(SE_PagePrgTi, rows.row, 1);
    rows.grid->addWidget(new QLabel("ms", this), rows.row, 2);
    ++rows.row;
    rows.label("Erase-Dauer");
    SE_EraseTi = byteSpin(this, "SE_EraseTi");
    rows.grid->addWidget(SE_EraseTi, rows.row, 1);
    rows.grid->addWidget(new QLabel("s", this), rows.row, 2);
    ++rows.row;

    rows.label("Prog.Bezeichnung");
    EFL1 = new QLineEdit(this);
    EFL1->setObjectName("EFL1");
    rows.grid->addWidget(EFL1, rows.row, 1, 1, 3);
    ++rows.row;
}

QHBoxLayout* TFAddBootDat::buildButtons() {
    BtnPatchAndSave = new QPushButton("Patchen und Speichern", this);
    BtnPatchAndSave->setObjectName("BtnPatchAndSave");
    BtnBeenden = new QPushButton("Beenden", this);
    BtnBeenden->setObjectName("BtnBeenden");
    // With auto-default off, Return in a field does not press any of the three buttons.
    BtnPatchAndSave->setAutoDefault(false);
    BtnBeenden->setAutoDefault(false);
    BtnAppLaden->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnPatchAndSave);
    buttons->addStretch();
    buttons->addWidget(BtnBeenden);

    return buttons;
}

void TFAddBootDat::connectControls() {
    connect(BtnAppLaden, &QPushButton::clicked, this, [this] { BtnAppLadenClick(); });
    // toggled fires for the button being unchecked as well, so only the one switched on runs its
    // handler, once per switch.
    connect(RB_DynBl, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            RB_DynBlChange();
        }
    });
    connect(RB_StatBl, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            RB_StatBlChange();
        }
    });
    connect(CB_CPU_ID, &QComboBox::currentIndexChanged, this,
            [this](int index) { CB_CPU_IDChange(index); });
    connect(SE_PLen, &QSpinBox::valueChanged, this, [this](int value) { SE_PLenChange(value); });
    connect(BtnPatchAndSave, &QPushButton::clicked, this, [this] { BtnPatchAndSaveClick(); });
    connect(BtnBeenden, &QPushButton::clicked, this, [this] { BtnBeendenClick(); });
}

void TFAddBootDat::setDialogs(Dialogs dialogs) {
    dialogs_ = std::move(dialogs);
}

void TFAddBootDat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show requested by the program restarts the patcher; spontaneous shows from the window
    // system, such as restoring a minimized dialog, keep the state.
    if (!event->spontaneous()) {
        patcher_.startOver();
        showView();
    }
}

void TFAddBootDat::showView() {
    const PatcherView& v = patcher_.view;
    // The four blocked controls are the ones whose signals start handlers; without blocking,
    // setting them here would call takeFields and patcher_ again in the middle of the redraw.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(RB_DynBl),
        QSignalBlocker(RB_StatBl),
        QSignalBlocker(CB_CPU_ID),
        QSignalBlocker(SE_PLen),
    };
    LAppFile->setText(qs(v.appFile));
    LAppLen->setText(qs(v.appLength));
    RB_DynBl->setChecked(v.RB_DynBl);
    RB_StatBl->setChecked(!v.RB_DynBl);
    // The baud code is clamped to 0 to 4 so it always picks one of the five buttons.
    RB_BR[std::clamp(v.baudCode, 0, 4)]->setChecked(true);
    // The loop starts at 1: the 9600 button stays enabled while the four higher rates follow
    // highBaudsEnabled.
    for (int i = 1; i < 5; ++i) {
        RB_BR[i]->setEnabled(v.highBaudsEnabled);
    }
    SE_GerTyp->setValue(v.SE_GerTyp);
    SE_VersMaj->setValue(v.SE_VersMaj);
    SE_VersMin->setValue(v.SE_VersMin);
    SE_VersMin->setEnabled(v.SE_VersMinEnabled);
    CB_CPU_ID->setCurrentIndex(v.cpuIdIndex);
    EFL->setText(qs(v.fuseLowText));
    EFH->setText(qs(v.fuseHighText));
    EFE->setText(qs(v.fuseExtendedText));
    EFL->setEnabled(v.fusesEnabled);
    EFH->setEnabled(v.fusesEnabled);
    EFE->setEnabled(v.fusesEnabled);
    SE_PLen->setValue(v.SE_PLen);
    SE_PLen->setEnabled(v.SE_PLenEnabled);
    LPLenB->setText(qs(v.pageLength));
    SE_PagePrgTi->setValue(v.SE_PagePrgTi);
    SE_EraseTi->setValue(v.SE_EraseTi);
    SE_PagePrgTi->setEnabled(v.timesEnabled);
    SE_EraseTi->setEnabled(v.timesEnabled);
    // The title is the image's bytes, one character each.
    EFL1->setText(
        QString::fromLatin1(v.fuseLowText1.data(), static_cast<qsizetype>(v.fuseLowText1.size())));
}

// The mode and the CPU choice are not read here; they reach patcher_ only through their own change
// handlers.
void TFAddBootDat::takeFields() {
    PatcherView& v = patcher_.view;
    // checkedId is -1 while no baud button is checked, and max turns that into code 0.
    v.baudCode = std::max(baudButtons->checkedId(), 0);
    v.SE_GerTyp = SE_GerTyp->value();
    v.SE_VersMaj = SE_VersMaj->value();
    v.SE_VersMin = SE_VersMin->value();
    v.fuseLowText = EFL->text().toStdString();
    v.fuseHighText = EFH->text().toStdString();
    v.fuseExtendedText = EFE->text().toStdString();
    v.SE_PLen = SE_PLen->value();
    v.SE_PagePrgTi = SE_PagePrgTi->value();
    v.SE_EraseTi = SE_EraseTi->value();
    // The reverse of showView's conversion: the field's text goes back to one byte per character.
    v.fuseLowText1 = latin1FromUtf8(EFL1->text().toStdString());
}

void TFAddBootDat::showMessage(const PatcherMessage& message) {
    // Any kind other than Error or Plain shows no box.
    if (message.kind == PatcherMessageKind::Error) {
        dialogs_.errorBox(this, qs(message.text));
    } else if (message.kind == PatcherMessageKind::Plain) {
        dialogs_.messageBox(this, qs(message.text));
    }
}

void TFAddBootDat::BtnAppLadenClick() {
    takeFields();
    // The file dialog starts in the job's folder; a cancelled dialog gives an empty name, which is
    // passed on to loadApplication as it is.
    const QString chosen = dialogs_.openFile(this, qs(job_.filePath));
    const PatcherMessage message = patcher_.loadApplication(
        chosen.toStdString(), job_.fileType,
        [this](const std::string& text) { dialogs_.messageBox(this, qs(text)); });
    showView();
    showMessage(message);
}

void TFAddBootDat::RB_DynBlChange() {
    takeFields();
    patcher_.modeChanged(true);
    showView();
}

void TFAddBootDat::RB_StatBlChange() {
    takeFields();
    patcher_.modeChanged(false);
    showView();
}

void TFAddBootDat::CB_CPU_IDChange(int index) {
    takeFields();
    patcher_.CB_CPU_IDChange(index);
    showView();
}

void TFAddBootDat::SE_PLenChange(int value) {
    takeFields();
    patcher_.SE_PLenChange(value);
    showView();
}

void TFAddBootDat::BtnPatchAndSaveClick() {
    takeFields();
    // The message is shown before the redraw, so the fields still hold what was just taken while
    // the box is open.
    showMessage(patcher_.patchAndSave());
    showView();
}

void TFAddBootDat::BtnBeendenClick() {
    close();
}

}  // namespace zembo::ui
