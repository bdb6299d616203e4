// The production window against the virtual box in this process, whose
// targets come and go like units on a line: units pass and fail, the
// counters and the record table follow, Stop and closing end the run after
// the unit in hand, and a job or database that cannot be used is refused
// before the box is touched.

#include "tests/ui/program_window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "station/database.h"
#include "station/sha256.h"
#include "tests/ui/sample_image.h"
#include "ui/production_window.h"

namespace zembo::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Drives the production dialog, opened from the main window's menu, against an in-process virtual
// box whose target is replaced after each unit. Tests script the operator through ScriptedMessages
// and act on the dialog inside the fixture's modal runner via withWindow. While a run is going,
// duringRun polls the dialog with a step that is reposted on a queued connection until it returns
// true, usually after pressing Stop or closing. Once the dialog is hidden, the tests read the
// SQLite database and the flash of each departed target. child returns a named widget and records
// a failure when it is absent.
template <typename W>
W* child(QWidget& parent, const char* name) {
    auto* w = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Label text as std::string, for gmock matchers and plain comparisons.
std::string text(QLabel* label) {
    return label->text().toStdString();
}

class ProductionWindowTest : public testing::ProgramWindowTest {
  protected:
    // The prefix keeps this fixture's temporary folders apart from those of other window tests.
    ProductionWindowTest() : ProgramWindowTest("zembo-production-") {}

    // A job for the ATmega328 on the box: the sample image, a serial from
    // 1000 at the end of the flash.
    fs::path writeJob() {
        // writeSampleHex returns an empty string on success.
        const fs::path hex = dir / "work" / "app.hex";
        EXPECT_EQ(zembo::ui::testing::writeSampleHex(hex), "");
        // The sha256 is the image's real hash, so the job matches until the image changes; the
        // serial starts at 1000 and is written as four little-endian bytes at flash 0x7FF0.
        std::ofstream(dir / "work" / "job.json")
            << R"({"image": "app.hex", "sha256": ")" << station::sha256OfFile(hex).value()
            << R"(", "processor": "ATmega328",)"
            << R"( "serial": {"first": 1000, "at": "flash:0x7FF0", "form": "u32le"}})";
        return dir / "work" / "job.json";
    }

    // The program against a box whose target is taken away after each
    // unit and replaced by a fresh one.
    void startLine(std::vector<sim::Fault> faults = {}) {
        sim::BoxConfig config;
        // Each unit's target leaves once it is done, and a fresh one arrives after a 1000 ms gap
        // in the box's virtual time.
        config.swapTargets = true;
        config.swapGapMs = 1000;
        config.faults = std::move(faults);
        start(config);
    }

    // Opens the window from the menu and runs `drive` on it while shown.
    void withWindow(const std::function<void(TFProduction&)>& drive) {
        // onModal runs while the modal runner shows the dialog; the cast makes sure the dialog
        // that opened is the production window before drive gets it.
        onModal = [&](QDialog& dialog) {
            auto* w = dynamic_cast<TFProduction*>(&dialog);
            ASSERT_NE(w, nullptr) << dialog.objectName().toStdString();
            drive(*w);
        };
        // The modal runner shows, drives and hides the dialog within this call, so checks after it
        // see the finished run.
        window->action("MI_Production")->trigger();
        // Exactly one dialog must have opened, so tests clear opened before opening the window
        // again.
        EXPECT_EQ(opened, std::vector<std::string>{"FProduction"});
    }

    bool targetUntouched() {
        const auto flash = box->model.target().flash();
        // True while every flash byte of the current target still reads 0xFF.
        return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
    }

    // Lives in the data folder that SetUp creates.
    fs::path dbFile() const { return dir / "data" / "line.db"; }
};

