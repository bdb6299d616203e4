/*
 * Builds a fixed-size dialog that dumps one of five memories as text, starting at an address taken
 * from a spin box, with the memory chosen by radio buttons. The read button turns the spin value
 * into address. The image and EEPROM modes go straight to showDump; the other modes first open the
 * link, check that the programmer answers, dump through the box and close the link. showDump picks
 * its path from mode(), and each path ends in present or showLines, which replace the text box.
 * While a box read runs, setControlsEnabled sets reading_, which reject checks so the dialog stays
 * open until the read ends.
 */
#include "ui/show_rom_window.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "core/chip_memories.h"
#include "operations/eeprom.h"
#include "operations/pump_during_waits.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"
#include "ui/qt_user_port.h"

namespace zembo::ui {

namespace {

// The Monospace style hint and fixed pitch let Qt fall back to some fixed-width face when the
// named family is missing.
QFont dumpFont() {
    // The columns only line up in a fixed-pitch font.
    QFont font(QStringLiteral("Liberation Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(14);
    return font;
}

}  // namespace

TShowRom::TShowRom(ProgramSession& session, QtUserPort& ui, QWidget* parent)
    : QDialog(parent), session_(session), ui_(ui) {
    setObjectName(QStringLiteral("ShowRom"));
    setWindowTitle(QStringLiteral("HEX-Dump"));
    // With CustomizeWindowHint and only WindowTitleHint, the title bar gets no close, minimise or
    // maximise buttons, so the dialog closes through BtnOk_ or Escape, and reject guards Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(windowFont(14));
    setFixedSize(950, 600);

    RomWin_ = new QPlainTextEdit(this);
    RomWin_->setObjectName(QStringLiteral("RomWin"));
    RomWin_->setReadOnly(true);
    RomWin_->setLineWrapMode(QPlainTextEdit::NoWrap);
    RomWin_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RomWin_->setFont(dumpFont());
    RomWin_->setGeometry(8, 8, 934, 496);

    LAdr_ = new QLabel(QStringLiteral("High-Adr :"), this);
    LAdr_->setObjectName(QStringLiteral("LAdr"));
    LAdr_->setGeometry(8, 552, 100, 30);
    SE_ADR_ = new QSpinBox(this);
    SE_ADR_->setObjectName(QStringLiteral("SE_ADR"));
    // In the 256-byte modes the top value reaches start 511 × 256 = 130816; in ZEMBO-Flash mode
    // the value is the sector number itself.
    SE_ADR_->setRange(0, 511);
    SE_ADR_->setGeometry(108, 552, 80, 30);

    Btn_Einlesen_ = new QPushButton(QStringLiteral("Einlesen"), this);
    Btn_Einlesen_->setObjectName(QStringLiteral("Btn_Einlesen"));
    Btn_Einlesen_->setGeometry(200, 552, 100, 30);

    // Each entry writes its new button back through the member pointer, so RB1_ to RB4_ are set
    // after the loop; all four sit on the row at y 552 and differ only in x and width.
    auto* group = new QButtonGroup(this);
    const struct {
        QRadioButton** button;
        const char* name;
        const char* caption;
        int x;
        int w;
    } radios[] = {
        {&RB1_, "RB1", "CPU-Flash", 312, 110},
        {&RB2_, "RB2", "CPU-RAM", 424, 100},
        {&RB3_, "RB3", "ZEMBO-Flash", 526, 130},
        {&RB4_, "RB4", "Eingelesene Datei", 658, 170},
    };
    for (const auto& r : radios) {
        *r.button = new QRadioButton(QString::fromLatin1(r.caption), this);
        (*r.button)->setObjectName(QString::fromLatin1(r.name));
        (*r.button)->setGeometry(r.x, 552, r.w, 30);
        // RB5_ joins the same exclusive group below, so exactly one of all five buttons is checked
        // even though RB5_ sits on another row.
        group->addButton(*r.button);
    }
    // The target's second memory sits above its flash.
    RB5_ = new QRadioButton(QStringLiteral("CPU-EEPROM"), this);
    RB5_->setObjectName(QStringLiteral("RB5"));
    RB5_->setGeometry(312, 516, 130, 30);
    group->addButton(RB5_);
    // This runs before the toggled handlers are connected, so the label keeps its constructed text
    // "High-Adr :" until the first switch of mode.
    RB1_->setChecked(true);
    // Every mode but ZEMBO-Flash multiplies the spin value by 256, so these four share one label;
    // only the button that becomes checked (on == true) rewrites it.
    for (QRadioButton* rb : {RB1_, RB2_, RB4_, RB5_}) {
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                LAdr_->setText(QStringLiteral("High-Adr"));
            }
        });
    }
    connect(RB3_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            LAdr_->setText(QStringLiteral("Sector-Nr."));
        }
    });

    BtnOk_ = new QPushButton(QStringLiteral("Beenden"), this);
    BtnOk_->setObjectName(QStringLiteral("BtnOk"));
    BtnOk_->setGeometry(842, 552, 100, 30);

    connect(Btn_Einlesen_, &QPushButton::clicked, this, [this] { Btn_EinlesenClick(); });
    connect(BtnOk_, &QPushButton::clicked, this, [this] { accept(); });
}

void TShowRom::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // When another mode was active, checking RB1_ in FormActivate fires RB1_'s toggled handler,
    // which sets the label back to High-Adr.
    FormActivate();
}

void TShowRom::FormActivate() {
    address = 0;
    RB1_->setChecked(true);
}

