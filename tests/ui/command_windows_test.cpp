// The virtual box's headers come before any Qt header: Qt defines "slots".
#include "tests/e2e/session.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/processors.h"
#include "formats/rw_files.h"
#include "operations/programming_texts.h"
#include "tests/support/firmware_image.h"
#include "tests/ui/program_window_fixture.h"
#include "tests/ui/sample_image.h"
#include "ui/flash_save_window.h"
#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/prog_avr_window.h"
#include "ui/prog_over_dmx_window.h"
#include "ui/program_session.h"
#include "ui/update_window.h"
#include "ui/verify_read_windows.h"
#include "ui/window_captions.h"

namespace zembo::ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testing::ScriptedMessages;
using Kind = MessageInterface::Kind;

std::string text(const QLabel* l) {
    return l->text().toStdString();
}
// Only an exact red background style counts as a red background.
bool redBackground(const QLabel* l) {
    return l->styleSheet().contains(QStringLiteral("background-color: #FF0000"));
}
bool redText(const QLabel* l) {
    // A red background style also contains "color: #FF0000" as a substring, so it is excluded here
    // to tell red text from a red background.
    return !redBackground(l) && l->styleSheet().contains(QStringLiteral("color: #FF0000"));
}

// Writes `bytes` from address 0 as an Intel HEX file.
void writeHex(const fs::path& file, const Bytes& bytes) {
    // The image is initialized first, so addresses past `bytes` keep whatever initialize() leaves
    // there.
    FileJob s;
    s.job.image.initialize();
    for (std::size_t a = 0; a < bytes.size(); ++a) {
        s.job.image.writeByte(static_cast<int32_t>(a), bytes[a]);
    }
    // An empty string means the save worked; this assertion ends only writeHex, not the calling
    // test.
    ASSERT_EQ(saveImageFile(s.job, s.settings.language, file.string(), 2), "");
}

// The window program against a virtual box on virtual time.
class CommandWindowsTest : public testing::ProgramWindowTest {
  protected:
    CommandWindowsTest() : ProgramWindowTest("zembo-cw-") {}

    void SetUp() override {
        ProgramWindowTest::SetUp();
        messages.saveDialogs = false;
    }

    // Opens a sample image as the current file.
    void openSample(const testing::SampleImage& image = {}) {
        // Always the same path under the fixture's folder, so each call makes that file the
        // current one again.
        const fs::path file = dir / "work" / "pumpe.hex";
        ASSERT_EQ(testing::writeSampleHex(file, image), "");
        window->openImageFile(file.string());
    }

