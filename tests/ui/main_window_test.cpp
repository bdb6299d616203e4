// The virtual box's headers come before any Qt header: Qt defines "slots".
#include "tests/e2e/session.h"

namespace zembo::ui {
namespace {
// Written before Qt's headers, which take "slots" for themselves.
sim::BoxConfig boxConfig(int firmwareVersion, int slotCount) {
    // Only the two fields the tests vary are set; every other field keeps what sim::BoxConfig
    // gives by default. For example, boxConfig(24, 16) is the old-firmware round below and
    // boxConfig(30, 4) is the four-slot box.
    sim::BoxConfig config;
    config.firmwareVersion = firmwareVersion;
    config.slots = slotCount;
    return config;
}
}  // namespace
}  // namespace zembo::ui

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/language.h"
#include "core/processors.h"
#include "core/texts.h"
#ifndef _WIN32
#include "tests/support/file_size_limit.h"
#endif
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/ui/program_window_fixture.h"
#include "tests/ui/sample_image.h"
#include "ui/fader_desk_window.h"
#include "ui/help_windows.h"
#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/program_session.h"
#include "ui/show_rom_window.h"
#include "ui/start_up.h"

namespace zembo::ui {
namespace {

namespace fs = std::filesystem;

using testing::ScriptedMessages;

using zembo::testing::readFile;

// One start of the program in a fresh settings directory against a virtual
// box that answers on COM1 only, in virtual time.
class MainWindowTest : public testing::ProgramWindowTest {
  protected:
    // The prefix is handed to ProgramWindowTest unchanged; each test then works in the fixture's
    // own fresh directory, reached through dir.
    MainWindowTest() : ProgramWindowTest("zembo-ui-") {}

    // The box answers on COM1 alone, so choosePort(2) or choosePort(3) later meets silence and
    // time-outs. The program directory set here comes back as "/opt/zembo/", with a trailing
    // slash, both in the settings file and as the open dialog's start folder.
    void prepare(sim::InProcessBox& virtualBox, SessionOptions& options) override {
        virtualBox.port.acceptOnly("COM1");
        options.programDirectory = "/opt/zembo";
    }