// With the group exclusive, the final return covers RB1_, the CPU-Flash button.
DumpMode TShowRom::mode() const {
    if (RB2_->isChecked()) {
        return DumpMode::CpuRam;
    }
    if (RB3_->isChecked()) {
        return DumpMode::ZemboFlash;
    }
    if (RB4_->isChecked()) {
        return DumpMode::File;
    }
    if (RB5_->isChecked()) {
        return DumpMode::CpuEeprom;
    }
    return DumpMode::CpuFlash;
}

void TShowRom::Btn_EinlesenClick() {
    // Spin value 3 gives address 768 in CPU-Flash, CPU-RAM, file or EEPROM mode, but address 3
    // (sector 3) in ZEMBO-Flash mode.
    address = RB3_->isChecked() ? SE_ADR_->value() : 256 * SE_ADR_->value();
    // The image dump needs no box, and the EEPROM read runs as its own command in showEepromDump,
    // so neither goes through the link handling below.
    if (RB4_->isChecked() || RB5_->isChecked()) {
        showDump();
        return;
    }
    // The reads block; nothing here may start a second read meanwhile. The
    // text box stays as it is, so the heading shown during the read is
    // legible.
    setControlsEnabled(false);
    // Kept as a local until the method returns, so it spans the open, the readiness test, the dump
    // and the close.
    const ops::PumpDuringWaits pumping(session_.context(ui_));
    Link& link = session_.link();
    link.open(session_.settings.port, session_.settings.baud);
    // The dump runs only when the programmer answers; otherwise the error is reported and the old
    // dump stays in the box.
    if (session_.box().TESTPROGRAMMERREADY(session_.identity)) {
        showDump();
    } else {
        ui_.error("Programmer nicht erkannt");
    }
    // The link is closed on both outcomes, before the controls come back.
    link.close();
    setControlsEnabled(true);
}

void TShowRom::reject() {
    if (!reading_) {
        QDialog::reject();
    }
}

void TShowRom::setControlsEnabled(bool enabled) {
    // reading_ is exactly the inverse of the controls' state, which is what reject relies on.
    reading_ = !enabled;
    for (QWidget* w : std::initializer_list<QWidget*>{SE_ADR_, Btn_Einlesen_, BtnOk_, RB1_, RB2_,
                                                      RB3_, RB4_, RB5_}) {
        w->setEnabled(enabled);
    }
}

void TShowRom::showDump() {
    const DumpPump pump = [this] { ui_.pump(); };
    // The old dump goes at once; the heading stands alone until the box has
    // been read.
    const DumpBegin begin = [this](const std::vector<std::string>& header) {
        showLines(header);
        ui_.pump();
    };
    switch (mode()) {
        case DumpMode::CpuFlash: {
            // Only the CPU-flash read holds a BusyScope on ui_, and it lasts through both the read
            // and the presentation.
            BusyScope busy(ui_);
            present(showRom(session_.box(), address, pump, begin));
            break;
        }
        case DumpMode::CpuRam:
            present(showRam(session_.box(), address, pump, begin));
            break;
        case DumpMode::ZemboFlash:
            present(showFlash(session_.box(), address, pump, begin));
            break;
        case DumpMode::File:
            // The file dump reads the job's image locally and takes no pump or heading callbacks.
            present(imageDump(session_.job.image, address));
            break;
        case DumpMode::CpuEeprom:
            // The EEPROM path reports its own errors and presents its own result.
            showEepromDump();
            break;
    }
}

void TShowRom::showEepromDump() {
    // A start past the end is known before anything goes to the box.
    if (const ChipMemories* chip = chipMemories(session_.job.processor)) {
        // With a 512-byte EEPROM, spin value 2 gives 512 ≥ 512 and only the error is shown; spin
        // value 1 gives 256 and the read goes ahead. If chipMemories returns null, the check is
        // skipped.
        if (static_cast<uint32_t>(address) >= chip->eepromBytes) {
            ui_.error(eepromEndText(chip->eepromBytes));
            return;
        }
    }
    setControlsEnabled(false);
    // The old dump goes at once, as for the other box reads.
    showLines(dumpHeader(kEepromHeading));
    ui_.pump();
    std::vector<uint8_t> eeprom;
    ops::OpContext ctx = session_.context(ui_);
    // The command says itself what went wrong (no box, locked, AT90S).
    if (ops::eepromReadCommand(ctx, session_.job.processor, session_.identity, eeprom).status ==
        ops::CommandStatus::Ok) {
        present(eepromDump(eeprom, address));
    }
    // Runs on both outcomes, so a failed read does not leave the dialog locked.
    setControlsEnabled(true);
}

void TShowRom::showLines(const std::vector<std::string>& lines) {
    QString text;
    // Lines are joined with '\n' and get no trailing newline.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char('\n');
        }
        // Latin-1 maps each byte to one character, so bytes above 127 in the character column show
        // as single glyphs and are not decoded as UTF-8.
        text += QString::fromLatin1(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
    }
    RomWin_->setPlainText(text);
}

void TShowRom::present(const DumpResult& result) {
    // A flash read that fails before its first line leaves the old dump.
    if (!result.lines.empty()) {
        showLines(result.lines);
    }
    // A result can carry both lines and an error: the lines read so far are shown first, then the
    // error is reported.
    if (!result.error.empty()) {
        ui_.error(result.error);
    }
}

}  // namespace zembo::ui