TEST_F(ProductionWindowTest, UnitsPassAndFailUntilStopAndTheWindowShowsEach) {
    // The second unit loses its cable once it is erased.
    startLine({{sim::FaultKind::UnitSilent, 2}});
    // The flash of each target as it leaves, passed or failed, in order.
    std::vector<std::vector<uint8_t>> departed;
    box->model.onUnitLeaves(
        [&](const sim::UnitDeparture& u) { departed.push_back(u.target.flash()); });
    const fs::path job = writeJob();
    struct Seen {
        bool menusOff = false, startOff = false, stopOn = false;
        std::string failWord, failDetail, failStyle;
    } seen;
    withWindow([&](TFProduction& w) {
        // The open dialog behind BtnJob answers with the job path.
        messages.fileNames = {job.string()};
        child<QPushButton>(w, "BtnJob")->click();
        // The job summary names the image, the processor, the first 8 hex digits of the image
        // hash, and the serial settings as first, place and form.
        EXPECT_THAT(text(child<QLabel>(w, "LJobInfo")),
                    AllOf(HasSubstr("app.hex"), HasSubstr(processorName(kATmega328)),
                          HasSubstr(station::sha256OfFile(dir / "work" / "app.hex")->substr(0, 8)),
                          HasSubstr("1000, flash:0x7FF0, u32le")));
        w.setDatabase(dbFile().string());
        child<QLineEdit>(w, "EdStation")->setText(QStringLiteral("line-3"));
        child<QLineEdit>(w, "EdOperator")->setText(QStringLiteral("Alice"));
        auto* failed = child<QLabel>(w, "LFailed");
        auto* total = child<QLabel>(w, "LTotal");
        // Polled while units run: checks the controls are locked, keeps the first failure's
        // result, and at the third unit presses Stop, which lets that unit finish.
        duringRun([&] {
            seen.menusOff = !window->menuBar()->isEnabled();
            seen.startOff = !child<QPushButton>(w, "BtnStart")->isEnabled();
            seen.stopOn = child<QPushButton>(w, "BtnStop")->isEnabled();
            // Captured once, at the first poll showing one failure, before a later pass overwrites
            // the result label.
            if (seen.failWord.empty() && text(failed) == "1") {
                seen.failWord = text(child<QLabel>(w, "LResult"));
                seen.failDetail = text(child<QLabel>(w, "LResultDetail"));
                seen.failStyle = child<QLabel>(w, "LResult")->styleSheet().toStdString();
            }
            if (text(total) != "3") {
                return false;
            }
            child<QPushButton>(w, "BtnStop")->click();
            return true;
        });
        // Start returns only after the run has ended, that is after the step pressed Stop.
        child<QPushButton>(w, "BtnStart")->click();

        EXPECT_EQ(w.lastEnd(), station::LaneEnd::Stopped);
        EXPECT_EQ(text(child<QLabel>(w, "LLaneStatus")), "Angehalten");
        // Units went 1000 pass, 1001 fail, 1001 pass: two passed, one failed.
        EXPECT_EQ(text(child<QLabel>(w, "LPassed")), "2");
        EXPECT_EQ(text(failed), "1");
        EXPECT_EQ(text(total), "3");
        // The failed unit's number went back and the next unit got it.
        EXPECT_EQ(text(child<QLabel>(w, "LResult")), "PASS   1001");
        EXPECT_THAT(child<QLabel>(w, "LResult")->styleSheet().toStdString(), HasSubstr("#1E9E1E"));
        auto* table = child<QTableWidget>(w, "TblRecords");
        ASSERT_EQ(table->rowCount(), 3);
        // Columns 1 and 2 hold serial and result; the table lists the newest unit first.
        auto row = [table](int r) {
            std::vector<std::string> cells;
            for (int c = 1; c < 3; ++c) {
                cells.push_back(table->item(r, c)->text().toStdString());
            }
            return cells;
        };
        EXPECT_EQ(row(0), (std::vector<std::string>{"1001", "PASS"}));
        EXPECT_EQ(row(1), (std::vector<std::string>{"1001", "FAIL"}));
        EXPECT_EQ(row(2), (std::vector<std::string>{"1000", "PASS"}));
        // The failed row carries its message in column 3.
        EXPECT_FALSE(table->item(1, 3)->text().isEmpty());
        EXPECT_TRUE(child<QPushButton>(w, "BtnStart")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(w, "BtnStop")->isEnabled());
    });
    EXPECT_TRUE(seen.menusOff);
    EXPECT_TRUE(seen.startOff);
    EXPECT_TRUE(seen.stopOn);
    EXPECT_EQ(seen.failWord, "FAIL");
    EXPECT_THAT(seen.failDetail, HasSubstr("1001"));
    EXPECT_THAT(seen.failStyle, HasSubstr("#D01818"));
    // The menus come back once the run is over.
    EXPECT_TRUE(window->menuBar()->isEnabled());

    const auto records = station::openSqlite(dbFile())->records();
    // The database keeps the units in the order they ran, oldest first, the reverse of the table.
    ASSERT_EQ(records.size(), 3u);
    for (const station::UnitRecord& r : records) {
        EXPECT_EQ(r.station, "line-3");
        EXPECT_EQ(r.operatorName, "Alice");
        EXPECT_EQ(r.lane, 1);
        EXPECT_EQ(r.imageName, "app.hex");
    }
    EXPECT_TRUE(records[0].passed);
    EXPECT_FALSE(records[1].passed);
    EXPECT_NE(records[1].message, "");
    EXPECT_TRUE(records[2].passed);
    // The passed units left with their serials in the job's form.
    ASSERT_EQ(departed.size(), 3u);
    auto serialBytes = [&](std::size_t unit) {
        return std::vector<uint8_t>(departed[unit].begin() + 0x7FF0,
                                    departed[unit].begin() + 0x7FF4);
    };
    // 1000 is 0x3E8, stored as E8 03 00 00; the third unit got 1001, stored as E9 03 00 00. The
    // failed unit's bytes are not checked.
    EXPECT_EQ(serialBytes(0), (std::vector<uint8_t>{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(serialBytes(2), (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00}));
}

// Closing the window mid-run finishes the unit in hand; a later run shows
// the database's last records, newest on top, and keeps no more of them.
TEST_F(ProductionWindowTest, ClosingWhileRunningEndsAfterTheUnitAndTheNextRunShowsTheRecords) {
    startLine();
    const fs::path job = writeJob();
    withWindow([&](TFProduction& w) {
        // useJob takes the job file directly, without the file dialog.
        ASSERT_TRUE(w.useJob(job.string()));
        w.setDatabase(dbFile().string());
        auto* total = child<QLabel>(w, "LTotal");
        duringRun([&] {
            if (text(total) != "1") {
                return false;
            }
            // Closing instead of Stop; the unit in hand still completes.
            w.close();
            return true;
        });
        child<QPushButton>(w, "BtnStart")->click();
        EXPECT_EQ(w.lastEnd(), station::LaneEnd::Stopped);
        // The dialog is gone and counts as accepted.
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    {
        // Another station on the same database has been busy since.
        auto db = station::openSqlite(dbFile());
        ASSERT_EQ(db->records().size(), 1u);
        // Sixty records from another station, written after this window's one record, fill the
        // table's rows beyond its length.
        for (int n = 1; n <= 60; ++n) {
            station::UnitRecord r;
            r.timeUtc = station::utcNow();
            r.station = "line-9";
            r.message = "seeded " + std::to_string(n);
            db->finishUnit(r);
        }
    }

    // withWindow expects exactly one opened dialog per call.
    opened.clear();
    withWindow([&](TFProduction& w) {
        auto* total = child<QLabel>(w, "LTotal");
        auto* table = child<QTableWidget>(w, "TblRecords");
        int rowsAtStart = -1;
        duringRun([&] {
            // Read at the first poll, before the run has finished a unit.
            if (rowsAtStart < 0) {
                rowsAtStart = table->rowCount();
                EXPECT_EQ(text(total), "0");
            }
            if (text(total) != "1") {
                return false;
            }
            child<QPushButton>(w, "BtnStop")->click();
            return true;
        });
        child<QPushButton>(w, "BtnStart")->click();
        // Before any unit ran, the table already held the database's newest kRecordRows records
        // out of the 61 stored.
        EXPECT_EQ(rowsAtStart, TFProduction::kRecordRows);
        ASSERT_EQ(table->rowCount(), TFProduction::kRecordRows);
        // Newest on top: the new unit with 1001, after the first run's 1000, then the seeded
        // records from 60 downward; the last row reading seeded 12 shows no more than kRecordRows
        // rows are kept.
        EXPECT_EQ(table->item(0, 1)->text().toStdString(), "1001");
        EXPECT_EQ(table->item(1, 3)->text().toStdString(), "seeded 60");
        EXPECT_EQ(table->item(TFProduction::kRecordRows - 1, 3)->text().toStdString(), "seeded 12");
    });
}

TEST_F(ProductionWindowTest, ABadJobOrDatabaseIsRefusedBeforeAnythingIsWritten) {
    startLine();
    const fs::path job = writeJob();
    const fs::path image = dir / "work" / "app.hex";
    // Each case spoils one thing after the job is taken and lists parts the single error box must
    // contain.
    struct Case {
        const char* what;
        std::function<void(TFProduction&)> spoil;
        std::vector<std::string> inMessage;
    };
    // A password inside the database address, which must appear neither in the field nor in any
    // message.
    const std::string password = "s3cr3t-pw";
    const std::vector<Case> cases = {
        {"image changed after the job was chosen",
         [&](TFProduction& w) {
             w.setDatabase(dbFile().string());
             // Appending a record after the job was chosen changes the image's hash, so Start must
             // refuse it.
             std::ofstream(image, std::ios::app) << ":00000001FF\n";
         },
         {job.string(), "sha256"}},
        {"database folder missing",
         [&](TFProduction& w) { w.setDatabase((dir / "nowhere" / "line.db").string()); },
         {"Datenbank: "}},
        {"database server unreachable",
         [&](TFProduction& w) {
             // A loopback address on port 1, standing for a server that cannot be reached.
             w.setDatabase("postgresql://zembo:" + password + "@127.0.0.1:1/line");
             // The database field shows the address without its password.
             EXPECT_THAT(child<QLineEdit>(w, "EdDatabase")->text().toStdString(),
                         Not(HasSubstr(password)));
         },
         {"Datenbank: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewrites the image and job, undoing the record appended by the first case.
        writeJob();
        messages.boxes.clear();
        opened.clear();
        withWindow([&](TFProduction& w) {
            ASSERT_TRUE(w.useJob(job.string()));
            c.spoil(w);
            child<QPushButton>(w, "BtnStart")->click();
            // No run started: lastEnd stays empty and the dialog remains open.
            EXPECT_EQ(w.lastEnd(), std::nullopt);
            EXPECT_TRUE(w.isVisible());
        });
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].kind, MessageInterface::Kind::Error);
        for (const std::string& part : c.inMessage) {
            EXPECT_THAT(messages.boxes[0].text, HasSubstr(part));
        }
        EXPECT_THAT(messages.boxes[0].text, Not(HasSubstr(password)));
        // Refused before the box is touched: the target's flash still reads all 0xFF.
        EXPECT_TRUE(targetUntouched());
    }
    // No case created the database file: the first sets the real path but is refused on the hash
    // before it is opened.
    EXPECT_FALSE(fs::exists(dbFile()));

    // A job that names a file that is not its image is refused as it is
    // chosen, and leaves nothing to start.
    std::ofstream(dir / "work" / "bad.json")
        << R"({"image": "app.hex", "sha256": ")" << std::string(64, '0')
        << R"(", "processor": "ATmega328"})";
    // The job above carries a sha256 other than app.hex's, so useJob itself refuses it.
    messages.boxes.clear();
    opened.clear();
    withWindow([&](TFProduction& w) {
        EXPECT_FALSE(w.useJob((dir / "work" / "bad.json").string()));
        // With no usable job Start stays disabled, and a click on it starts nothing.
        EXPECT_FALSE(child<QPushButton>(w, "BtnStart")->isEnabled());
        child<QPushButton>(w, "BtnStart")->click();
        EXPECT_EQ(w.lastEnd(), std::nullopt);
    });
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_THAT(messages.boxes[0].text,
                AllOf(StartsWith((dir / "work" / "bad.json").string()), HasSubstr("sha256")));
    EXPECT_TRUE(targetUntouched());
}

TEST_F(ProductionWindowTest, CaptionsFollowTheLanguage) {
    start();
    QAction* item = window->action("MI_Production");
    ASSERT_NE(item, nullptr);
    // The program starts in German.
    EXPECT_EQ(item->text().toStdString(), "Fertigung");
    std::vector<std::string> seen;
    auto look = [&](TFProduction& w) {
        seen.push_back(w.windowTitle().toStdString());
        seen.push_back(child<QPushButton>(w, "BtnStop")->text().toStdString());
        seen.push_back(
            child<QTableWidget>(w, "TblRecords")->horizontalHeaderItem(1)->text().toStdString());
    };
    withWindow(look);
    // Switches the program to English; the next opening must show English captions.
    window->DeutschEnglish1Click();
    EXPECT_EQ(item->text().toStdString(), "Production");
    opened.clear();
    withWindow(look);
    EXPECT_EQ(seen, (std::vector<std::string>{"Fertigung", "Stopp", "Seriennr.", "Production",
                                              "Stop", "Serial"}));
}

}  // namespace
}  // namespace zembo::ui