    // Panel labels are looked up by object name, and their text is compared as a UTF-8
    // std::string.
    std::string label(const char* name) const {
        return window->panelLabel(name)->text().toStdString();
    }
    // The failure message carries the action's name, so a renamed or missing menu item is reported
    // by that name.
    QAction* item(const std::string& name) const {
        QAction* a = window->action(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // An action that opens a submenu shows the submenu's title rather than its own text. For
    // example, "DateiTyp1" reads "Datei - Typ" that way.
    std::string caption(const std::string& name) const {
        QAction* a = item(name);
        if (QMenu* m = a->menu()) {
            return m->title().toStdString();
        }
        return a->text().toStdString();
    }
    // writeSampleHex returns an empty string on success and a message otherwise. The default image
    // is the one the open test sees as 1023 bytes for an ATmega328, with fuses FD/D9/E2.
    std::string sample(const std::string& name, const testing::SampleImage& image = {}) {
        const fs::path file = dir / "work" / name;
        EXPECT_EQ(testing::writeSampleHex(file, image), "");
        return file.string();
    }
    // Closing runs the window's close handling, which is where the settings file is written (see
    // the close tests).
    void closeWindow() { window->close(); }
};

// A missing DefaultW.dat makes the first start write the defaults. The expected text is built
// field by field with CRLF line ends.
TEST_F(MainWindowTest, FirstStartWritesTheDefaultSettingsByteForByte) {
    start();
    // The first field is the port (the errors test reads 3 from it), the seventh is the speed and
    // the eighth is the language. That eighth field is 1 here and 2 after one switch in the close
    // test.
    std::string expected = "1\r\n\r\n2\r\n5\r\n0\r\n0\r\n115200\r\n1\r\n";
    // Eight groups, each an empty line followed by three zero fields.
    for (int i = 0; i < 8; ++i) {
        expected += "\r\n0\r\n0\r\n0\r\n";
    }
    // The program directory "/opt/zembo" is stored with a slash appended, and three numeric fields
    // follow it.
    expected += "/opt/zembo/\r\n239\r\n217\r\n255\r\n";
    // Twelve more groups of the same empty-line-and-three-zeros shape.
    for (int i = 0; i < 12; ++i) {
        expected += "\r\n0\r\n0\r\n0\r\n";
    }
    expected += "2\r\n1000\r\n";
    // The comparison is byte for byte, so a missing CR or a changed field order fails here.
    EXPECT_EQ(readFile(dir / "data" / "DefaultW.dat"), expected);
    // A first start raises no message box at all, not even about the missing file.
    EXPECT_TRUE(messages.boxes.empty());
    // The box answered on COM1: ready, and the window shows it.
    EXPECT_EQ(window->statusText(), "Bereit");
    // The default virtual box gives the same identity line as boxConfig(30, 16) below: 16 slots,
    // version 30.
    EXPECT_EQ(label("LSProgTyp"), "Zembo. / 2 MByte / 16 / Vers.: 30");
    EXPECT_EQ(label("LPortInfo"), "COM1      115200 Baud");
    EXPECT_EQ(label("ProzessorTyp"), processorName(5));
    // No file is loaded yet, so there are no fuses and no "(File Info)" suffix on the processor.
    EXPECT_EQ(label("FuseSetting"), "---");
    EXPECT_EQ(label("FileTyp"), "Intel Standard Format");
    // Slot captions come from the box's slot list; slot 1 of the fresh box is free.
    EXPECT_EQ(caption("AVRDatenfrTaste1bertragen"), "P.: 1 --> Frei");
    EXPECT_EQ(window->windowTitle().toStdString(), "ZEMBO2  /  ZEMBO3");
    EXPECT_EQ(window->size(), QSize(974, 511));
}

// messages.fileNames scripts the file dialog's answer, and messages.folders records the folder
// each dialog was started in.
TEST_F(MainWindowTest, OpeningAFileFillsEveryPanelLine) {
    start();
    const std::string file = sample("pumpe_steuerung_version2.hex");
    messages.fileNames = {file};
    window->MI_Datei_OeffnenClick();
    EXPECT_EQ(messages.folders, std::vector<std::string>{"/opt/zembo/"});
    // A long path is shortened to its first 10 characters, "..." and its last 31. A 60-character
    // path thus shows as 44 characters.
    EXPECT_EQ(label("FileName"), file.substr(0, 10) + "..." + file.substr(file.size() - 31));
    EXPECT_EQ(label("FileTyp"), "Intel Standard Format");
    // A processor read from the file carries the "(File Info)" suffix; the quick-list test shows a
    // processor taken from a list entry without it.
    EXPECT_EQ(label("ProzessorTyp"), processorName(kATmega328) + "  (File Info)");
    EXPECT_EQ(label("ProzessorSize"), std::to_string(flashBytesOf(kATmega328)) + " Bytes");
    EXPECT_EQ(label("FuseSetting"), "Ext.: FD  / High: D9  / Low: E2");
    // MemSize is the image's highest used address: the sample ends at 0x3FF, which is 1023.
    EXPECT_EQ(label("MemSize"), "1023 Bytes");
    EXPECT_EQ(label("LSDataInfo"), "PUMPE  <Vers.: 2.3 >");
    EXPECT_EQ(label("LPortInfo"), "COM1      115200 Baud");
    EXPECT_EQ(label("LSProgTyp"), "Zembo. / 2 MByte / 16 / Vers.: 30");
    EXPECT_EQ(label("StatusMsg"), "");
    // filePath keeps the file's directory with a trailing slash, not the whole name.
    EXPECT_EQ(session->job.filePath, (dir / "work").string() + "/");

    // The next activation reloads it from disk: a change in between is gone.
    session->job.image.writeByte(0x5000, 1);
    // This menu item is used here only for the activation that follows the viewer. Had the byte at
    // 0x5000 stayed, MemSize would read 20480, so 1023 shows that the file was read again from
    // disk.
    window->MemoryDumpanzeigen1Click();
    EXPECT_EQ(label("MemSize"), "1023 Bytes");
}

TEST_F(MainWindowTest, OpenUsesTheRememberedTypeAndADroppedFileOpensTheSameWay) {
    start();
    const std::string file = sample("known.hex");
    // Remember the file as an Intel extended file for an ATmega16.
    FileJob remembered;
    // The type and processor saved for this file name are what a later open takes up: fileType 3
    // is shown as "Intel Extended Format".
    remembered.job.fileName = file;
    remembered.job.fileType = 3;
    remembered.job.processor = kATmega16;
    ASSERT_EQ(session->files.saveProcessorForFile(remembered.job), "");

    // data holds one URL and two holds the same file twice; dropFile takes only a single file.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(file)),
                 QUrl::fromLocalFile(QString::fromStdString(file))});
    // Two files are refused: dropFile returns false and the job stays without a file name.
    EXPECT_FALSE(window->dropFile(two));
    EXPECT_EQ(session->job.fileName, "");
    // A single file goes the way the menu's open goes, so the remembered type applies to it too.
    EXPECT_TRUE(window->dropFile(data));
    EXPECT_EQ(session->job.fileName, file);
    EXPECT_EQ(session->job.fileType, 3);
    EXPECT_EQ(label("FileTyp"), "Intel Extended Format");
    EXPECT_EQ(label("MemSize"), "1023 Bytes");
}

TEST_F(MainWindowTest, AMissingFileAFileWithoutDataAndDataBeyondTheImageAreReported) {
    start();
    // The missing file's full path appears in the status line, not shortened.
    messages.fileNames = {(dir / "work" / "gone.hex").string()};
    window->MI_Datei_OeffnenClick();
    EXPECT_EQ(window->statusText(),
              "Error :  File not found  : " + (dir / "work" / "gone.hex").string());

    const fs::path empty = dir / "work" / "e.hex";
    // The file holds only an Intel HEX end-of-file record, so it parses but has no data.
    std::ofstream(empty) << ":00000001FF\r\n";
    messages.fileNames = {empty.string()};
    window->MI_Datei_OeffnenClick();
    EXPECT_EQ(window->statusText(), "Keine Daten in der Datei gefunden !  -->  Format OK ?");
    // Only the empty file raises a box; its text uses the same 10 + "..." + 31 shortening as the
    // panel.
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "Keine Daten in der Datei : " + empty.string().substr(0, 10) +
                                          "..." +
                                          empty.string().substr(empty.string().size() - 31) +
                                          " gefunden !  -->  Format OK ?");