    template <typename W>
    W* child(QWidget* parent, const char* name) {
        W* w = parent->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* item(const std::string& name) const { return window->action(name); }
    // The action names follow one pattern: slot 3 is "AVRDatenfrTaste3bertragen".
    std::string slotCaption(int n) const {
        return item("AVRDatenfrTaste" + std::to_string(n) + "bertragen")->text().toStdString();
    }

    // Both ends are included: from 0 to 63 gives 64 bytes.
    Bytes imageBytes(int32_t from, int32_t to) const {
        Bytes out;
        for (int32_t a = from; a <= to; ++a) {
            out.push_back(static_cast<uint8_t>(session->job.image.byteAt(a)));
        }
        return out;
    }
    Bytes targetFlash(std::size_t from, std::size_t to) const {
        const auto& f = box->model.target().flash();
        // The +1 makes `to` inclusive, matching imageBytes.
        return Bytes(f.begin() + static_cast<std::ptrdiff_t>(from),
                     f.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    }
};

// ---- the programming window ----

TEST_F(CommandWindowsTest, ProgrammingWindowShowsItsCaptionsAndDefaultsAndLeavesTheTargetAlone) {
    // Each language gets its own window and session, which are dropped again at the end of the
    // pass.
    for (const Language language : {Language::German, Language::English}) {
        SCOPED_TRACE(language);
        start();
        session->settings.language = language;
        openSample();
        // Programming enables counted before the window opens, so the later comparison shows that
        // opening the window entered no programming mode.
        const uint64_t resetsBefore = box->model.programmingEnables();
        onModal = [&](QDialog& w) {
            // The caption for "TProgAvr" is the window title; any other control is a button when
            // one has that name, otherwise a label.
            for (const Caption& c : progAvrCaptions()) {
                const std::string& expected = language == Language::English ? c.english : c.german;
                if (c.control == "TProgAvr") {
                    EXPECT_EQ(w.windowTitle().toStdString(), expected);
                } else if (auto* b =
                               w.findChild<QAbstractButton*>(QString::fromStdString(c.control))) {
                    EXPECT_EQ(b->text().toStdString(), expected);
                } else {
                    EXPECT_EQ(text(child<QLabel>(&w, c.control.c_str())), expected);
                }
            }
            const std::vector<std::pair<const char*, bool>> defaults = {{"CBReloadFile", true},
                                                                        {"ChErase", true},
                                                                        {"ChVerify", false},
                                                                        {"ChSetLock", true},
                                                                        {"ChReset", true}};
            for (const auto& [name, checked] : defaults) {
                EXPECT_EQ(child<QCheckBox>(&w, name)->isChecked(), checked) << name;
            }
            // The cancel button only appears during the programming pass, and the window offers no
            // close button in its frame.
            EXPECT_FALSE(child<QPushButton>(&w, "BtnProgCancel")->isVisible());
            EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_EQ(text(child<QLabel>(&w, "LProz")), processorName(kATmega328) + "  (FileInfo)");
            EXPECT_EQ(text(child<QLabel>(&w, "LAnzData")), "1023 Bytes");
            EXPECT_EQ(text(child<QLabel>(&w, "LSDataInfo")), "PUMPE  <Vers.: 2.3 >");
            // Opening the window does not hold a running target in reset to
            // read its signature: that waits for the run.
            const QLabel* target = child<QLabel>(&w, "LTarget");
            EXPECT_EQ(text(target), language == Language::English ? "read when the run starts"
                                                                  : "wird beim Start gelesen");
            EXPECT_FALSE(redText(target));
            EXPECT_EQ(text(child<QLabel>(&w, "LTargetCaption")),
                      language == Language::English ? "Target" : "Ziel-Prozessor");
            // Lets the virtual box act on everything up to the current virtual time before its
            // state is checked.
            box->model.runUntil(box->clock->now());
            EXPECT_EQ(box->model.programmingEnables(), resetsBefore);
            EXPECT_FALSE(box->model.targetInProgrammingMode());
            // The run reads it: the virtual box carries an ATmega328, the
            // job's processor.
            child<QPushButton>(&w, "BtnProgAvr")->click();
            EXPECT_EQ(text(target), processorName(kATmega328));
            EXPECT_FALSE(redText(target));
        };
        item("Programmieren2")->trigger();
        EXPECT_EQ(opened, std::vector<std::string>{"ProgAvr"});
        window.reset();
        session.reset();
        opened.clear();
    }
}

TEST_F(CommandWindowsTest, ATargetOfAnotherProcessorIsShownRed) {
    // The virtual box carries an ATmega8 while the sample names the default processor.
    sim::BoxConfig config;
    config.processor = kATmega8;
    start(config);
    openSample();
    onModal = [&](QDialog& w) {
        // With the reload off, the job keeps the file's processor, so the line compares against
        // that one.
        child<QCheckBox>(&w, "CBReloadFile")->setChecked(false);
        child<QPushButton>(&w, "BtnProgAvr")->click();
        const QLabel* target = child<QLabel>(&w, "LTarget");
        EXPECT_EQ(text(target), processorName(kATmega8));
        EXPECT_TRUE(redText(target));
    };
    item("Programmieren2")->trigger();
    ASSERT_EQ(opened.size(), 1u);
}

// The reload at the start of a run may take another processor from the
// file; the target line then compares the target with that one.
TEST_F(CommandWindowsTest, AReloadThatChangesTheProcessorRecomputesTheTargetLine) {
    const struct {
        const char* name;
        int32_t target;  // on the connector
        int32_t before;  // named by the file when the window opens
        int32_t after;   // named by the file on disk at the run
    } cases[] = {
        {"turns red", kATmega328, kATmega328, kATmega8},
        {"turns black", kATmega8, kATmega328, kATmega8},
    };
    // The box, window and session are rebuilt for every case and reset at its end, and the message
    // boxes cleared, so cases do not see each other's state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BoxConfig config;
        config.processor = c.target;
        start(config);
        testing::SampleImage image;
        image.processor = c.before;
        openSample(image);
        const QLabel* target = nullptr;
        onModal = [&](QDialog& w) {
            target = child<QLabel>(&w, "LTarget");
            image.processor = c.after;
            // The file on disk changes while the window is open, so only the reload at the run's
            // start can bring in the new processor.
            ASSERT_EQ(testing::writeSampleHex(session->job.fileName, image), "");
            child<QPushButton>(&w, "BtnProgAvr")->click();
            EXPECT_EQ(session->job.processor, c.after);
            EXPECT_EQ(text(child<QLabel>(&w, "LProz")), processorName(c.after) + "  (FileInfo)");
            EXPECT_EQ(text(target), processorName(c.target));
            EXPECT_EQ(redText(target), c.target != c.after);
        };
        item("Programmieren2")->trigger();
        EXPECT_EQ(opened, std::vector<std::string>{"ProgAvr"});
        window.reset();
        session.reset();
        opened.clear();
        messages.boxes.clear();
    }
}

TEST_F(CommandWindowsTest, AProgrammingRunWithEveryOptionWritesLocksAndReleasesTheTarget) {
    start();
    openSample();
    std::vector<int> barPositions;
    bool checkedWhileRunning = false;
    onModal = [&](QDialog& w) {
        child<QCheckBox>(&w, "ChVerify")->setChecked(true);
        // The callback runs repeatedly while the run lets the window work; returning false keeps
        // it coming, true stops it.
        duringRun([&] {
            barPositions.push_back(child<QProgressBar>(&w, "ProgBar")->value());
            if (!child<QPushButton>(&w, "BtnProgCancel")->isVisible()) {
                return false;  // not in the programming pass yet
            }
            checkedWhileRunning = true;
            // During the run every control but cancel is disabled, along with the main window's
            // menu bar.
            for (const char* name : {"BtnProgAvr", "BtnRes", "BtnResetOn", "BtnBeenden"}) {
                EXPECT_FALSE(child<QPushButton>(&w, name)->isEnabled()) << name;
            }
            EXPECT_FALSE(child<QCheckBox>(&w, "ChErase")->isEnabled());
            EXPECT_TRUE(child<QPushButton>(&w, "BtnProgCancel")->isEnabled());
            EXPECT_FALSE(window->menuBar()->isEnabled());
            // Neither the window nor the program closes in the middle.
            EXPECT_FALSE(w.close());
            EXPECT_TRUE(w.isVisible());
            EXPECT_FALSE(window->close());
            return false;  // keep watching the bar until the run ends
        });
        child<QPushButton>(&w, "BtnProgAvr")->click();
        const QLabel* info = child<QLabel>(&w, "LInfo");
        EXPECT_EQ(text(info), "Programmieren ohne Fehler beendet !!!");
        EXPECT_FALSE(redText(info) || redBackground(info));
        for (const char* name : {"BtnProgAvr", "BtnRes", "BtnResetOn", "BtnBeenden"}) {
            EXPECT_TRUE(child<QPushButton>(&w, name)->isEnabled()) << name;
        }
        EXPECT_FALSE(child<QPushButton>(&w, "BtnProgCancel")->isVisible());
        EXPECT_TRUE(window->menuBar()->isEnabled());
        box->model.runUntil(box->clock->now());
        EXPECT_FALSE(box->model.targetInProgrammingMode()) << "reset released";
        EXPECT_TRUE(w.close());
    };
    item("Programmieren2")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(checkedWhileRunning);
    // The bar moved while the run let the window work.
    std::vector<int> distinct = barPositions;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GT(distinct.size(), 3u);
    EXPECT_TRUE(messages.boxes.empty());

    // endAddress is the image's last used address, so the comparison covers the whole image.
    const int32_t last = session->job.image.endAddress;
    EXPECT_EQ(targetFlash(0, static_cast<std::size_t>(last)), imageBytes(0, last));
    EXPECT_NE(box->model.target().lock, 0xFF) << "lock bits set";
    // Back in the main window, its activation found the box again and holds
    // the target in programming mode, as every activation does.
    box->model.runUntil(box->clock->now());
    EXPECT_TRUE(box->model.targetInProgrammingMode());
    // The job was recorded for the file when the window closed.
    FileJob remembered;
    // A fresh job carrying only the file name; loadProcessorForFile fills in the processor
    // recorded for that file and returns an empty string on success.
    remembered.job.fileName = session->job.fileName;
    ASSERT_EQ(session->files.loadProcessorForFile(remembered.job), "");
    EXPECT_EQ(remembered.job.processor, kATmega328);
}

TEST_F(CommandWindowsTest, AFailedVerifyEndsRedWithoutLockBits) {
    start();
    openSample();
    // Without the erase, bits already cleared in the target stay cleared.
    std::fill(box->model.target().flash().begin(), box->model.target().flash().end(), 0x00);
    onModal = [&](QDialog& w) {
        // The erase is turned off so the zeros remain, and verify on so the failure is found.
        child<QCheckBox>(&w, "ChErase")->setChecked(false);
        child<QCheckBox>(&w, "ChVerify")->setChecked(true);
        child<QPushButton>(&w, "BtnProgAvr")->click();
        const QLabel* info = child<QLabel>(&w, "LInfo");
        EXPECT_EQ(text(info), "Fehler beim Programmieren / Progr. abgebrochen !!!");
        EXPECT_TRUE(redText(info));
        EXPECT_TRUE(child<QPushButton>(&w, "BtnProgAvr")->isEnabled());
    };
    item("Programmieren2")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    // A failed run sets no lock bits and, with the erase off, never erased the target.
    EXPECT_EQ(box->model.target().lock, 0xFF);
    EXPECT_EQ(box->model.target().eraseCount, 0u);
}

TEST_F(CommandWindowsTest, ACancelledRunLeavesTheBoxReadyForTheNext) {
    start();
    openSample();
    onModal = [&](QDialog& w) {
        auto* cancel = child<QPushButton>(&w, "BtnProgCancel");
        // Clicks cancel as soon as the programming pass shows it, then returns true so the click
        // happens only once.
        duringRun([&w, cancel] {
            if (!cancel->isVisible()) {
                return false;
            }
            cancel->click();
            return true;
        });
        child<QPushButton>(&w, "BtnProgAvr")->click();
        const QLabel* info = child<QLabel>(&w, "LInfo");
        EXPECT_EQ(text(info), "Fehler beim Programmieren / Progr. abgebrochen !!!");
        EXPECT_TRUE(redText(info));
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_EQ(box->model.target().lock, 0xFF);

        // The same window programs the target on the next start.
        child<QPushButton>(&w, "BtnProgAvr")->click();
        EXPECT_EQ(text(info), "Programmieren ohne Fehler beendet !!!");
        EXPECT_FALSE(redText(info));
    };
    item("Programmieren2")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    const int32_t last = session->job.image.endAddress;
    EXPECT_EQ(targetFlash(0, static_cast<std::size_t>(last)), imageBytes(0, last));
}

TEST_F(CommandWindowsTest, AfterTheProgrammingAndDmxWindowsTheMainWindowIsPutRight) {
    start();
    // Switches the program to English, so the German captions applied inside the dialog can only
    // turn back to English by the main window putting itself right.
    window->DeutschEnglish1Click();
    openSample();
    // The same check runs after the programming window and after the DMX window.
    for (const char* command : {"Programmieren2", "ProgOverDMX"}) {
        SCOPED_TRACE(command);
        opened.clear();
        onModal = [&](QDialog&) {
            // A change to the image while the window is open...
            session->job.image.writeByte(0x5000, 1);
            // ...and captions the language switch would give.
            window->applyLanguage(Language::German);
        };
        item(command)->trigger();
        ASSERT_EQ(opened.size(), 1u);
        // The language again, then the activation: the file reloaded from
        // disk.
        EXPECT_EQ(item("Programmieren2")->text().toStdString(), "Program");
        // The byte written at 0x5000 would change the size shown; "1023 Bytes" shows the image
        // came back from the file.
        EXPECT_EQ(window->panelLabel("MemSize")->text().toStdString(), "1023 Bytes");
    }
}

// ---- compare, read-back, erase, lock ----

struct CompareCase {
    const char* name;
    Language language;
    bool differ;
    const char* result;
};

// Runs once for each CompareCase given at the instantiation below.
class CompareWindow : public CommandWindowsTest,
                      public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareWindow, TellsWhetherTheTargetHoldsTheImage) {
    const CompareCase& c = GetParam();
    start();
    session->settings.language = c.language;
    openSample();
    const int32_t last = session->job.image.endAddress;
    auto& flash = box->model.target().flash();
    // The target is made to hold the image, byte for byte up to its last address.
    for (int32_t a = 0; a <= last; ++a) {
        flash[static_cast<std::size_t>(a)] = static_cast<uint8_t>(session->job.image.byteAt(a));
    }
    if (c.differ) {
        // Flipping the lowest bit of the last byte makes exactly one difference.
        flash[static_cast<std::size_t>(last)] ^= 1;
    }
    onModal = [&](QDialog& w) {
        // The title is expected in German for the English case too.
        EXPECT_EQ(w.windowTitle().toStdString(), "AVR mit Puffer vergleichen");
        const QLabel* info = child<QLabel>(&w, "LInfo");
        EXPECT_EQ(text(info), c.language == Language::English
                                  ? "AVR not checked --> click check"
                                  : "AVR noch nicht geprueft --> Pruefen anklicken");
        auto* start = child<QPushButton>(&w, "StartVerify");
        EXPECT_EQ(start->text().toStdString(),
                  c.language == Language::English ? "Check" : "Pruefen");
        bool seen = false;
        // Returns true on its first call, so the state during the run is checked once.
        duringRun([&] {
            seen = true;
            EXPECT_FALSE(start->isEnabled());
            EXPECT_FALSE(child<QPushButton>(&w, "BtnOK")->isEnabled());
            EXPECT_FALSE(w.close());
            return true;
        });
        start->click();
        EXPECT_TRUE(seen);
        EXPECT_EQ(text(info), c.result);
        // Only a difference turns the info label's background red.
        EXPECT_EQ(redBackground(info), c.differ);
        EXPECT_TRUE(child<QPushButton>(&w, "BtnOK")->isEnabled());
    };
    item("Prfen1")->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{"VerifyAvr"});
    EXPECT_TRUE(messages.boxes.empty());
}

