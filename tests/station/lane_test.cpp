// A station lane against the virtual box in this process, on virtual time:
// what one unit gets on the chip and in its record, and what a lane refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/processors.h"
#include "formats/elf_file.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "link/null_serial_port.h"
#include "operations/box_session.h"
#include "sim/in_process_port.h"
#include "station/database.h"
#include "station/holder.h"
#include "station/job.h"
#include "station/runner.h"
#include "station/sha256.h"
#include "tests/station/unit_image.h"
#include "tests/support/recording_user_port.h"
#include "tests/support/temp_dir.h"

namespace zembo::station {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zembo::testing::unitProgram;

class VirtualClock : public LinkClock {
  public:
    explicit VirtualClock(sim::ManualClock& clock) : clock_(clock) {}
    void sleepMs(int ms) override { clock_.advance(sim::millis(ms)); }
    int64_t nowMs() override { return clock_.now() / sim::kMicrosPerMs; }

  private:
    sim::ManualClock& clock_;
};

// One box with its own session, as a lane has it.
struct Box {
    explicit Box(const fs::path& dir, const sim::BoxConfig& config = {})
        : box(config, sim::TimeKind::Virtual), clock(*box.manualClock()), session(dir, dir) {
        session.settings().baud = 115200;
        session.connect(borrowSerialPort(box.port), nullptr, &clock);
    }
    sim::InProcessBox box;
    VirtualClock clock;
    ops::BoxSession session;
    zembo::testing::RecordingUserPort ui;

    sim::AvrTarget& target() { return box.model.target(); }
};

// Boxes on USB: each FTDI device carries the bytes of one box in this
// process, so a link can pick a box by its chip's serial number.
class UsbBoxes : public D2xx {
  public:
    struct Device {
        std::string serialNumber;
        sim::InProcessBox* box;
        std::deque<uint8_t> received;
    };
    std::vector<Device> devices;

    FtStatus listDeviceCount(uint32_t& count) override {
        count = static_cast<uint32_t>(devices.size());
        return FT_OK;
    }
    FtStatus listDescription(uint32_t index, std::span<char> buffer) override {
        if (index >= devices.size() || buffer.empty()) {
            return FT_DEVICE_NOT_FOUND;
        }
        const std::string text = kDescription.substr(0, buffer.size() - 1);
        std::copy(text.begin(), text.end(), buffer.begin());
        buffer[text.size()] = '\0';
        return FT_OK;
    }
    FtStatus openByDescription(const char* description, Handle& handle) override {
        return open([&](const Device&) { return description == kDescription; }, handle);
    }
    FtStatus openBySerialNumber(const char* serialNumber, Handle& handle) override {
        return open([&](const Device& d) { return d.serialNumber == serialNumber; }, handle);
    }
    FtStatus getDeviceInfo(Handle handle, FtDeviceInfo& info) override {
        info = {0x04036001, device(handle).serialNumber, kDescription};
        return FT_OK;
    }
    FtStatus close(Handle handle) override {
        device(handle).box->port.close();
        return FT_OK;
    }
    FtStatus queueStatus(Handle handle, uint32_t& bytes) override {
        Device& d = device(handle);
        for (int32_t b = d.box->port.receiveByte(0); b >= 0; b = d.box->port.receiveByte(0)) {
            d.received.push_back(static_cast<uint8_t>(b));
        }
        bytes = static_cast<uint32_t>(d.received.size());
        return FT_OK;
    }
    FtStatus read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) override {
        Device& d = device(handle);
        bytesRead = std::min(count, static_cast<uint32_t>(d.received.size()));
        std::copy_n(d.received.begin(), bytesRead, buffer);
        d.received.erase(d.received.begin(), d.received.begin() + bytesRead);
        return FT_OK;
    }
    FtStatus write(Handle handle, const uint8_t* buffer, uint32_t count,
                   uint32_t& bytesWritten) override {
        device(handle).box->port.sendBytes(std::span<const uint8_t>(buffer, count));
        bytesWritten = count;
        return FT_OK;
    }

  private:
    inline static const std::string kDescription = Link::kUsbDescriptions[0];