    // Data beyond the 16 MiB image is left out, and the status line says so.
    const fs::path high = dir / "work" / "high.hex";
    // The first record puts 4 bytes at 0. The type-04 record sets the upper address to 0x0100, so
    // the 3 bytes of the next record land at 0x01000000, one past 0xFFFFFF. Exactly those 3 are
    // left out.
    std::ofstream(high) << ":0400000001020304F2\r\n:020000040100F9\r\n:03000000AABBCCCC\r\n"
                           ":00000001FF\r\n";
    messages.fileNames = {high.string()};
    window->MI_Datei_OeffnenClick();
    EXPECT_EQ(window->statusText(),
              "3 Bytes der Datei liegen hinter der Adresse FFFFFF des 16-MiB-Speichers und "
              "wurden nicht geladen");
    // The count stays at the one box from the empty file: data beyond the image goes to the status
    // line only.
    EXPECT_EQ(messages.boxes.size(), 1u) << "no box of its own";
}

TEST_F(MainWindowTest, AddKeepsTheImageAndSaveWritesTheChosenType) {
    start();
    const std::string file = sample("base.hex");
    messages.fileNames = {file};
    window->MI_Datei_OeffnenClick();

    // A file at 0x2000 widens the image; the current file stays.
    const fs::path extra = dir / "work" / "extra.hex";
    // The record holds two bytes, 0x12 and 0x34, at 0x2000, so the last used address becomes
    // 0x2001 while byte 0 of the base file stays.
    std::ofstream(extra) << ":02200000123498\r\n:00000001FF\r\n";
    messages.fileNames = {extra.string()};
    window->MI_DateiHinzuFuegenClick();
    // Adding merges into the current image without changing which file the job belongs to.
    EXPECT_EQ(session->job.fileName, file);
    EXPECT_EQ(session->job.image.byteAt(0), 0x0C);
    EXPECT_EQ(session->job.image.byteAt(0x2001), 0x34);
    // 0x2001 is 8193, the new highest address, even though the addresses between the two files
    // hold no data from either.
    EXPECT_EQ(label("MemSize"), std::to_string(0x2001) + " Bytes");
    EXPECT_TRUE(messages.boxes.empty());

    // A damaged file: the reader's error in a box and the status line, the
    // image as it was.
    const fs::path bad = dir / "work" / "bad.hex";
    std::ofstream(bad) << ":0220000012345A\r\n";
    messages.fileNames = {bad.string()};
    window->MI_DateiHinzuFuegenClick();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, MessageInterface::Kind::Plain);
    // The literal is split after \xBC because a following "f" is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(messages.boxes[0].text,
              "Fehler bei Pr\xC3\xBC"
              "fsummenbildung in Zeile : 1");
    EXPECT_EQ(window->statusText(), messages.boxes[0].text);
    // A failed add leaves the image as it was: byte 0 is still the base file's.
    EXPECT_EQ(session->job.image.byteAt(0), 0x0C);

    const fs::path saved = dir / "work" / "saved.bin";
    // Type 0 saves the image as raw bytes, so the file covers addresses 0 to 0x2001, which is
    // 0x2002 bytes. After the save the job is named after the saved file.
    window->setFileType(0);
    messages.fileNames = {saved.string()};
    window->MiDateiSpeichernClick();
    EXPECT_EQ(session->job.fileName, saved.string());
    EXPECT_EQ(fs::file_size(saved), 0x2002u);

    // An empty name from the dialog is refused with an error box, and nothing is written.
    messages.fileNames = {""};
    window->MiDateiSpeichernClick();
    ASSERT_EQ(messages.boxes.size(), 2u);
    EXPECT_EQ(messages.boxes[1],
              (ScriptedMessages::Box{MessageInterface::Kind::Error, "Error in filename !!!"}));
}

TEST_F(MainWindowTest, LanguageSwitchSetsEveryCaptionAndBackAgain) {
    start();
    // A control name is checked first as a panel label and then as a menu item, so one caption
    // table covers both kinds.
    auto shown = [this](const Caption& c) {
        if (QLabel* l = window->panelLabel(c.control)) {
            return l->text().toStdString();
        }
        return caption(c.control);
    };
    // The status is set first so the check below can see that a switch clears it.
    window->setStatus("Bereit");
    // Each click toggles between language 1 and language 2 and applies the matching column of
    // mainWindowCaptions().
    window->DeutschEnglish1Click();
    EXPECT_EQ(languageNumber(session->settings.language), 2);
    EXPECT_EQ(window->statusText(), "");
    for (const Caption& c : mainWindowCaptions()) {
        EXPECT_EQ(shown(c), c.english) << c.control;
    }
    window->DeutschEnglish1Click();
    EXPECT_EQ(languageNumber(session->settings.language), 1);
    for (const Caption& c : mainWindowCaptions()) {
        EXPECT_EQ(shown(c), c.german) << c.control;
    }
    EXPECT_EQ(caption("DateiTyp1"), "Datei - Typ");
}

TEST_F(MainWindowTest, AnUnknownLanguageKeepsTheBuiltCaptionsAndTheSwitchThenGivesGerman) {
    // The file holds only the first eight fields, with 3 as the language, a number that is neither
    // 1 nor 2.
    std::ofstream(dir / "data" / "DefaultW.dat") << "1\r\n\r\n2\r\n5\r\n0\r\n0\r\n115200\r\n3\r\n";
    start();
    // With an unknown language no caption table is applied; the captions stay as the window built
    // them.
    EXPECT_EQ(caption("DateiTyp1"), "Datei - Typ");
    EXPECT_EQ(caption("DeutschEnglish1"), "<Deutsch>/English");
    std::vector<std::string> seen;
    // onModal receives every modal dialog the window opens, before the test goes on.
    onModal = [&](QDialog& dialog) {
        seen = {dialog.windowTitle().toStdString(),
                dialog.findChild<QLabel*>("Label3")->text().toStdString()};
    };
    window->Kabelbelegung1Click();
    // These are the dialog's built texts. After a real switch to German the table gives other ones
    // (see the cable help test), so the table was not applied here.
    EXPECT_EQ(seen, (std::vector<std::string>{"Kabelbelegung", "Prog.-Stecker"}));
    // From an unknown language the switch leads to German (1), not English.
    window->DeutschEnglish1Click();
    EXPECT_EQ(languageNumber(session->settings.language), 1);
}

