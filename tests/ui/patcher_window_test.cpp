// The signature patcher window and its help window, driven offscreen the way
// a user drives them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/rw_files.h"
#include "tests/patcher/sample_app.h"
#include "tests/support/file_job.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "ui/patcher_window.h"
#include "ui/signature_help_window.h"

namespace zembo::test {
namespace {

namespace fs = std::filesystem;

using zembo::testing::readFile;
using zembo::ui::TFAddBootDat;
using zembo::ui::TFHlpProgSig;

// Drives the signature patcher window offscreen through its named child widgets, with the
// open-file, error and message dialogs replaced by lambdas that record what they were handed.
// SetUp builds the window on a FileJob set to German and Intel hex in a temporary folder. A test
// writes a sample image there, loads it by answering the open dialog from nextFile and clicking
// the load button, then sets controls and presses patch-and-save. Results are read from the
// widgets, from the recorded boxes, or from the saved file compared with the saver's own output.
// The help window and the optional screenshot run stand apart from this fixture.
class PatcherWindow : public ::testing::Test {
  protected:
    // The job fields are set before the window is built on them, and the dialogs are swapped in
    // before show, so no button can reach a real dialog.
    void SetUp() override {
        state->settings.language = Language::German;
        state->job.fileType = kIntelHex;
        // The trailing slash matters: ShowsTheLoadedBlock expects the open dialog to be offered
        // exactly this string as its folder.
        state->job.filePath = dir.string() + "/";
        window = std::make_unique<TFAddBootDat>(state->job, state->settings.language);
        TFAddBootDat::Dialogs d;
        // Each open-file call logs the folder it was offered and answers with nextFile; an empty
        // nextFile stands for a cancelled dialog, as CancelledDialogLoadsNothing uses.
        d.openFile = [this](QWidget*, const QString& folder) {
            folders.push_back(folder.toStdString());
            return QString::fromStdString(nextFile);
        };
        // Both boxes feed one list with a kind prefix, so a test can check the order of messages
        // and which box each went to.
        d.errorBox = [this](QWidget*, const QString& text) {
            boxes.push_back("error: " + text.toStdString());
        };
        d.messageBox = [this](QWidget*, const QString& text) {
            boxes.push_back("plain: " + text.toStdString());
        };
        window->setDialogs(d);
        window->show();
    }
    // The window is destroyed while the job it was built on still exists.
    void TearDown() override { window.reset(); }

    template <typename T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // QAbstractButton covers both push and radio buttons, and click() emits the same signals a
    // mouse click does.
    void click(const char* name) { child<QAbstractButton>(name)->click(); }
    void type(const char* name, const QString& text) {
        QLineEdit* e = child<QLineEdit>(name);
        // setText emits textChanged but not textEdited, so the window sees a program change rather
        // than typing.
        e->setText(text);
    }

    std::string sample(const std::string& name, int32_t type = kIntelHex) {
        const std::string p = (dir / name).string();
        // saveSample returns an empty string on success.
        EXPECT_EQ(saveSample(sampleAppBytes(), p, type), "");
        return p;
    }

    void loadThroughTheButton(const std::string& file) {
        // The next open dialog answers with this path, so the load goes through the button's own
        // handler.
        nextFile = file;
        click("BtnAppLaden");
    }

    std::string intelHexOf(const std::vector<int>& bytes) {
        // The expected text is written by the same saver, so comparisons are against its exact
        // output rather than a hand-written listing.
        const std::string p = (dir / "expected.hex").string();
        EXPECT_EQ(saveSample(bytes, p, kIntelHex), "");
        return readFile(p);
    }