    template <typename Wanted>
    FtStatus open(Wanted wanted, Handle& handle) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (wanted(devices[i])) {
                devices[i].box->port.connect("usb");
                devices[i].box->port.configure(115200);
                handle = i + 1;
                return FT_OK;
            }
        }
        return FT_DEVICE_NOT_FOUND;
    }
    Device& device(Handle handle) { return devices.at(handle - 1); }
};

struct Seen : StationObserver {
    std::vector<std::optional<uint64_t>> started;
    std::vector<UnitRecord> finished;
    void unitStarted(int, const std::string&, const std::optional<uint64_t>& serial) override {
        started.push_back(serial);
    }
    void unitFinished(const UnitRecord& r, const StationCounts&) override { finished.push_back(r); }
};

class LaneTest : public ::testing::Test {
  protected:
    // The job: app.hex holding unitProgram(), the keys given in `rest`.
    StationJob job(const std::string& rest) {
        const fs::path hex = dir.path() / "app.hex";
        zembo::testing::writeHex(hex, unitProgram());
        sha = sha256OfFile(hex).value();
        std::ofstream(dir.path() / "job.json")
            << R"({"image": "app.hex", "sha256": ")" << sha << R"(", "processor": "ATmega328")"
            << (rest.empty() ? "" : ", ") << rest << "}";
        return prepareStationJob(loadJob(dir.path() / "job.json", [] { return 1u; }));
    }

    LaneEnd run(Box& box, const StationJob& j, StationControl& control, Seen& seen) {
        Lane lane(j, box.session.context(box.ui), box.session.identity(), *db, control, seen,
                  settings);
        const LaneEnd end = lane.run();
        laneMessage = lane.message();
        return end;
    }

    zembo::testing::TempDir dir;
    std::unique_ptr<Database> db = openSqlite(dir.path() / "station.db");
    LaneSettings settings{2, "line-1", "Alice", "", 330, std::nullopt};
    std::string sha;
    std::string laneMessage;
};

TEST_F(LaneTest, OneUnitGetsImageSerialFusesLockAndARecordOfAll) {
    const StationJob j =
        job(R"("fuses": {"low": "0xE2", "high": "0xD1", "ext": "0xFD"},)"
            R"( "lock": "0xFC",)"
            R"( "serial": {"first": 1000, "at": "flash:0x0400", "form": "u32be"})");
    Box box(dir.path());
    box.session.job().processor = kATmega8;  // the window's own choice
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    EXPECT_EQ(box.session.job().processor, kATmega8);

    const Bytes flash = box.target().flash();
    const Bytes image = unitProgram();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_THAT(Bytes(flash.begin() + 0x400, flash.begin() + 0x408),
                ElementsAre(0x00, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_EQ(box.target().fuseLow, 0xE2);
    EXPECT_EQ(box.target().fuseHigh, 0xD1);
    EXPECT_EQ(box.target().fuseExt, 0xFD);
    EXPECT_EQ(box.target().lock & 0x3F, 0x3C);
    // The unit runs when the lane leaves it.
    EXPECT_FALSE(box.box.model.targetInProgrammingMode());

    ASSERT_EQ(seen.finished.size(), 1u);
    EXPECT_THAT(seen.started, ElementsAre(std::optional<uint64_t>(1000)));
    const std::vector<UnitRecord> records = db->records();
    ASSERT_EQ(records.size(), 1u);
    const UnitRecord& r = records[0];
    EXPECT_EQ(r.id, seen.finished[0].id);
    EXPECT_TRUE(r.passed) << r.message;
    EXPECT_EQ(r.serial, 1000u);
    EXPECT_EQ(r.station, "line-1");
    EXPECT_EQ(r.operatorName, "Alice");
    EXPECT_EQ(r.lane, 2);
    EXPECT_EQ(r.boxFirmware, "30");
    EXPECT_EQ(r.imageName, "app.hex");
    EXPECT_EQ(r.imageSha256, sha);
    EXPECT_EQ(r.targetSignature, "1E 95 14");
    EXPECT_EQ(r.fuseLow, 0xE2);
    EXPECT_EQ(r.fuseHigh, 0xD1);
    EXPECT_EQ(r.fuseExt, 0xFD);
    ASSERT_TRUE(r.lock.has_value());
    EXPECT_EQ(*r.lock, box.target().lock);
    EXPECT_GT(r.durationMs, 0);
    // gtest's own patterns on Windows know no bracket classes.
    EXPECT_TRUE(std::regex_match(r.timeUtc, std::regex("20[0-9-]+T[0-9:]+Z"))) << r.timeUtc;
    EXPECT_THAT(db->heldSerials(), IsEmpty());
    EXPECT_EQ(control.counts().passed, 1);
}

TEST_F(LaneTest, EepromSerialGoesToItsAddressAndTheFlashKeepsTheImage) {
    const StationJob j =
        job(R"("serial": {"first": 4711, "at": "eeprom:0x0010", "form": "ascii:6"})");
    Box box(dir.path());
    // EESAVE keeps the EEPROM through the erase; the bytes below the serial
    // then keep what they hold.
    box.target().fuseHigh = 0xD1;
    box.target().eeprom()[0x02] = 0x42;
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    const Bytes& eeprom = box.target().eeprom();
    EXPECT_EQ(std::string(eeprom.begin() + 0x10, eeprom.begin() + 0x16), "004711");
    EXPECT_EQ(eeprom[0x16], 0xFF);
    EXPECT_EQ(eeprom[0x02], 0x42);
    const Bytes image = unitProgram();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), box.target().flash().begin()));
    EXPECT_EQ(box.target().flash()[0x400], 0xFF);
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_TRUE(db->records()[0].passed) << db->records()[0].message;
    EXPECT_EQ(db->records()[0].serial, 4711u);
}