TEST_F(MainWindowTest, ExtendedMenusFollowTheMarkerFile) {
    start();
    // These items must be visible whether or not the extended set is on.
    const std::vector<std::string> always = {"MI_Binaer",        "MI_IntelHexstandard",
                                             "MI_Datei_Oeffnen", "MSelPort",
                                             "Verbindungprfen1", "Beenden1",
                                             "MI_DataInFlash",   "MenuItem2",
                                             "Kabelbelegung1",   "DeutschEnglish1"};
    auto check = [&](bool extended) {
        for (const std::string& name : extendedMenuItems()) {
            EXPECT_EQ(item(name)->isVisible(), extended) << name;
        }
        for (const std::string& name : always) {
            EXPECT_TRUE(item(name)->isVisible()) << name;
        }
    };
    check(false);
    // The marker is created in the work directory, and showJobInfo reads its presence again.
    // Nothing changes until that call.
    std::ofstream(dir / "work" / "kq.txt") << "";
    window->showJobInfo();
    check(true);
    fs::remove(dir / "work" / "kq.txt");
    window->showJobInfo();
    check(false);
}

// `zembo --extended`: the extended set without the marker file, for the
// whole run.
class ExtendedOptionTest : public MainWindowTest {
  protected:
    void prepare(sim::InProcessBox& virtualBox, SessionOptions& options) override {
        // The base hook runs first, so the COM1-only box and the program directory still hold.
        MainWindowTest::prepare(virtualBox, options);
        // The option applies for the whole run: adding or removing the marker afterwards changes
        // nothing.
        options.extendedMenus = true;
    }
};

TEST_F(ExtendedOptionTest, ShowsTheExtendedMenusWithoutTheMarkerFile) {
    start();
    ASSERT_FALSE(fs::exists(dir / "work" / "kq.txt"));
    auto allVisible = [&] {
        for (const std::string& name : extendedMenuItems()) {
            EXPECT_TRUE(item(name)->isVisible()) << name;
        }
    };
    allVisible();
    // A marker file that comes and goes changes nothing.
    std::ofstream(dir / "work" / "kq.txt") << "";
    window->showJobInfo();
    fs::remove(dir / "work" / "kq.txt");
    window->showJobInfo();
    allVisible();
    // An item of the extended set works: the dump viewer opens.
    item("MemoryDumpanzeigen1")->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{"ShowRom"});
}

TEST(ProgramArguments, ExtendedIsAnOptionOfTheProgram) {
    // ZEMBO_PATH is the built program, which runs here as its own process.
    const auto help = zembo::testing::runProgram(ZEMBO_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("--extended"), std::string::npos) << help.out;
    // An option the program did not know would end it with the usage error
    // before "--help" is read.
    const auto extended = zembo::testing::runProgram(ZEMBO_PATH, {"--extended", "--help"});
    EXPECT_EQ(extended.exitCode, 0) << extended.err;
}

// Entries 1 and 2 are filled and entry 3 stays empty, so the menu shows two names and hides the
// third.
TEST_F(MainWindowTest, QuickListShowsItsOrderLoadsAnEntryAndClearsOnYes) {
    start();
    testing::SampleImage withProcessor;
    withProcessor.processor = kATmega16;
    testing::SampleImage without;
    without.processor = 0;
    const std::string a = sample("a.hex", withProcessor);
    const std::string b = sample("b.hex", without);
    // Entry 1 names a file without a processor but gives its own processor and fuses, and loading
    // it uses those.
    session->settings.quickList[1].fileName = b;
    session->settings.quickList[1].fileType = 2;
    session->settings.quickList[1].processor = kATmega8;
    // The fuses are packed one byte per field: 0x01 + 256 * 0x02 + 65536 * 0x03 = 0x030201. The
    // low byte is Low, the next is High and the third is Ext, giving "Ext.: 03 / High: 02 / Low:
    // 01".
    session->settings.quickList[1].packedFuses = 0x01 + 256 * 0x02 + 65536 * 0x03;
    session->settings.quickList[2].fileName = a;
    session->settings.quickList[2].fileType = 2;
    // The quick-list menu is rebuilt from the settings only when showJobInfo runs.
    window->showJobInfo();
    EXPECT_EQ(caption("FileName1"), b);
    EXPECT_EQ(caption("FileName2"), a);
    EXPECT_FALSE(item("FileName3")->isVisible());

    window->loadQuickListEntry(1);
    EXPECT_EQ(session->job.fileName, b);
    EXPECT_EQ(label("ProzessorTyp"), processorName(kATmega8));
    EXPECT_EQ(label("FuseSetting"), "Ext.: 03  / High: 02  / Low: 01");
    // Entry 2 sets no processor, so the file's own ATmega16 is shown, with the "(File Info)"
    // suffix.
    window->loadQuickListEntry(2);
    EXPECT_EQ(label("ProzessorTyp"), processorName(kATmega16) + "  (File Info)");

    // The first question is answered no and the list stays; the second is answered yes and the
    // list is cleared.
    messages.answers = {false, true};
    window->QPListeLoeschen_Click();
    EXPECT_EQ(caption("FileName1"), b);
    window->QPListeLoeschen_Click();
    EXPECT_EQ(messages.questions,
              (std::vector<std::string>{"Sind Sie sicher !!!", "Sind Sie sicher !!!"}));
    EXPECT_FALSE(item("FileName1")->isVisible());
    EXPECT_FALSE(item("FileName2")->isVisible());
}

TEST_F(MainWindowTest, AnEmptyQuickListStillShowsItsSeparator) {
    // The marker makes the quick-list menu appear, so its layout can be measured.
    std::ofstream(dir / "work" / "kq.txt") << "";
    start();
    QMenu* quick = item("MI_QuickProg")->menu();
    ASSERT_NE(quick, nullptr);
    QAction* separator = nullptr;
    // The loop keeps the last separator in the menu.
    for (QAction* a : quick->actions()) {
        if (a->isSeparator()) {
            separator = a;
        }
    }
    ASSERT_NE(separator, nullptr);
    for (int n = 1; n <= kQuickListSize; ++n) {
        ASSERT_FALSE(item("FileName" + std::to_string(n))->isVisible()) << n;
    }
    // The menu lays out only what it shows; the separator's line lies
    // inside the menu's frame, not on it.
    const QRect line = quick->actionGeometry(separator);
    EXPECT_GT(line.height(), 0);
    EXPECT_GT(line.top(), quick->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, quick));
    EXPECT_GT(quick->actionGeometry(item("QPListeLoeschen_")).top(), line.top());
}

