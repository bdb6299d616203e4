// Shows the windows against the virtual box and saves what they look like,
// for the README and for looking them over after a layout change.

// The virtual box's headers come before any Qt header.
#include "sim/in_process_port.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "formats/rw_files.h"
#include "station/sha256.h"
#include "tests/ui/sample_image.h"
#include "ui/flash_save_window.h"
#include "ui/help_windows.h"
#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/production_window.h"
#include "ui/program_session.h"
#include "ui/show_rom_window.h"
#include "ui/update_window.h"

namespace fs = std::filesystem;

namespace {

// Answers every box with OK and names the sample file in the open dialog.
class ScriptedMessages : public zembo::ui::MessageInterface {
  public:
    // Every open-file dialog gets this path; main switches it between the sample image and the
    // firmware file before the commands that ask for one.
    std::string file;
    // Looks at a question before it is answered No.
    std::function<void(const std::string&)> onQuestion;
    // Nothing waits on a box: its text is printed to stderr so a run's messages can be read after
    // the pictures are taken.
    void show(Kind, const std::string& text) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
    }
    // Every question is declined after the hook has seen it. The fuse guard picture depends on
    // this: the question is pictured and the write is then refused.
    bool askYesNo(const std::string& text, Question) override {
        if (onQuestion) {
            onQuestion(text);
        }
        return false;
    }
    // saveFileName returns no name, so a command that asks where to save goes no further.
    std::optional<std::string> openFileName(const std::string&) override { return file; }
    std::optional<std::string> saveFileName(const std::string&) override { return std::nullopt; }
};

// processEvents lets pending layout and paint work finish before grab. It can also run steps
// queued by duringRun. The result goes back into ok, so one failed picture makes main exit with 1.
bool save(QWidget& widget, const fs::path& file) {
    QApplication::processEvents();
    const bool ok = widget.grab().save(QString::fromStdString(file.string()));
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", file.string().c_str());
    return ok;
}

// Runs `step` whenever the running command lets the windows work off their
// events, until it returns true.
void duringRun(std::function<bool()> step) {
    // The call is queued on qApp and runs only when events are processed, for example by a running
    // command or by the processEvents in save. When step returns false the lambda queues itself
    // again, so it polls once per pass until it returns true.
    QMetaObject::invokeMethod(
        qApp,
        [step] {
            if (!step()) {
                duringRun(step);
            }
        },
        Qt::QueuedConnection);
}

template <typename W>
W* child(QWidget& parent, const char* name) {
    // Finds a child by objectName and type. It gives null when there is none; the callers here use
    // the result as found.
    return parent.findChild<W*>(QString::fromLatin1(name));
}

// A firmware file the virtual box's bootloader takes.
void writeFirmware(const fs::path& file) {
    // Default FileJob settings; the code bytes follow (a * 13 + 5) & 0xFF, for example 18 at
    // address 1.
    zembo::FileJob s;
    s.job.image.initialize();
    for (int32_t a = 0; a < 3000; ++a) {
        s.job.image.writeByte(a, (a * 13 + 5) & 0xFF);
    }
    const int marker[] = {0xA5, 0xAA, 0x55, 30};
    // These four bytes overwrite the fill at 300 to 303, so the fill loop has to run first.
    for (int i = 0; i < 4; ++i) {
        s.job.image.writeByte(300 + i, marker[i]);
    }
    zembo::saveImageFile(s.job, s.settings.language, file.string(), 2);
}

// The records carry the run's wall-clock time; the pictures show fixed times,
// two minutes apart, so that a refresh changes them only when the window
// changes.
void fixRecordTimes(QWidget& window) {
    // Only column 0 is rewritten; the rest of each row stays as the run left it.
    auto* records = child<QTableWidget>(window, "TblRecords");
    const int rows = records->rowCount();
    for (int row = 0; row < rows; ++row) {
        // With 4 rows, row 0 gets minute 8 and row 3 gets minute 2. arg pads to two digits, so 2
        // becomes "02".
        const int minute = 2 * (rows - row);  // newest on top
        records->item(row, 0)->setText(
            QStringLiteral("2026-03-02T08:%1:00Z").arg(minute, 2, 10, QLatin1Char('0')));
    }
}