// The lambda names each instance after its case, so failures read as
// Cases/CompareWindow.TellsWhetherTheTargetHoldsTheImage/Equal and so on.
INSTANTIATE_TEST_SUITE_P(Cases, CompareWindow,
                         ::testing::Values(CompareCase{"Equal", Language::German, false,
                                                       "Daten stimmen mit Puffer ueberein !!!"},
                                           CompareCase{
                                               "Different", Language::German, true,
                                               "Fehler beim Vergleich !!! (Lock-Bits ?!?!)"},
                                           CompareCase{"DifferentEnglish", Language::English, true,
                                                       "Compare error !!! (Lock-Bits ?!?!)"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CommandWindowsTest, ReadBackFillsTheImageWithTheTarget) {
    start();
    // The job names the processor on the connector; no file is current.
    session->job.processor = kATmega328;
    auto& flash = box->model.target().flash();
    for (std::size_t a = 0; a < flash.size(); ++a) {
        // A pattern that changes from byte to byte, truncated to eight bits: address 51 gives 256,
        // stored as 0.
        flash[a] = static_cast<uint8_t>(a * 5 + 1);
    }
    // Copied before the run, so the expectation is what the target held when it was read.
    const Bytes expected(flash.begin(), flash.end());
    onModal = [&](QDialog& w) {
        EXPECT_EQ(w.windowTitle().toStdString(), "AVR  zuruecklesen");
        const QLabel* info = child<QLabel>(&w, "LInfo");
        EXPECT_EQ(text(info), "Noch nicht eingelesen !!");
        child<QPushButton>(&w, "StartVerify")->click();
        EXPECT_EQ(text(info), "Alle Daten in Puffer eingelesen !!!");
        // The bar is expected close to its end once the read-back is done.
        EXPECT_GT(child<QProgressBar>(&w, "VerifyBar")->value(), 90);
    };
    item("Einlesen1")->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{"FReadAvr"});
    // No current file: the activation leaves the read-back image alone.
    const Bytes read = imageBytes(0, static_cast<int32_t>(expected.size()) - 1);
    // Reports the first address where image and target differ, not only that they do.
    const auto diff = std::mismatch(read.begin(), read.end(), expected.begin());
    EXPECT_EQ(diff.first, read.end()) << "first difference at " << (diff.first - read.begin());
    // The size shown matches endAddress after the read-back.
    EXPECT_EQ(window->panelLabel("MemSize")->text().toStdString(),
              std::to_string(session->job.image.endAddress) + " Bytes");
}

// In English the read-back window speaks English throughout; shown again it
// keeps the last result until the next read-back.
TEST_F(CommandWindowsTest, ReadBackWindowSpeaksTheProgramsLanguage) {
    start();
    session->job.processor = kATmega328;
    session->settings.language = Language::English;
    std::vector<std::string> shown;
    onModal = [&](QDialog& w) {
        const QLabel* info = child<QLabel>(&w, "LInfo");
        shown.push_back(w.windowTitle().toStdString() + " | " + text(info) + " | " +
                        child<QPushButton>(&w, "StartVerify")->text().toStdString());
        // Starts a read-back only on the first showing; the second showing must still show that
        // result.
        if (shown.size() == 1) {
            child<QPushButton>(&w, "StartVerify")->click();
            EXPECT_EQ(text(info), "All data read into the buffer !!!");
        }
    };
    item("Einlesen1")->trigger();
    item("Einlesen1")->trigger();
    // Both showings are English apart from the result line, which the read-back changes.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Read back AVR | Not read yet !! | Read",
                         "Read back AVR | All data read into the buffer !!! | Read"}));
}