TEST_F(MainWindowTest, PortChangeWithAndWithoutABox) {
    start();
    // COM2 has no box, so the status is "Nicht bereit" and the port line changes, but no box
    // opens.
    window->choosePort(2);
    EXPECT_EQ(session->settings.port, 2);
    EXPECT_EQ(window->statusText(), "Nicht bereit");
    EXPECT_EQ(label("LPortInfo"), "COM2      115200 Baud");
    EXPECT_TRUE(messages.boxes.empty());

    window->choosePort(1);
    EXPECT_EQ(session->settings.port, 1);
    // Going back to COM1 clears the status rather than saying it is ready, and the full 16-slot
    // list returns.
    EXPECT_EQ(window->statusText(), "");
    EXPECT_EQ(caption("AVRDatenfrTaste16bertragen"), "P.: 16 --> Frei");
    EXPECT_TRUE(messages.boxes.empty());

    // An explicit connection check on a box that answers gives "Bereit" and an information box.
    window->Verbindungprfen1Click();
    EXPECT_EQ(window->statusText(), "Bereit");
    window->choosePort(3);
    window->DeutschEnglish1Click();
    // After the switch to English, the failed check reports in English, both in the status line
    // and in an error box.
    window->Verbindungprfen1Click();
    EXPECT_EQ(window->statusText(), "Not Ready");
    EXPECT_EQ(messages.boxes, (std::vector<ScriptedMessages::Box>{
                                  {MessageInterface::Kind::Information, "Programmer ist bereit"},
                                  {MessageInterface::Kind::Error, "Programmer not found"}}));
}

// Records, when an event posted before a command is finally delivered,
// whether the menus were held at that moment.
class DeliveryProbe : public QObject {
  public:
    // The probe holds the menu bar by reference, so the bar must outlive it; in the test the
    // window does.
    explicit DeliveryProbe(QWidget& menus) : menus_(menus) {}
    bool event(QEvent* e) override {
        // Only the posted QEvent::User is taken and consumed. Everything else goes on to QObject.
        if (e->type() == QEvent::User) {
            delivered = true;
            menusEnabled = menus_.isEnabled();
            return true;
        }
        return QObject::event(e);
    }
    bool delivered = false;
    // The default is true, so a probe whose event never came fails the menus-held check as well.
    bool menusEnabled = true;

  private:
    QWidget& menus_;
};

TEST_F(MainWindowTest, WaitsForTheBoxKeepTheWindowAliveButHoldTheMenus) {
    start();
    for (const auto& command : std::vector<std::function<void()>>{
             [this] { window->choosePort(2); },  // time-outs: no box there
             [this] { window->FormActivate(); },
         }) {
        DeliveryProbe probe(*window->menuBar());
        // Qt takes ownership of a posted event and deletes it after delivery, so it is created
        // with new.
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        // The event can only arrive while the command runs if the command's waits process events.
        // The probe then reads the menu bar's state at that moment.
        command();
        EXPECT_TRUE(probe.delivered);
        EXPECT_FALSE(probe.menusEnabled);
        // Once the command is over, the menus are usable again.
        EXPECT_TRUE(window->menuBar()->isEnabled());
    }
}

TEST_F(MainWindowTest, OldFirmwareDisablesTheBoxMenusAndTwentyFiveEnablesThem) {
    for (int version : {24, 25}) {
        SCOPED_TRACE(version);
        // The window is built on the session, so it goes first, and the next round starts both
        // afresh.
        window.reset();
        session.reset();
        // With the marker, so that the quick list and programming menus are
        // shown and their enabled state is their own.
        std::ofstream(dir / "work" / "kq.txt") << "";
        start(boxConfig(version, 16));
        // 25 is the first version that enables the box menus: 24 leaves them off, and 25 turns
        // them on.
        const bool old = version < 25;
        for (const char* menu : {"MI_QuickProg", "MI_ProgRead", "MI_DataInFlash"}) {
            EXPECT_EQ(item(menu)->isEnabled(), !old) << menu;
        }
        EXPECT_EQ(label("LSProgTyp"), old ? " Update Zembo. on Vers.>=25 / Akt.Vers.: 24 "
                                          : "Zembo. / 2 MByte / 16 / Vers.: 25");
        const QString sheet = window->panelLabel("LSProgTyp")->styleSheet();
        // Only the old-firmware line is given red text through the label's style sheet.
        EXPECT_EQ(sheet.contains(QStringLiteral("#FF0000")), old);
    }
}

TEST_F(MainWindowTest, EveryActivationFindsTheBoxAgain) {
    // Each activation closes the link at its end; the next one, after any
    // window of the program has closed, must still reach the box on a serial
    // port, or the box menus would turn off and the slot list would vanish.
    std::ofstream(dir / "work" / "kq.txt") << "";
    start(boxConfig(30, 16));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        window->FormActivate();
        // Both rounds must read the same identity, so a link left closed by the first activation
        // would show up in round 2.
        EXPECT_EQ(session->identity.firmwareType, 164);
        EXPECT_EQ(label("LSProgTyp"), "Zembo. / 2 MByte / 16 / Vers.: 30");
        EXPECT_TRUE(item("MI_DataInFlash")->isEnabled());
        EXPECT_EQ(caption("AVRDatenfrTaste16bertragen"), "P.: 16 --> Frei");
        EXPECT_EQ(window->statusText(), "Bereit");
    }
}