    std::unique_ptr<FileJob> state = std::make_unique<FileJob>();
    zembo::testing::TempDir temp;
    // Initialised from temp, which is declared before it, so the folder exists when dir is read.
    const fs::path dir = temp.path();
    std::unique_ptr<TFAddBootDat> window;
    std::string nextFile;
    std::vector<std::string> folders;
    std::vector<std::string> boxes;
};

TEST_F(PatcherWindow, ShowsTheLoadedBlock) {
    const std::string file = sample("app.hex");
    loadThroughTheButton(file);
    // Exactly one dialog opened, and it was offered the job's folder with its trailing slash.
    EXPECT_EQ(folders, std::vector<std::string>{state->job.filePath});
    EXPECT_TRUE(boxes.empty());
    // The length label shows the loaded image's end address in decimal.
    EXPECT_EQ(child<QLabel>("LAppLen")->text(), QString::number(state->job.image.endAddress));
    // A loaded static block selects the static button and the first baud option; controls that do
    // not apply in that mode are disabled, as the next checks show.
    EXPECT_TRUE(child<QRadioButton>("RB_StatBl")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("RB_BR1")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("RB_BR3")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>("SE_VersMin")->isEnabled());
    EXPECT_EQ(child<QSpinBox>("SE_VersMaj")->value(), 3);
    EXPECT_EQ(child<QSpinBox>("SE_GerTyp")->value(), 9);
    EXPECT_EQ(child<QComboBox>("CB_CPU_ID")->currentText(), "ATMEGA8");
    EXPECT_EQ(child<QLineEdit>("EFL")->text(), "$E4");
    EXPECT_EQ(child<QLineEdit>("EFH")->text(), "$D9");
    EXPECT_EQ(child<QLineEdit>("EFE")->text(), "$FF");
    // In static mode a page length of 64 shows as 64 Byte; compare 16 giving 256 Byte in dynamic
    // mode below.
    EXPECT_EQ(child<QSpinBox>("SE_PLen")->value(), 64);
    EXPECT_EQ(child<QLabel>("LPLenB")->text(), "64 Byte");
    EXPECT_FALSE(child<QSpinBox>("SE_EraseTi")->isEnabled());
    EXPECT_EQ(child<QSpinBox>("SE_EraseTi")->value(), 3);
    // The title field is padded with spaces to 20 characters: five letters and fifteen spaces.
    EXPECT_EQ(child<QLineEdit>("EFL1")->text(), "Lampe               ");

    // Showing the window again starts over with an empty image.
    window->hide();
    window->show();
    EXPECT_EQ(child<QLabel>("LAppFile")->text(), "");
    EXPECT_EQ(child<QLabel>("LAppLen")->text(), "0");
    EXPECT_FALSE(state->job.image.hasData());
}

TEST_F(PatcherWindow, GivesTheSameImageAsTheCommandLine) {
    // The fields of the command line test: --dynamic --cpu 244 --device-type
    // 42 --version 2.7 --baud-code 3 --page-len 16 --page-time 30
    // --erase-time 5 --title Neu, on the sample as a binary file.
    state->job.fileType = kBinary;
    const std::string file = sample("app.bin", kBinary);
    loadThroughTheButton(file);
    click("RB_DynBl");
    // Choosing this CPU greys out the fuse fields and shows "---" in them.
    child<QComboBox>("CB_CPU_ID")->setCurrentIndex(25);
    EXPECT_EQ(child<QLineEdit>("EFL")->text(), "---");
    EXPECT_FALSE(child<QLineEdit>("EFL")->isEnabled());
    child<QSpinBox>("SE_GerTyp")->setValue(42);
    child<QSpinBox>("SE_VersMaj")->setValue(2);
    child<QSpinBox>("SE_VersMin")->setValue(7);
    click("RB_BR4");
    child<QSpinBox>("SE_PLen")->setValue(16);
    // A page length of 16 in dynamic mode gives a 256 Byte label, so the label depends on the mode
    // as well as the value.
    EXPECT_EQ(child<QLabel>("LPLenB")->text(), "256 Byte");
    child<QSpinBox>("SE_PagePrgTi")->setValue(30);
    child<QSpinBox>("SE_EraseTi")->setValue(5);
    type("EFL1", "Neu");
    click("BtnPatchAndSave");
    // The streamed boxes.front() is only evaluated when the expectation fails, that is when the
    // list has an entry.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // app.bin is compared with Intel hex text: the save writes Intel hex whatever format the file
    // was loaded from.
    EXPECT_EQ(readFile(file), intelHexOf(samplePatchedBytes()));
}

TEST_F(PatcherWindow, TitleKeepsToItsRoomBeforeCode) {
    // The title, one $00, then code: saved as loaded the file comes back
    // byte for byte; the block grown by 4 leaves room for 6 characters.
    const std::string file = (dir / "tight.hex").string();
    ASSERT_EQ(saveSample(sampleTightAppBytes(), file, kIntelHex), "");
    const std::string loaded = readFile(file);
    loadThroughTheButton(file);
    EXPECT_EQ(child<QLineEdit>("EFL1")->text(), "TestApp V3          ");
    // Saving unchanged in static mode must neither move nor cut the title.
    click("BtnPatchAndSave");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(readFile(file), loaded);

    // Dynamic mode grows the block, and the loaded title "TestApp V3" has ten characters, more
    // than the six that now fit before the code, so this save is refused.
    click("RB_DynBl");
    click("BtnPatchAndSave");
    EXPECT_EQ(boxes,
              std::vector<std::string>{"error: Titel zu lang !!!  Platz für höchstens 6 Zeichen"});
    EXPECT_EQ(readFile(file), loaded);

    boxes.clear();
    // Three characters fit within the six, so this save goes through.
    type("EFL1", "Neu");
    click("BtnPatchAndSave");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(readFile(file), intelHexOf(sampleTightDynamicBytes()));
}

TEST_F(PatcherWindow, TypedFieldsSurviveTheOtherControls) {
    const std::string file = sample("app.hex");
    loadThroughTheButton(file);
    // A title with a non-ASCII letter, checked below to come back as a single byte.
    type("EFL1", QString::fromUtf8("Lämpchen"));
    type("EFH", "$C9");
    child<QSpinBox>("SE_GerTyp")->setValue(77);
    click("RB_DynBl");
    child<QComboBox>("CB_CPU_ID")->setCurrentIndex(4);  // kATmega32
    // The typed title and device type survive both the mode switch and the CPU choice.
    EXPECT_EQ(child<QLineEdit>("EFL1")->text(), QString::fromUtf8("Lämpchen"));
    EXPECT_EQ(child<QSpinBox>("SE_GerTyp")->value(), 77);
    // Choosing a CPU shows the block's fuses again.
    EXPECT_EQ(child<QLineEdit>("EFH")->text(), "$D9");
    click("BtnPatchAndSave");
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    // A fresh FileJob reads the saved file, so the values come from the file, not from the window.
    FileJob again;
    ASSERT_EQ(loadImageFile(again.job, again.settings.language, file, kIntelHex), "");
    // The ä is stored as the single byte 0xE4, and the title is padded to 20: eight characters and
    // twelve spaces.
    EXPECT_EQ(again.job.image.fileInfo, "L\xE4mpchen            ");
    EXPECT_EQ(again.job.image.deviceType, 77);
    // The combo entry at index 4 is stored as 23, so the file does not hold the list position.
    EXPECT_EQ(again.job.image.appCpuId, 23);
    EXPECT_EQ(again.job.image.appPageLength, 128);
}

TEST_F(PatcherWindow, MessagesGoToTheirBoxes) {
    // First message: patching with nothing loaded.
    click("BtnPatchAndSave");
    const std::string missing = (dir / "missing.hex").string();
    loadThroughTheButton(missing);
    const std::string old = (dir / "old.hex").string();
    // A block whose signature bytes read A5 55 05 is refused with a request for $A55507.
    ASSERT_EQ(saveSample({1, 2, 3, 0xA5, 0x55, 0x05, 1, 'A', 0}, old, kIntelHex), "");
    loadThroughTheButton(old);
    const std::string file = sample("app.hex");
    const std::string before = readFile(file);
    loadThroughTheButton(file);
    // A fuse value without the leading $ is rejected, and the file stays as it was loaded.
    type("EFH", "1F");
    click("BtnPatchAndSave");
    EXPECT_EQ(readFile(file), before);
    const std::vector<std::string> expected = {
        "error: Keine Applikation geladen !!!",
        "plain: Error :  File not found  : " + missing,
        "error: Sgnatur alt --> Bitte auf $A55507 wechseln",
        "error: Fehler in Fuse H !!!",
    };
    EXPECT_EQ(boxes, expected);
}

TEST_F(PatcherWindow, CancelledDialogLoadsNothing) {
    const std::string file = sample("app.hex");
    loadThroughTheButton(file);
    // An empty answer is a cancelled dialog: no box, and the image and file name from the first
    // load stay.
    loadThroughTheButton("");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(child<QLabel>("LAppLen")->text(), QString::number(state->job.image.endAddress));
    EXPECT_EQ(window->patcher().appName, file);
}

TEST(SignatureHelpWindow, CaptionLinesAndMemo) {
    TFHlpProgSig help;
    // The help window starts in German without being told.
    EXPECT_EQ(help.windowTitle(), "Signatur Beschreibung");
    help.applyLanguage(Language::English);
    EXPECT_EQ(help.windowTitle(), "Signature description");
    help.applyLanguage(languageFromNumber(7));
    EXPECT_EQ(help.windowTitle(), "Signature description");
    const auto* label = help.findChild<QLabel*>("LSignatur");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(),
              "Signatur:  .db   Dummy, Dummy, Erase-Time, Page-Prog-Time\n"
              ".db   Page-Len, BaudRate, Version-Minor, GerTyp\n"
              ".db   $A5, $55, $07, Version-Major\n"
              ".db   Prozessor-Typ, FuseL, FuseH, FuseE\n"
              ".db   \"Titel\", $00");
    const auto* memo = help.findChild<QPlainTextEdit*>("MSigDesc");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    const QString text = memo->toPlainText();
    EXPECT_TRUE(text.startsWith("BaudRate\n    0 -->   9600 Baud  (Default)\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Geräte-Typ Nummer (Model_ID)")));
    EXPECT_TRUE(text.endsWith("Dummy\n    Reserviert! Bitte  0 einstellen\n"));
    help.show();
    // Exit hides the window.
    help.findChild<QPushButton*>("BtnExit")->click();
    EXPECT_FALSE(help.isVisible());
}