// A unit the lane must not touch: nothing is written to it, its record says
// why, and a serial it took goes back.
TEST_F(LaneTest, RefusedUnitsKeepTheirChipAndGiveTheSerialBack) {
    struct Case {
        const char* name;
        int32_t processor;
        std::string fuses;
        std::deque<bool> answers;
        const char* message;
        LaneEnd end;
        std::optional<uint64_t> serial;
    };
    const Case cases[] = {
        {"other processor",
         kATmega8,
         "",
         {},
         "wrong processor: the target is",
         LaneEnd::LimitReached,
         std::nullopt},
        {"lock-out refused",
         kATmega328,
         R"("fuses": {"high": "0x59"}, )",
         {false},
         "refused: the fuses would lock the box out of the target (RSTDISBL)",
         LaneEnd::JobProblem,
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db = openSqlite(dir.path() / (std::string(c.name) + ".db"));
        const StationJob j =
            job(c.fuses + R"("serial": {"first": 1000, "at": "flash:0x0400", "form": "u16le"})");
        sim::BoxConfig config;
        config.processor = c.processor;
        Box box(dir.path(), config);
        box.ui.answers = c.answers;
        const Bytes flashBefore = box.target().flash();
        const uint8_t highBefore = box.target().fuseHigh;
        StationControl control(1);
        Seen seen;
        EXPECT_EQ(run(box, j, control, seen), c.end);
        EXPECT_EQ(box.target().flash(), flashBefore);
        EXPECT_EQ(box.target().fuseHigh, highBefore);
        const auto records = db->records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(records[0].passed);
        EXPECT_THAT(records[0].message, HasSubstr(c.message));
        EXPECT_EQ(records[0].serial, c.serial);
        EXPECT_THAT(db->heldSerials(), IsEmpty());
        if (c.end == LaneEnd::JobProblem) {
            EXPECT_EQ(laneMessage, records[0].message);
        }
        EXPECT_EQ(control.counts().failed, 1);
    }
}

TEST_F(LaneTest, LockOutAnsweredYesWritesTheFuses) {
    const StationJob j = job(R"("fuses": {"high": "0x59"})");
    Box box(dir.path());
    box.ui.answers = {true};
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    EXPECT_EQ(box.target().fuseHigh, 0x59);
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_TRUE(db->records()[0].passed) << db->records()[0].message;
    EXPECT_FALSE(db->records()[0].serial.has_value());
}

// An ELF job: the unit gets the file's EEPROM, fuses and lock byte as well
// as its program, the job's fuse key over the file's.
TEST_F(LaneTest, AnElfJobWritesTheFilesEepromFusesAndLock) {
    formats::ElfImage elf;
    elf.flash = unitProgram();
    elf.eeprom = {0x10, 0x20, 0x30, 0x40};
    elf.fuses = {0xE2, 0xD9, 0xFD};
    elf.lock = 0xFC;
    elf.signature = {{0x1E, 0x95, 0x14}};
    elf.flags = formats::avrArchitecture(kATmega328);
    std::string bytes, error;
    ASSERT_TRUE(formats::elfFileBytes(elf, bytes, error)) << error;
    std::ofstream(dir.path() / "app.elf", std::ios::binary) << bytes;
    std::ofstream(dir.path() / "job.json")
        << R"({"image": "app.elf", "sha256": ")" << sha256OfFile(dir.path() / "app.elf").value()
        << R"(", "processor": "ATmega328", "fuses": {"high": "0xD1"}})";
    const StationJob j = prepareStationJob(loadJob(dir.path() / "job.json", [] { return 1u; }));
    Box box(dir.path());
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    const Bytes& eeprom = box.target().eeprom();
    EXPECT_THAT(Bytes(eeprom.begin(), eeprom.begin() + 5),
                ElementsAre(0x10, 0x20, 0x30, 0x40, 0xFF));
    EXPECT_EQ(box.target().fuseLow, 0xE2);
    EXPECT_EQ(box.target().fuseHigh, 0xD1);
    EXPECT_EQ(box.target().fuseExt, 0xFD);
    EXPECT_EQ(box.target().lock & 0x3F, 0x3C);
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_TRUE(db->records()[0].passed) << db->records()[0].message;
}