TEST_F(MainWindowTest, FourSlotsHideTheUpperSlotItems) {
    start(boxConfig(30, 4));
    // Only the first four slot items are visible; items 5 to 16 are hidden.
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(item("AVRDatenfrTaste" + std::to_string(n) + "bertragen")->isVisible(), n <= 4)
            << n;
    }
    // A hidden slot item still carries its caption.
    EXPECT_EQ(caption("AVRDatenfrTaste9bertragen"), "P.: 9 --> Frei");
}

TEST_F(MainWindowTest, DumpViewerShowsTheImageAndTheTargetFlash) {
    box = nullptr;
    start();
    for (uint32_t a = 0; a < 0x100; ++a) {
        // Flash byte a holds 0x41 + a % 26, giving letters A to Z repeated. Byte 0x10 is therefore
        // 0x51, 'Q', which is why the first row ends in "P".
        box->model.target().flash()[a] = static_cast<uint8_t>(0x41 + a % 26);
    }
    messages.fileNames = {sample("dump.hex")};
    window->MI_Datei_OeffnenClick();

    std::vector<std::string> dumps;
    onModal = [&](QDialog& dialog) {
        auto* rom = qobject_cast<TShowRom*>(&dialog);
        ASSERT_NE(rom, nullptr);
        auto* text = rom->findChild<QPlainTextEdit*>("RomWin");
        dumps.push_back(text->toPlainText().toStdString());
        // The viewer opens in flash mode (RB1) with an empty text box; only the read button fills
        // it.
        EXPECT_TRUE(rom->findChild<QRadioButton*>("RB1")->isChecked());
        rom->findChild<QPushButton*>("Btn_Einlesen")->click();
        dumps.push_back(text->toPlainText().toStdString());
        // In file mode (RB4) the address field counts 256-byte pages, labelled "High-Adr". Page 3
        // is 0x300 to 0x3FF.
        rom->findChild<QRadioButton*>("RB4")->setChecked(true);
        EXPECT_EQ(rom->findChild<QLabel*>("LAdr")->text().toStdString(), "High-Adr");
        rom->findChild<QSpinBox*>("SE_ADR")->setValue(3);
        rom->findChild<QPushButton*>("Btn_Einlesen")->click();
        dumps.push_back(text->toPlainText().toStdString());
    };
    window->MemoryDumpanzeigen1Click();
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_EQ(dumps[0], "");
    const std::string flash = dumps[1];
    const std::string flashHead = "  \n  Adresse   AVR-Daten\n  \n";
    EXPECT_EQ(flash.substr(0, flashHead.size()), flashHead);
    EXPECT_NE(flash.find("  000000      41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50    "
                         "ABCDEFGHIJKLMNOP\n"),
              std::string::npos);
    EXPECT_NE(flash.find("\n  0000F0      "), std::string::npos);
    // Page 3 of the image to its end at 0x3FF.
    const std::string fileHead = "  \n  Adresse   Intel-HEX Daten der Datei\n  \n";
    EXPECT_EQ(dumps[2].substr(0, fileHead.size()), fileHead);
    EXPECT_NE(dumps[2].find("\n  0003F0      "), std::string::npos);
    // Three heading lines are followed by 16 rows of 16 bytes, and the last row has no newline: 3
    // + 16 - 1 = 18 newlines.
    EXPECT_EQ(std::count(dumps[2].begin(), dumps[2].end(), '\n'), 3 + 16 - 1);

    // The second opening shows the old dump, back in the flash mode.
    onModal = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("RomWin")->toPlainText().toStdString(),
                  dumps[2]);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("RB1")->isChecked());
    };
    window->MemoryDumpanzeigen1Click();
    EXPECT_EQ(opened, (std::vector<std::string>{"ShowRom", "ShowRom"}));
}

// A read from the box takes its time (some 15 seconds for a flash sector):
// meanwhile the viewer shows the new dump's heading, legible, not the old
// dump.
TEST_F(MainWindowTest, DumpViewerShowsTheHeadingAloneWhileTheBoxIsRead) {
    start();
    messages.fileNames = {sample("dump.hex")};
    window->MI_Datei_OeffnenClick();
    // Each case pairs a read mode with the heading that mode's dump starts with.
    const struct {
        const char* radio;
        const char* heading;
    } cases[] = {
        {"RB1", "  Adresse   AVR-Daten"},
        {"RB2", "  Adresse   ZEMBO-RAM Daten"},
        {"RB3", "  Adresse   ZEMBO-Flash Daten"},
    };
    onModal = [&](QDialog& dialog) {
        auto* text = dialog.findChild<QPlainTextEdit*>("RomWin");
        auto* read = dialog.findChild<QPushButton*>("Btn_Einlesen");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.radio);
            // Each round starts from a file dump, so the text box holds something other than the
            // heading about to come.
            dialog.findChild<QRadioButton*>("RB4")->setChecked(true);
            read->click();
            const QString old = text->toPlainText();
            ASSERT_TRUE(old.contains(QStringLiteral("Intel-HEX Daten der Datei")));
            dialog.findChild<QRadioButton*>(c.radio)->setChecked(true);
            // What the text box shows each time the read lets the window
            // paint, while the read is still running; the old dump may stay
            // while the box is identified.
            std::vector<std::string> seen;
            bool greyed = false;
            // The callback runs each time the read lets the window paint; returning true ends the
            // polling once the read button is enabled again.
            duringRun([&] {
                if (read->isEnabled()) {
                    return true;  // the read is over
                }
                const QString shown = text->toPlainText();
                // Only texts that differ from the old dump are kept, and repeats of the last one
                // seen are dropped.
                if (shown != old && (seen.empty() || seen.back() != shown.toStdString())) {
                    seen.push_back(shown.toStdString());
                }
                // The text box must stay enabled during the read, so that the heading remains
                // legible.
                greyed = greyed || !text->isEnabled();
                return false;
            });
            read->click();
            EXPECT_FALSE(greyed);
            // While the read runs, the heading ends without a final newline; the finished dump
            // puts one there before its rows.
            const std::string heading = std::string("  \n") + c.heading + "\n  ";
            EXPECT_EQ(seen, std::vector<std::string>{heading});
            EXPECT_EQ(text->toPlainText().toStdString().substr(0, heading.size() + 1),
                      heading + "\n");
        }
    };
    window->MemoryDumpanzeigen1Click();
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(MainWindowTest, DumpViewerWithoutABoxSaysSo) {
    start();
    // On COM2 no box answers, so the read inside the viewer fails.
    window->choosePort(2);
    onModal = [](QDialog& dialog) { dialog.findChild<QPushButton*>("Btn_Einlesen")->click(); };
    window->MemoryDumpanzeigen1Click();
    EXPECT_EQ(messages.boxes, (std::vector<ScriptedMessages::Box>{
                                  {MessageInterface::Kind::Error, "Programmer nicht erkannt"}}));
}