// With ZEMBO_SCREENSHOT_DIR set, saves pictures of the patcher with a file
// loaded in both modes, and of the help window, in the program's font.
TEST(PatcherScreenshots, BothModesAndHelp) {
    // Skipped unless the variable is set, so normal runs write no pictures.
    const QByteArray out = qgetenv("ZEMBO_SCREENSHOT_DIR");
    if (out.isEmpty()) {
        GTEST_SKIP() << "set ZEMBO_SCREENSHOT_DIR to save the pictures";
    }
    QDir().mkpath(QString::fromLocal8Bit(out));
    // The application font is global; the old one is put back at the end so later tests are not
    // drawn in this one.
    const QFont oldFont = QApplication::font();
    QFont font("Arial");
    font.setPixelSize(16);
    font.setBold(true);
    QApplication::setFont(font);
    {
        auto state = std::make_unique<FileJob>();
        state->job.fileType = kIntelHex;
        // A fixed name, so that the pictures only change with the window.
        const fs::path folder = fs::temp_directory_path() / "zembo-screenshots";
        fs::create_directories(folder);
        const std::string file = (folder / "Lampe.hex").string();
        ASSERT_EQ(saveSample(sampleAppBytes(), file, kIntelHex), "");
        TFAddBootDat w(state->job, state->settings.language);
        TFAddBootDat::Dialogs d;
        d.openFile = [&file](QWidget*, const QString&) { return QString::fromStdString(file); };
        // Any box during the screenshots fails the test, so no picture shows an error.
        d.errorBox = [](QWidget*, const QString& text) { FAIL() << text.toStdString(); };
        d.messageBox = d.errorBox;
        w.setDialogs(d);
        w.show();
        w.findChild<QPushButton*>("BtnAppLaden")->click();
        // Lets pending layout and paint events run before grab().
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(out) + "/patcher_static.png"));
        w.findChild<QRadioButton*>("RB_DynBl")->click();
        // The same CPU as in GivesTheSameImageAsTheCommandLine, so the dynamic picture shows the
        // greyed fuse fields.
        w.findChild<QComboBox*>("CB_CPU_ID")->setCurrentIndex(25);
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(out) + "/patcher_dynamic.png"));
        std::error_code ec;
        // The error_code form of remove_all reports failure without throwing, so leftover files do
        // not fail the test.
        fs::remove_all(folder, ec);

        TFHlpProgSig help;
        help.show();
        QApplication::processEvents();
        EXPECT_TRUE(help.grab().save(QString::fromLocal8Bit(out) + "/signature_help.png"));
    }
    QApplication::setFont(oldFont);
}

}  // namespace
}  // namespace zembo::test