struct EraseCase {
    const char* name;
    bool answer;
};

class EraseCommand : public CommandWindowsTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseCommand, ErasesOnlyWhenConfirmed) {
    start();
    // Fills the first 64 target bytes with 0x12, so an erase shows as all 0xFF.
    std::fill_n(box->model.target().flash().begin(), 64, 0x12);
    // The scripted answer to the one question the erase asks.
    messages.answers = {GetParam().answer};
    item("Prozessorlschen1")->trigger();
    EXPECT_EQ(messages.questions,
              std::vector<std::string>{"Soll der Prozessor wirklich geloescht werden !?!"});
    // Erasing is for good: the question carries the warning icon.
    EXPECT_EQ(messages.questionKinds,
              std::vector<MessageInterface::Question>{MessageInterface::Question::Warning});
    if (GetParam().answer) {
        EXPECT_EQ(messages.boxes, (std::vector<ScriptedMessages::Box>{
                                      {Kind::Information, "AVR-Prozessor ist geloescht !!!"}}));
        // The erased bytes read 0xFF, while a No leaves the 0x12 fill as it was.
        EXPECT_EQ(targetFlash(0, 63), Bytes(64, 0xFF));
    } else {
        EXPECT_TRUE(messages.boxes.empty());
        EXPECT_EQ(targetFlash(0, 63), Bytes(64, 0x12));
    }
    // The menu bar is usable again whichever answer was given.
    EXPECT_TRUE(window->menuBar()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Answers, EraseCommand,
                         ::testing::Values(EraseCase{"Yes", true}, EraseCase{"No", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The question box speaks the program's language on its buttons, whatever
// the system's, and shows the icon the question asks for.
TEST(QuestionBox, ButtonsInTheProgramsLanguageAndTheQuestionsIcon) {
    const struct {
        Language language;
        MessageInterface::Question question;
        const char* yes;
        const char* no;
        QMessageBox::Icon icon;
    } cases[] = {
        {Language::German, MessageInterface::Question::Plain, "Ja", "Nein",
         QMessageBox::Information},
        {Language::English, MessageInterface::Question::Warning, "Yes", "No", QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        // Built without a parent and only inspected, never shown.
        const auto box = questionBox(nullptr, "?", c.question, c.language);
        EXPECT_EQ(box->button(QMessageBox::Yes)->text().toStdString(), c.yes);
        EXPECT_EQ(box->button(QMessageBox::No)->text().toStdString(), c.no);
        EXPECT_EQ(box->icon(), c.icon);
    }
}

TEST_F(CommandWindowsTest, LockSetsTheLockBitsWithoutAsking) {
    start();
    openSample();
    item("LockBitssetzten1")->trigger();
    // Setting the lock bits asks nothing and reports once.
    EXPECT_TRUE(messages.questions.empty());
    EXPECT_EQ(messages.boxes,
              (std::vector<ScriptedMessages::Box>{
                  {Kind::Information, "Lock-Bits des AVR-Prozessors wurden gesetzt !!!"}}));
    EXPECT_EQ(box->model.target().lock, 0xE0);
}

// ---- key slots ----

TEST_F(CommandWindowsTest, StoringInASlotShowsProgressAndTheNewCaption) {
    start();
    openSample();
    bool seen = false;
    // Watches the slot transfer window while it is shown and checks it once, on the first call
    // that finds it visible.
    duringRun([&] {
        TFFlashSave* w = window->FFlashSave;
        if (!w->isVisible()) {
            return false;
        }
        seen = true;
        EXPECT_EQ(w->windowTitle().toStdString(), "Daten zum Programmer senden");
        // The label text is UTF-8, split into two literals so the hex escape does not swallow the
        // "b" that follows, which is a hex digit.
        EXPECT_EQ(text(child<QLabel>(w, "LDiP")),
                  "Daten in Programmer \xC3\xBC"
                  "bertragen");
        EXPECT_TRUE(child<QPushButton>(w, "BtnAbbrechen")->isEnabled());
        EXPECT_FALSE(window->menuBar()->isEnabled());
        EXPECT_FALSE(w->close());
        return true;
    });
    item("AVRDatenfrTaste3bertragen")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(window->FFlashSave->isVisible());
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_EQ(messages.boxes,
              (std::vector<ScriptedMessages::Box>{{Kind::Information, "Programmer ist bereit"}}));
    EXPECT_EQ(window->statusText(), "Daten erfolgreich in Programmer uebertragen");
    const std::string caption = slotCaption(3);
    // rfind from position 0 tests only whether the caption starts with this text; the rest of the
    // caption is not checked.
    EXPECT_EQ(caption.rfind("P.: 3 --> PUMPE", 0), 0u) << caption;
    // A slot that was not stored to stays free.
    EXPECT_EQ(slotCaption(2), "P.: 2 --> Frei");
}

// After a language switch the slot items read "Prog.-Daten in Pos. N
// speichern" while the records still hold the list's captions; every read
// of the list gives the items its captions again, also when the box's list
// is the same as before.
TEST_F(CommandWindowsTest, EveryReadOfTheSlotListGivesTheItemsItsCaptions) {
    start();
    openSample();
    const std::string pumpe = "P.: 3 --> PUMPE / Vers.: 2";
    const struct {
        const char* name;
        std::function<void()> command;
        const char* slot3;
    } cases[] = {
        {"slot count kept at 16 (the list stays empty)",
         [this] {
             messages.answers = {true};
             item("MI_PgFileAnz16")->trigger();
         },
         "P.: 3 --> Frei"},
        {"store in slot 3", [this] { item("AVRDatenfrTaste3bertragen")->trigger(); },
         pumpe.c_str()},
        {"the same image again (the same list)",
         [this] { item("AVRDatenfrTaste3bertragen")->trigger(); }, pumpe.c_str()},
        {"connection check", [this] { item("Verbindungprfen1")->trigger(); }, pumpe.c_str()},
        {"list load", [this] { item("Mi_LoadFileList")->trigger(); }, pumpe.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two switches bring the language back to German while giving the slot items their
        // "speichern" captions, which the assertion confirms before each command.
        window->DeutschEnglish1Click();
        window->DeutschEnglish1Click();
        ASSERT_EQ(slotCaption(3), "Prog.-Daten in Pos. 3 speichern");
        c.command();
        EXPECT_EQ(slotCaption(1), "P.: 1 --> Frei");
        EXPECT_EQ(slotCaption(3), c.slot3);
        EXPECT_EQ(slotCaption(16), "P.: 16 --> Frei");
    }
}

// A title or a file name with "&" shows it as it is, not as the mark of a
// shortcut letter.
TEST_F(CommandWindowsTest, AnAmpersandInASlotNameOrAQuickListPathShowsAsItIs) {
    start();
    testing::SampleImage image;
    image.title = "R&D";
    // The folder name also holds "&", so the quick-list item shows the whole path unchanged.
    const fs::path folder = dir / "work" / "Tom & Jerry";
    fs::create_directories(folder);
    const fs::path file = folder / "a&b.hex";
    ASSERT_EQ(testing::writeSampleHex(file, image), "");
    window->openImageFile(file.string());
    // Storing the file also puts it at the head of the quick list.
    item("AVRDatenfrTaste2bertragen")->trigger();
    // A menu shows an item's text as iconText() gives it: without the
    // shortcut marks.
    EXPECT_EQ(item("AVRDatenfrTaste2bertragen")->iconText().toStdString(),
              "P.: 2 --> R&D / Vers.: 2");
    // The store put the file at the head of the quick list.
    ASSERT_EQ(session->settings.quickList[1].fileName, file.string());
    EXPECT_EQ(item("FileName1")->iconText().toStdString(), file.string());
    // Triggering the quick-list item opens that file as the current one.
    item("FileName1")->trigger();
    EXPECT_EQ(session->job.fileName, file.string());
}

TEST_F(CommandWindowsTest, ACancelledSlotTransferIsReportedAndTheListStays) {
    start();
    openSample();
    const std::string before = slotCaption(2);
    duringRun([&] {
        auto* bar = child<QProgressBar>(window->FFlashSave, "SendBar");
        // Waits until the bar has reached 2 before cancelling.
        if (!window->FFlashSave->isVisible() || bar->value() < 2) {
            return false;  // not in the image phase yet
        }
        child<QPushButton>(window->FFlashSave, "BtnAbbrechen")->click();
        return true;
    });
    item("AVRDatenfrTaste2bertragen")->trigger();
    EXPECT_FALSE(window->FFlashSave->isVisible());
    EXPECT_EQ(messages.boxes,
              (std::vector<ScriptedMessages::Box>{{Kind::Error, "Fehler bei Datenuebertragung"}}));
    EXPECT_EQ(window->statusText(), "Fehler bei Datenuebertragung");
    // A cancelled transfer leaves the slot's caption as it was before.
    EXPECT_EQ(slotCaption(2), before);
    EXPECT_TRUE(window->menuBar()->isEnabled());
}

TEST_F(CommandWindowsTest, EraseAllEmptiesEverySlot) {
    start();
    openSample();
    // Slot 1 is filled first so the erase has something to empty; the boxes that store showed are
    // cleared.
    item("AVRDatenfrTaste1bertragen")->trigger();
    ASSERT_EQ(slotCaption(1).rfind("P.: 1 --> PUMPE", 0), 0u);
    messages.boxes.clear();

    bool seen = false;
    duringRun([&] {
        if (!window->FFlashSave->isVisible()) {
            return false;
        }
        seen = true;
        // During the erase the transfer window's label shows the erase.
        EXPECT_EQ(text(child<QLabel>(window->FFlashSave, "LDiP")), "Zembo-Speicher loeschen");
        return true;
    });
    messages.answers = {true};
    item("MI_DelProgFlash")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(messages.questions, std::vector<std::string>{"Sind Sie sicher ?"});
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_FALSE(window->FFlashSave->isVisible());
    // The box is empty; the menu shows that after the next list load.
    EXPECT_EQ(std::count(box->model.dataFlash().begin(), box->model.dataFlash().end(), 0xFF),
              static_cast<std::ptrdiff_t>(box->model.dataFlash().size()));
    item("Mi_LoadFileList")->trigger();
    EXPECT_EQ(slotCaption(1), "P.: 1 --> Frei");
}

TEST_F(CommandWindowsTest, TheSlotCountHidesAndShowsItemsFiveToSixteen) {
    start();
    const struct {
        const char* item;
        // 4 first, then 16, so both hiding and showing again are exercised.
        int count;
    } steps[] = {{"MI_PgFileAnz4", 4}, {"MI_PgFileAnz16", 16}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        messages.boxes.clear();
        messages.questions.clear();
        // Each change asks once and is answered Yes.
        messages.answers = {true};
        item(step.item)->trigger();
        EXPECT_EQ(messages.questions,
                  std::vector<std::string>{"Sind Sie sicher ?   Der Speicher wird geloescht !!!"});
        EXPECT_EQ(
            messages.boxes,
            (std::vector<ScriptedMessages::Box>{{Kind::Information, "Programmer ist bereit"}}));
        EXPECT_EQ(box->model.slotCount(), step.count);
        for (int n = 1; n <= 16; ++n) {
            // Items 1 to 4 are always visible; 5 to 16 only with 16 slots.
            EXPECT_EQ(item("AVRDatenfrTaste" + std::to_string(n) + "bertragen")->isVisible(),
                      n <= 4 || step.count == 16)
                << n;
        }
        // Changing the count empties the box, so slot 1 is free after it.
        EXPECT_EQ(slotCaption(1), "P.: 1 --> Frei");
    }
    // Answered No: nothing changes.
    messages.answers = {false};
    // The last step left 16 slots; answering No keeps that count.
    item("MI_PgFileAnz4")->trigger();
    EXPECT_EQ(box->model.slotCount(), 16);
}

// ---- firmware update ----

struct UpdateCase {
    const char* name;
    std::optional<std::string> file;  // nothing: the dialog is cancelled
    int versionAfter;
    std::vector<ScriptedMessages::Box> boxes;
};

class UpdateCommand : public CommandWindowsTest,
                      public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCommand, RestartsTheBoxWithWhatWasChosen) {
    const UpdateCase& c = GetParam();
    start();
    if (c.file) {
        // The firmware file is written under the name the case gives; the scripted file dialog
        // returns it, or nothing for a cancelled dialog.
        writeHex(dir / "work" / *c.file, zembo::testing::firmwareImage(1001, 31));
        messages.fileNames = {(dir / "work" / *c.file).string()};
    } else {
        messages.fileNames = {std::nullopt};
    }
    bool seen = false;
    duringRun([&] {
        TFD2PrgUpdate* w = window->FD2PrgUpdate;
        if (!w->isVisible()) {
            return false;
        }
        seen = true;
        EXPECT_EQ(w->windowTitle().toStdString(), "Zembo  UpDate - Info");
        EXPECT_FALSE(text(child<QLabel>(w, "L_Info")).empty());
        EXPECT_FALSE(window->menuBar()->isEnabled());
        EXPECT_FALSE(w->close());
        return true;
    });
    item("MI_Zembo2Update")->trigger();
    // The update window is only shown when an update actually runs, which is the case that ends at
    // version 31.
    EXPECT_EQ(seen, c.versionAfter == 31);
    EXPECT_FALSE(window->FD2PrgUpdate->isVisible());
    EXPECT_EQ(messages.boxes, c.boxes);
    EXPECT_EQ(box->model.firmwareVersion(), c.versionAfter);
    // In every case the box ends outside its bootloader and restarted, and the status line reports
    // the restart.
    EXPECT_FALSE(box->model.inBootloader());
    EXPECT_EQ(window->statusText(), "ZEMBO neu gestartet !!!");
    EXPECT_TRUE(window->menuBar()->isEnabled());
    // After the command, the job has no current file.
    EXPECT_EQ(session->job.fileName, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, UpdateCommand,
    ::testing::Values(UpdateCase{"GoodFile", "ZEMBO3_V31.hex", 31, {}},
                      UpdateCase{"WronglyNamed",
                                 "FIRMWARE_V31.hex",
                                 30,
                                 {{Kind::Error, "Nur ZEMBO2 oder ZEMBO3 - Datei erlaubt !!!"}}},
                      UpdateCase{"DialogCancelled", std::nullopt, 30, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- programming over DMX ----

constexpr int kDeviceType = 7;

// An application for the fixtures: reset vector and a signature block
// naming their device type, version 2 and the ATmega8.
Bytes fixtureImage() {
    Bytes image = e2e::makeImage(700, 78);
    image[0] = 0x0C;
    image[1] = 0x95;
    e2e::putBlock(image, 0x48, e2e::staticBlock(kDeviceType, kATmega8, 2, 0xE4, 0xD9, 0xFF, "FX"));
    return image;
}

struct DmxCase {
    const char* name;
    bool cancel;
    const char* info;
};

class DmxWindow : public CommandWindowsTest, public ::testing::WithParamInterface<DmxCase> {};

TEST_P(DmxWindow, ProgramsTheFixturesOfTheImagesType) {
    const DmxCase& c = GetParam();
    sim::BoxConfig config;
    // Two virtual fixtures, both ATmega8, behind the box.
    config.fixtures = 2;
    config.fixtureType = kDeviceType;
    config.fixtureProcessor = kATmega8;
    start(config);
    const Bytes image = fixtureImage();
    const fs::path file = dir / "work" / "fixture.hex";
    writeHex(file, image);
    window->openImageFile(file.string());
    // Opening the file takes the job's processor from the image's signature block.
    ASSERT_EQ(session->job.processor, kATmega8);
    onModal = [&](QDialog& w) {
        EXPECT_EQ(w.windowTitle().toStdString(), "Ger\xC3\xA4t ueber RS485 (DMX) programmieren");
        EXPECT_EQ(text(child<QLabel>(&w, "LVersNr")), "2");
        EXPECT_EQ(text(child<QLabel>(&w, "LProgDat")), "699 Bytes");
        auto* start = child<QPushButton>(&w, "BtnProgOvDmx");
        auto* cancel = child<QPushButton>(&w, "BtnCancelProgOvDmx");
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(cancel->isEnabled());
        bool seen = false;
        // Checks the controls once the cancel button is enabled, which happens only while the run
        // is going, and clicks it there for the cancelled case.
        duringRun([&] {
            if (!cancel->isEnabled()) {
                return false;
            }
            seen = true;
            EXPECT_FALSE(start->isEnabled());
            EXPECT_FALSE(child<QPushButton>(&w, "BtnBeenden")->isEnabled());
            EXPECT_FALSE(w.close());
            if (c.cancel) {
                cancel->click();
            }
            return true;
        });
        child<QCheckBox>(&w, "CB_VProg")->setChecked(true);
        start->click();
        EXPECT_TRUE(seen);
        EXPECT_EQ(text(child<QLabel>(&w, "LInfo")), c.info);
        // After the run, whether whole or cancelled, start and close are usable again and cancel
        // is not.
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_TRUE(child<QPushButton>(&w, "BtnBeenden")->isEnabled());
    };
    item("ProgOverDMX")->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{"FProgOverDMX"});
    EXPECT_TRUE(messages.boxes.empty());
    for (const sim::Fixture& f : box->model.fixtures()) {
        // Only the first image.size() bytes of each fixture's flash are compared; they match the
        // image only when the run was not cancelled.
        const Bytes held(f.flash().begin(), f.flash().begin() + image.size());
        EXPECT_EQ(held == image, !c.cancel);
        // Each fixture has left its bootloader after the run, whether it was whole or cancelled.
        EXPECT_FALSE(f.inBootloader()) << "released after the run";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DmxWindow,
                         ::testing::Values(DmxCase{"Whole", false, "Main-CPU starten..."},
                                           DmxCase{"Cancelled", true,
                                                   "Programmierung abgebrochen !"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zembo::ui