TEST_F(MainWindowTest, CableHelpTakesTheLanguageAtEveryOpeningAndAboutShowsTheVersion) {
    start();
    std::vector<std::string> seen;
    onModal = [&](QDialog& dialog) {
        seen.push_back(dialog.windowTitle().toStdString());
        if (auto* l = dialog.findChild<QLabel*>("Label3")) {
            seen.push_back(l->text().toStdString());
        }
        if (auto* l = dialog.findChild<QLabel*>("LCrVers")) {
            seen.push_back(l->text().toStdString());
        }
    };
    // The help window takes the language at every opening: English first, then German after the
    // second switch.
    window->DeutschEnglish1Click();
    window->Kabelbelegung1Click();
    window->DeutschEnglish1Click();
    window->Kabelbelegung1Click();
    window->MI_CopyrightClick();
    EXPECT_EQ(seen, (std::vector<std::string>{"Program connector", "Prog.plug", "Kabelbelegegung",
                                              "Prog.Stecker", "Copyright", " 6.13"}));
    EXPECT_EQ(window->HelpProgKabel->size(), QSize(393, 238));
    EXPECT_EQ(window->FCopyRight->size(), QSize(296, 289));
    EXPECT_EQ(window->ShowRom->size(), QSize(950, 600));
}

TEST_F(MainWindowTest, CloseWritesTheSettingsWithoutAQuestion) {
    // A stored speed other than 115200 comes back as 115200.
    std::ofstream(dir / "data" / "DefaultW.dat") << "1\r\n\r\n2\r\n5\r\n0\r\n0\r\n9600\r\n1\r\n";
    start();
    window->DeutschEnglish1Click();
    closeWindow();
    const std::string text = readFile(dir / "data" / "DefaultW.dat");
    // The saved head has the speed back at 115200 and language 2 from the switch.
    const std::string head = "1\r\n\r\n2\r\n5\r\n0\r\n0\r\n115200\r\n2\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(messages.questions.empty());
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(MainWindowTest, SettingsErrorsAreShownAndLoseNothing) {
    // The fourth field "five" is not a number. Loading reports it but keeps the fields read before
    // it, such as port 3.
    std::ofstream(dir / "data" / "DefaultW.dat") << "3\r\n\r\n2\r\nfive\r\n";
    start();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, MessageInterface::Kind::Error);
    EXPECT_NE(messages.boxes[0].text.find("DefaultW.dat"), std::string::npos);
    EXPECT_EQ(session->settings.port, 3);

    // Settings that cannot be written at close (a file-size limit fails the
    // write as a full disk would, for root too): a box, the old file kept.
#ifdef _WIN32
    GTEST_SKIP() << "the file-size limit (RLIMIT_FSIZE) is Linux-only";
#else
    // The file here is 14 bytes, below the 16-byte limit, while the full settings text is longer,
    // so only the new write fails.
    const std::string before = readFile(dir / "data" / "DefaultW.dat");
    {
        // The limit holds only inside the braces, and the window is closed within them.
        zembo::testing::FileSizeLimit limit(16);
        closeWindow();
    }
    ASSERT_EQ(messages.boxes.size(), 2u);
    EXPECT_EQ(messages.boxes[1].kind, MessageInterface::Kind::Error);
    EXPECT_NE(messages.boxes[1].text.find("DefaultW.dat"), std::string::npos);
    // A failed write leaves the earlier file exactly as it was.
    EXPECT_EQ(readFile(dir / "data" / "DefaultW.dat"), before);
#endif
}

TEST_F(MainWindowTest, SecondaryWindowsOpenFromTheirMenusAndActivationFollows) {
    start();
    // The fader desk runs its own loop, which is replaced by one that only records its opening.
    window->F_FaderPult->setModalLoop([this] { opened.push_back("F_FaderPult"); });
    // The activation after each window reloads the current file; a missing
    // one shows that it ran.
    session->job.fileName = (dir / "work" / "gone.hex").string();
    const struct {
        const char* item;
        const char* window;
    } cases[] = {
        {"MI_FaderPult", "F_FaderPult"},
        {"MiAddBootloaderData", "FAddBootDat"},
        {"MHlpSig", "FHlpProgSig"},
    };
    for (const auto& c : cases) {
        opened.clear();
        // "x" is set first, so a status left over from the last round cannot pass the check.
        window->setStatus("x");
        item(c.item)->trigger();
        EXPECT_EQ(opened, std::vector<std::string>{c.window}) << c.item;
        EXPECT_EQ(window->statusText(),
                  "Error :  File not found  : " + (dir / "work" / "gone.hex").string())
            << c.item;
    }
}