// A database that takes serials but cannot save a record: SQLite locked by
// another process, a full disk, a server gone. It notes whether the unit
// was still held in reset when its record was being saved.
class RecordsFail : public Database {
  public:
    RecordsFail(Database& inner, std::function<void()> atFinish)
        : inner_(inner), atFinish_(std::move(atFinish)) {}
    uint64_t takeSerial(uint64_t first, const std::string& station, int lane) override {
        return inner_.takeSerial(first, station, lane);
    }
    void serialWritten(uint64_t serial) override { inner_.serialWritten(serial); }
    int64_t finishUnit(const UnitRecord&) override {
        atFinish_();
        throw DatabaseError("SQLite station.db: database is locked");
    }
    int64_t releaseHeld(const std::string& station) override { return inner_.releaseHeld(station); }
    UnitCounts counts() override { return inner_.counts(); }
    std::vector<UnitRecord> records() override { return inner_.records(); }
    std::vector<UnitRecord> newestRecords(int count) override {
        return inner_.newestRecords(count);
    }
    std::vector<uint64_t> heldSerials() override { return inner_.heldSerials(); }
    std::vector<uint64_t> freeSerials() override { return inner_.freeSerials(); }
    std::vector<uint64_t> serialsWithoutRecord() override { return inner_.serialsWithoutRecord(); }
    std::string describe() const override { return inner_.describe(); }

  private:
    Database& inner_;
    std::function<void()> atFinish_;
};

// A unit is PASS only with its record saved. When the save fails, the unit
// fails, and its serial, already on the chip, goes to no later unit: not
// after a restart either.
TEST_F(LaneTest, AUnitWhoseRecordIsNotSavedFailsAndKeepsItsSerial) {
    const StationJob j = job(R"("serial": {"first": 1000, "at": "flash:0x0400", "form": "u32le"})");
    // The lane's program ends without a restart of its own: played by a
    // holder whose process is gone.
    Holder gone = thisProcess();
    gone.pid = 999999999;
    const auto laneDb = openSqlite(dir.path() / "station.db", gone);
    Box box(dir.path());
    bool heldInResetAtSave = false;
    RecordsFail failing(*laneDb,
                        [&] { heldInResetAtSave = box.box.model.targetInProgrammingMode(); });
    StationControl control(1);
    Seen seen;
    Lane lane(j, box.session.context(box.ui), box.session.identity(), failing, control, seen,
              settings);
    EXPECT_EQ(lane.run(), LaneEnd::DatabaseError);
    EXPECT_THAT(lane.message(),
                HasSubstr("record not saved: SQLite station.db: database is locked"));
    EXPECT_TRUE(heldInResetAtSave) << "the unit was let go before its record was saved";
    ASSERT_EQ(seen.finished.size(), 1u);
    EXPECT_FALSE(seen.finished[0].passed);
    EXPECT_EQ(seen.finished[0].message, "record not saved: SQLite station.db: database is locked");
    EXPECT_EQ(control.counts().failed, 1);
    EXPECT_EQ(control.counts().passed, 0);

    // The station starts again.
    const auto restarted = openSqlite(dir.path() / "station.db");
    EXPECT_THAT(restarted->serialsWithoutRecord(), ElementsAre(1000u));
    EXPECT_EQ(restarted->releaseHeld("line-1"), 0);
    EXPECT_THAT(restarted->serialsWithoutRecord(), ElementsAre(1000u));
    EXPECT_EQ(restarted->takeSerial(1000, "line-1", 1), 1001u);
}