// The production station on a box of its own whose targets come and go
// like units on a line, the third one spoiled: a FAIL, then the next PASS.
bool shootProduction(const fs::path& work, const fs::path& image, const fs::path& out) {
    // The box swaps targets after a 600 ms gap at 115200 baud. The fault entry makes unit 3
    // silent, which produces the FAIL.
    zembo::sim::BoxConfig line;
    line.swapTargets = true;
    line.swapGapMs = 600;
    line.realistic = true;
    line.baud = 115200;
    line.faults = {{zembo::sim::FaultKind::UnitSilent, 3}};
    const fs::path job = work / "job.json";
    // The job names the image by file name only, next to job.json in work. value_or("") writes an
    // empty hash if the image cannot be read.
    std::ofstream(job) << R"({"image": ")" << image.filename().string() << R"(", "sha256": ")"
                       << zembo::station::sha256OfFile(image).value_or("")
                       << R"(", "processor": "ATmega328", "verify": true,)"
                       << R"( "serial": {"first": 1000, "at": "eeprom:0x0000", "form": "u32le"}})";
    bool ok = true;
    // Each language gets a fresh box, session, window and database file, so the counters start at
    // zero and the two runs share no records.
    for (const char* lang : {"de", "en"}) {
        // Real time is used so the box's swap gap actually passes while the run is active.
        zembo::sim::InProcessBox box(line, zembo::sim::TimeKind::Real);
        zembo::ui::SessionOptions options;
        options.dataDirectory = work;
        options.programDirectory = work;
        options.serialPort = &box.port;
        zembo::ui::ProgramSession session(options);
        // The session baud matches the box's 115200.
        session.settings.baud = 115200;
        ScriptedMessages messages;
        zembo::ui::QtUserPort ui(messages);
        zembo::ui::TFProduction window(session, ui, messages);
        const bool english = std::string(lang) == "en";
        window.applyLanguage(english ? zembo::Language::English : zembo::Language::German);
        window.show();
        ok &= window.useJob(job.string());
        window.setDatabase((work / ("line-" + std::string(lang) + ".db")).string());
        child<QLineEdit>(window, "EdStation")->setText(QStringLiteral("Linie-1"));
        child<QLineEdit>(window, "EdOperator")->setText(QStringLiteral("Anna"));
        auto* failed = child<QLabel>(window, "LFailed");
        auto* total = child<QLabel>(window, "LTotal");
        bool failShot = false;
        // The step is queued before BtnStartClick and must run while the line is active. It
        // captures window and ok by reference, so it has to finish within this loop pass.
        duringRun([&, failed, total] {
            // The step runs many times while LFailed stays at "1"; failShot limits the fail
            // picture to the first time.
            if (!failShot && failed->text() == QLatin1String("1")) {
                fixRecordTimes(window);
                ok &= save(window, out / ("production-fail-" + std::string(lang) + ".png"));
                failShot = true;
            }
            // A total of 4 means the two passes, the FAIL and the PASS after it have all been
            // counted.
            if (total->text() != QLatin1String("4")) {
                return false;
            }
            fixRecordTimes(window);
            ok &= save(window, out / ("production-" + std::string(lang) + ".png"));
            // Stop ends the run, which lets BtnStartClick return so the window can be hidden and
            // the next language begin.
            child<QPushButton>(window, "BtnStop")->click();
            return true;
        });
        window.BtnStartClick();
        window.hide();
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication exists, so requests for Arial fall back to Liberation Sans where
    // Arial is missing.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QApplication app(argc, argv);
    // Exit code 2 separates a usage error from 1, which means a picture failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zembo-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const fs::path work = fs::temp_directory_path() / "zembo-screenshots";
    // Clearing work first keeps files from an earlier run out of the pictures; it is removed again
    // at the end.
    fs::remove_all(work);
    fs::create_directories(work);
    std::ofstream(work / "kq.txt") << "\n";
    const fs::path image = work / "pumpe_steuerung_v2.hex";
    zembo::ui::testing::writeSampleHex(image);

    zembo::ui::SessionOptions options;
    options.dataDirectory = work;
    options.programDirectory = work;
    // The main window's commands go to the virtual box instead of a serial port.
    options.virtualBox = true;
    zembo::ui::ProgramSession session(options);
    ScriptedMessages messages;
    // MI_Datei_OeffnenClick below opens this sample image through openFileName.
    messages.file = image.string();
    zembo::ui::TFMain window(session, messages);
    window.setMarkerDirectory(work);
    bool ok = true;
    std::string lang = "de";
    // Each dialog the main window would run modally comes here instead. The lambda shows it,
    // drives it by type or objectName, saves its pictures and hides it, then control returns to
    // the menu call that opened it. lang is read by reference, so file names follow the language
    // loop.
    window.setModalRunner([&](QDialog& dialog) {
        dialog.show();
        if (auto* rom = qobject_cast<zembo::ui::TShowRom*>(&dialog)) {
            rom->findChild<QRadioButton*>(QStringLiteral("RB4"))->setChecked(true);
            // The RB4 read finishes before the first picture; the step below then waits on the
            // second read.
            rom->Btn_EinlesenClick();
            ok &= save(dialog, out / "dump-viewer.png");
            // While the target is read: the heading alone.
            auto* read = child<QPushButton>(dialog, "Btn_Einlesen");
            auto* text = child<QPlainTextEdit>(dialog, "RomWin");
            duringRun([&, read, text] {
                // The step waits for the read button to be disabled and the text to end in the
                // heading followed by a newline and two spaces. If the button is enabled again
                // first, the step returns true and no picture is taken.
                if (read->isEnabled() ||
                    !text->toPlainText().endsWith(QStringLiteral("Daten\n  "))) {
                    return read->isEnabled();
                }
                ok &= save(dialog, out / "dump-viewer-reading.png");
                return true;
            });
            // This RB1 read is the one the queued step watches.
            rom->findChild<QRadioButton*>(QStringLiteral("RB1"))->setChecked(true);
            rom->Btn_EinlesenClick();
        } else if (dialog.objectName() == QLatin1String("HelpProgKabel")) {
            ok &= save(dialog, out / "cable-help.png");
        } else if (dialog.objectName() == QLatin1String("FCopyRight")) {
            ok &= save(dialog, out / "about.png");
        } else if (dialog.objectName() == QLatin1String("ProgAvr")) {
            auto* cancel = child<QPushButton>(dialog, "BtnProgCancel");
            auto* bar = child<QProgressBar>(dialog, "ProgBar");
            duringRun([&, cancel, bar] {
                // The step waits until cancel is visible and the bar has reached a third of its
                // maximum, for example 100 of 300.
                if (!cancel->isVisible() || bar->value() < bar->maximum() / 3) {
                    return false;
                }
                ok &= save(dialog, out / ("prog-avr-running-" + lang + ".png"));
                return true;
            });
            child<QPushButton>(dialog, "BtnProgAvr")->click();
            // A second run, cancelled, ends with the error text.
            duringRun([cancel] {
                // The step clicks cancel as soon as it shows, so the second run stops early.
                if (!cancel->isVisible()) {
                    return false;
                }
                cancel->click();
                return true;
            });
            child<QPushButton>(dialog, "BtnProgAvr")->click();
            // The picture is taken once the cancelled run has returned to the click.
            ok &= save(dialog, out / ("prog-avr-error-" + lang + ".png"));
        } else if (dialog.objectName() == QLatin1String("VerifyAvr")) {
            child<QPushButton>(dialog, "StartVerify")->click();
            // The picture is taken right after the click returns.
            ok &= save(dialog, out / ("compare-" + lang + ".png"));
        } else if (dialog.objectName() == QLatin1String("FReadAvr")) {
            child<QPushButton>(dialog, "StartVerify")->click();
            ok &= save(dialog, out / ("read-back-" + lang + ".png"));
        } else if (dialog.objectName() == QLatin1String("FuseBits")) {
            child<QPushButton>(dialog, "BtnLesen")->click();
            ok &= save(dialog, out / ("fuse-bits-" + lang + ".png"));
            // The two boxes are toggled after the read, so the second picture shows the changed
            // state against the read one.
            child<QCheckBox>(dialog, "ChEESAVE")->click();
            child<QCheckBox>(dialog, "ChCKDIV8")->click();
            ok &= save(dialog, out / ("fuse-bits-changed-" + lang + ".png"));
            // A reset pin turned into a port pin: the guard asks first.
            child<QCheckBox>(dialog, "ChRSTDISBL")->click();
            // The hook builds a question box with the guard's own text in the window's language
            // and pictures it. askYesNo then answers No, so nothing is written.
            messages.onQuestion = [&](const std::string& text) {
                const auto box = zembo::ui::questionBox(
                    &dialog, text, zembo::ui::MessageInterface::Question::Warning,
                    lang == "en" ? zembo::Language::English : zembo::Language::German);
                box->show();
                ok &= save(*box, out / ("fuse-guard-question-" + lang + ".png"));
            };
            child<QPushButton>(dialog, "BtnSchreiben")->click();
            // The hook is cleared so later questions are not pictured into this file.
            messages.onQuestion = nullptr;
        } else if (dialog.objectName() == QLatin1String("FProgOverDMX")) {
            auto* bar = child<QProgressBar>(dialog, "ProgBar");
            auto* cancel = child<QPushButton>(dialog, "BtnCancelProgOvDmx");
            duringRun([&, bar, cancel] {
                // In the programming phase the bar counts addresses.
                if (bar->maximum() == 100 || bar->value() < bar->maximum() / 3) {
                    return false;
                }
                ok &= save(dialog, out / ("prog-over-dmx-" + lang + ".png"));
                cancel->click();
                return true;
            });
            child<QPushButton>(dialog, "BtnProgOvDmx")->click();
        }
        dialog.hide();
    });
    window.show();
    window.FormActivate();
    window.MI_Datei_OeffnenClick();
    ok &= save(window, out / "main-window-de.png");
    // The language click toggles, so calling it again below brings the window back to German.
    window.DeutschEnglish1Click();
    window.showJobInfo();
    ok &= save(window, out / "main-window-en.png");
    window.DeutschEnglish1Click();
    // A few menus, for checking their captions by eye.
    for (const char* name : {"MSelPort", "MI_DataInFlash", "Datei1", "MI_QuickProg"}) {
        auto* menu = window.findChild<QMenu*>(QString::fromLatin1(name));
        // Each menu is popped up at a fixed point and hidden again after its picture.
        menu->popup(window.mapToGlobal(QPoint(40, 40)));
        ok &= save(*menu, out / (std::string("menu-") + name + ".png"));
        menu->hide();
    }
    // Each of these opens its dialog through the modal runner above.
    window.MemoryDumpanzeigen1Click();
    window.Kabelbelegung1Click();
    window.MI_CopyrightClick();

    const fs::path firmware = work / "ZEMBO3_V30.hex";
    writeFirmware(firmware);
    for (const char* language : {"de", "en"}) {
        lang = language;
        // The window is still German on the first pass; one toggle switches it for the English
        // pass, and nothing switches it back.
        if (lang == "en") {
            window.DeutschEnglish1Click();
        }
        // The previous pass left the firmware path here, so the image path is set again before
        // reopening.
        messages.file = image.string();
        window.openImageFile(image.string());
        // Each command opens its dialog through the modal runner, which takes that language's
        // pictures.
        window.Programmieren2Click();
        window.Prfen1Click();
        window.Einlesen1Click();
        window.ProgOverDMXClick();
        window.MI_FuseBitsClick();

        zembo::ui::TFFlashSave& flashSave = *window.FFlashSave;
        // The step is queued before storeInSlot starts the transfer, and saves the picture once
        // the send bar passes a third.
        duringRun([&] {
            auto* bar = child<QProgressBar>(flashSave, "SendBar");
            if (!flashSave.isVisible() || bar->value() < bar->maximum() / 3) {
                return false;
            }
            ok &= save(flashSave, out / ("key-slot-progress-" + lang + ".png"));
            return true;
        });
        window.storeInSlot(1);

        zembo::ui::TFD2PrgUpdate& update = *window.FD2PrgUpdate;
        // The step also waits for the bar itself to be visible, not only the window.
        duringRun([&] {
            auto* bar = child<QProgressBar>(update, "PB_Prog");
            if (!update.isVisible() || !bar->isVisible() || bar->value() < bar->maximum() / 3) {
                return false;
            }
            ok &= save(update, out / ("update-" + lang + ".png"));
            return true;
        });
        // The update command asks for a file, which is now the firmware written above.
        messages.file = firmware.string();
        window.MI_Zembo2UpdateClick();
    }
    ok &= shootProduction(work, image, out);
    window.close();
    // The work directory is removed again, and the exit code reports whether every picture was
    // saved.
    fs::remove_all(work);
    return ok ? 0 : 1;
}