TEST_F(MainWindowTest, FaderDeskNeedsTheBoxAndSignatureHelpTakesTheLanguage) {
    start();
    window->F_FaderPult->setModalLoop([this] { opened.push_back("F_FaderPult"); });
    window->choosePort(2);
    // Without a box the fader desk does not open; an error box says why.
    window->MI_FaderPultClick();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(
        messages.boxes,
        (std::vector<ScriptedMessages::Box>{
            {MessageInterface::Kind::Error, "Keine Verbindung zum Zembo --> COM-Port pruefen"}}));

    std::vector<std::string> titles;
    onModal = [&](QDialog& dialog) { titles.push_back(dialog.windowTitle().toStdString()); };
    window->DeutschEnglish1Click();
    window->MHlpSigClick();
    window->DeutschEnglish1Click();
    window->MHlpSigClick();
    EXPECT_EQ(titles, (std::vector<std::string>{"Signature description", "Signatur Beschreibung"}));
}

// Records what had gone to the box when the window first painted.
class FirstPaintProbe : public QObject {
  public:
    FirstPaintProbe(QWidget& window, const sim::InProcessPort& port) : port_(port) {
        // The probe watches the window's events through an event filter.
        window.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Only the first paint is recorded; the optional tells "no paint yet" apart from a paint
        // after 0 bytes.
        if (event->type() == QEvent::Paint && !bytesToBox) {
            bytesToBox = port_.sentBytes().size();
        }
        // Returning false lets the paint go on as usual.
        return false;
    }
    std::optional<std::size_t> bytesToBox;

  private:
    const sim::InProcessPort& port_;
};

// The first activation may wait seconds for a box that does not answer; the
// user sees the window first.
TEST_F(MainWindowTest, TheWindowPaintsBeforeItsFirstActivationTalksToTheBox) {
    // The test then shows and activates the window itself, and the probe is in place before that
    // happens.
    start({}, false);
    const std::size_t before = box->port.sentBytes().size();
    FirstPaintProbe probe(*window, box->port);
    showThenActivate(*window);
    QElapsedTimer waited;
    waited.start();
    // Events are processed in 20 ms slices until the window is ready and has painted, for at most
    // 10 seconds.
    while ((window->statusText() != "Bereit" || !probe.bytesToBox) && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(probe.bytesToBox) << "never painted";
    // The count is unchanged at the first paint, so nothing went to the box before the window
    // painted.
    EXPECT_EQ(*probe.bytesToBox, before);
    // Then the activation ran as always: box found, list read, panel filled.
    EXPECT_EQ(window->statusText(), "Bereit");
    EXPECT_GT(box->port.sentBytes().size(), before);
    EXPECT_EQ(label("LSProgTyp"), "Zembo. / 2 MByte / 16 / Vers.: 30");
    EXPECT_EQ(caption("AVRDatenfrTaste1bertragen"), "P.: 1 --> Frei");
    // Once only: later paints start nothing.
    const std::size_t after = box->port.sentBytes().size();
    // A later repaint must send nothing: the activation that talks to the box runs only once.
    window->repaint();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(box->port.sentBytes().size(), after);
}

TEST(ApplicationSetUp, LeavesTheWindowCaptionsAsTheWindowsSetThem) {
    setUpApplication();
    // A display name of the application's own would be appended to every
    // window caption on the screen. Without one, Qt's display name follows
    // the application's name.
    const QString name = QCoreApplication::applicationName();
    // The application's name is changed briefly and then restored, so tests that run later see the
    // old one.
    QCoreApplication::setApplicationName(QStringLiteral("zembo-probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "zembo-probe");
    QCoreApplication::setApplicationName(name);
}

}  // namespace
}  // namespace zembo::ui

namespace zembo::ui {
namespace {

// The way to try the program: the virtual box in the program, in real time.
TEST(VirtualBoxRun, SaysSoInTheCaptionAndFindsTheBox) {
    const fs::path dir =
        fs::temp_directory_path() / ("zembo-ui-vbox-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        SessionOptions options;
        options.dataDirectory = dir;
        options.programDirectory = dir;
        options.virtualBox = true;
        ProgramSession session(options);
        ScriptedMessages messages;
        TFMain window(session, messages);
        // With the virtual box inside the program, activation finds the box in real time on COM1.
        window.FormActivate();
        EXPECT_EQ(window.windowTitle().toStdString(),
                  "ZEMBO2  /  ZEMBO3   [virtual box - no hardware]");
        EXPECT_EQ(window.statusText(), "Bereit");
        EXPECT_EQ(window.panelLabel("LSProgTyp")->text().toStdString(),
                  "Zembo. / 2 MByte / 16 / Vers.: 30");
        EXPECT_EQ(window.action("SER1")->text().toStdString(), "COM1   (virtual box)");
        // The virtual box run writes no port map into the data directory.
        EXPECT_FALSE(fs::exists(dir / "ComPorts.txt"));
    }
    fs::remove_all(dir);
}

// The machine's own serial ports: the port menu names the device each port
// number opens, as ComPorts.txt maps it.
TEST(PortMenu, ShowsTheDeviceBehindEachPortNumber) {
    const fs::path dir =
        fs::temp_directory_path() / ("zembo-ui-ports-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Only COM2 is mapped in the file; the other port numbers keep the default device for their
    // number.
    std::ofstream(dir / "ComPorts.txt") << "COM2=/dev/zembo-test-port\n";
    {
        SessionOptions options;
        options.dataDirectory = dir;
        options.programDirectory = dir;
        ProgramSession session(options);
        ScriptedMessages messages;
        TFMain window(session, messages);
        EXPECT_EQ(window.action("SER2")->text().toStdString(), "COM2   (/dev/zembo-test-port)");
        EXPECT_EQ(window.action("SER1")->text().toStdString(),
                  "COM1   (" + PortMap::defaultDevice(1) + ")");
        // Port numbers above 9 are named the same way, for example SER10 as COM10.
        EXPECT_EQ(window.action("SER10")->text().toStdString(),
                  "COM10   (" + PortMap::defaultDevice(10) + ")");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zembo::ui