// --port usb:SERIAL: the lane takes the box whose chip has that serial
// number, not the first box on USB, and its records name that chip.
TEST_F(LaneTest, ABoxOnUsbIsTakenByItsSerialNumberAndNamedInTheRecords) {
    const StationJob j = job("");
    struct Case {
        const char* wanted;
        LaneEnd end;
        bool programsSecond;
    };
    const Case cases[] = {
        {"ZB-0002", LaneEnd::LimitReached, true},
        {"ZB-0003", LaneEnd::NoBox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        db = openSqlite(dir.path() / (std::string(c.wanted) + ".db"));
        sim::InProcessBox first({}, sim::TimeKind::Virtual);
        sim::InProcessBox second({}, sim::TimeKind::Virtual);
        auto usb = std::make_unique<UsbBoxes>();
        usb->devices = {{"ZB-0001", &first, {}}, {"ZB-0002", &second, {}}};
        VirtualClock clock(*second.manualClock());
        ops::BoxSession session(dir.path(), dir.path());
        session.settings().baud = 115200;
        session.connect([] { return std::make_unique<NullSerialPort>(); }, std::move(usb), &clock);
        session.link().setUsbSerialNumber(c.wanted);
        zembo::testing::RecordingUserPort ui;
        StationControl control(1);
        Seen seen;
        settings.boxUsbSerial = "from the settings";
        Lane lane(j, session.context(ui), session.identity(), *db, control, seen, settings);
        EXPECT_EQ(lane.run(), c.end);
        EXPECT_EQ(first.model.target().eraseCount, 0u) << "the first box on USB was used";
        EXPECT_EQ(second.model.target().eraseCount, c.programsSecond ? 1u : 0u);
        if (c.programsSecond) {
            ASSERT_EQ(db->records().size(), 1u);
            EXPECT_TRUE(db->records()[0].passed) << db->records()[0].message;
            EXPECT_EQ(db->records()[0].boxUsbSerial, c.wanted);
            EXPECT_EQ(lane.boxUsbSerial(), c.wanted);
        } else {
            EXPECT_THAT(db->records(), IsEmpty());
        }
    }
}

// On a serial port the link cannot tell which box it is: the records carry
// what the lane was told.
TEST_F(LaneTest, ABoxOnASerialPortIsNamedAsTheLaneWasTold) {
    const StationJob j = job("");
    Box box(dir.path());
    settings.boxUsbSerial = "ZB-0042";
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_EQ(db->records()[0].boxUsbSerial, "ZB-0042");
}

TEST_F(LaneTest, NoBoxOrAStopBeforeATargetLeavesNoRecord) {
    const StationJob j = job("");
    {
        sim::BoxConfig config;
        config.faults = {{sim::FaultKind::Silent, 0}};
        Box box(dir.path(), config);
        StationControl control;
        Seen seen;
        EXPECT_EQ(run(box, j, control, seen), LaneEnd::NoBox);
        EXPECT_EQ(laneMessage, "the box does not answer");
    }
    {
        sim::BoxConfig config;
        config.targetPresent = false;
        Box box(dir.path(), config);
        StationControl control;
        // The operator stops the station while the lane waits for a target.
        struct StopWhileWaiting : Seen {
            StationControl* control = nullptr;
            void laneStatus(int, const std::string& text) override {
                if (text == "waiting for a target") {
                    control->requestStop();
                }
            }
        } seen;
        seen.control = &control;
        EXPECT_EQ(run(box, j, control, seen), LaneEnd::Stopped);
    }
    EXPECT_THAT(db->records(), IsEmpty());
}

// A box that goes silent while the lane waits: nobody watching, the lane
// ends after the stated time; watched, it says it waits for the box.
TEST_F(LaneTest, ALostBoxEndsAnUnwatchedLaneAfterTheLimit) {
    const StationJob j = job("");
    struct StatusSeen : Seen {
        std::vector<std::string> texts;
        void laneStatus(int, const std::string& text) override { texts.push_back(text); }
    };
    sim::BoxConfig config;
    config.targetPresent = false;
    config.faults = {{sim::FaultKind::SilentAfter, 40}};
    {
        Box box(dir.path(), config);
        settings.silentBoxLimitMs = 30000;
        StationControl control;
        StatusSeen seen;
        EXPECT_EQ(run(box, j, control, seen), LaneEnd::NoBox);
        EXPECT_EQ(laneMessage, "the box stopped answering: no answer for 30 s");
        EXPECT_THAT(
            seen.texts,
            ::testing::Contains("the box does not answer; the lane ends after 30 s without it"));
        EXPECT_GE(box.clock.nowMs(), 30000);
    }
    {
        Box box(dir.path(), config);
        settings.silentBoxLimitMs.reset();
        StationControl control;
        StatusSeen seen;
        // The operator gives up after ten minutes of waiting.
        box.ui.onPump = [&](zembo::testing::RecordingUserPort&) {
            if (box.clock.nowMs() > 600000) {
                control.requestStop();
            }
        };
        EXPECT_EQ(run(box, j, control, seen), LaneEnd::Stopped);
        EXPECT_THAT(seen.texts, ::testing::Contains("the box does not answer; waiting for it"));
    }
    EXPECT_THAT(db->records(), IsEmpty());
}

// Two lanes on two boxes share one limit and one database: exactly the
// limit's units, each with its own serial.
TEST_F(LaneTest, LanesOnThreadsShareTheLimitAndTheSerials) {
    const StationJob j = job(R"("serial": {"first": 1000, "at": "flash:0x0400", "form": "u32le"})");
    StationControl control(2);
    std::vector<std::thread> threads;
    std::atomic<int> limitEnds{0};
    for (int lane = 1; lane <= 2; ++lane) {
        threads.emplace_back([&, lane] {
            Box box(dir.path());
            auto own = openSqlite(dir.path() / "station.db");
            Seen seen;
            LaneSettings s = settings;
            s.lane = lane;
            Lane runner(j, box.session.context(box.ui), box.session.identity(), *own, control, seen,
                        s);
            limitEnds += runner.run() == LaneEnd::LimitReached ? 1 : 0;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(limitEnds, 2);
    const auto records = db->records();
    ASSERT_EQ(records.size(), 2u);
    std::set<uint64_t> serials;
    std::set<int> lanes;
    for (const UnitRecord& r : records) {
        EXPECT_TRUE(r.passed) << r.message;
        serials.insert(r.serial.value_or(0));
        lanes.insert(r.lane);
    }
    EXPECT_THAT(serials, ElementsAre(1000u, 1001u));
    EXPECT_THAT(lanes, ElementsAre(1, 2));
}

TEST(StationControlTest, ClaimsNeverExceedTheLimitAcrossThreads) {
    StationControl control(100);
    std::atomic<int> claimed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (control.claimUnit()) {
                ++claimed;
                control.unitDone(claimed % 2 == 0);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(claimed, 100);
    EXPECT_TRUE(control.allClaimed());
    EXPECT_EQ(control.counts().total(), 100);

    StationControl stopped;
    EXPECT_TRUE(stopped.claimUnit());
    stopped.requestStop();
    EXPECT_FALSE(stopped.claimUnit());
    EXPECT_FALSE(stopped.allClaimed());
}

}  // namespace
}  // namespace zembo::station
