// zembo-cli station check, report and run's choice of boxes as a user sees
// them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "formats/elf_file.h"
#include "station/database.h"
#include "station/sha256.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zembo::station {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zembo::testing::runProgram;

// Each test gets its own temporary folder holding app.hex, and sha_ holds that file's digest,
// which every job written here quotes as its sha256.
class StationCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // A minimal Intel HEX file: one data record followed by the end-of-file record.
        write("app.hex", ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
        // The dereference relies on the file having just been written; sha256OfFile returns an
        // empty optional only when it cannot read the file.
        sha_ = *sha256OfFile(dir_.file("app.hex"));
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete before anything reads it; binary mode keeps the text's newlines exactly as
        // given.
        std::ofstream(dir_.file(name), std::ios::binary) << text;
    }
    zembo::testing::ProgramRun cli(std::vector<std::string> args) {
        // runProgram is called with its default time limit and no stderr watch, and the returned
        // run holds stdout, stderr and the exit code.
        return runProgram(ZEMBO_CLI_PATH, args);
    }

    zembo::testing::TempDir dir_;
    std::string sha_;
};

// With --units 3, check lays out the first three units: 65534 and 65535 fit u16le and are written
// little-endian as FE FF and FF FF, while the third unit, 65536, is larger than the form's 65535
// and gets that message instead of bytes.
TEST_F(StationCli, CheckShowsWhatEachUnitGets) {
    write("job.json", R"({"image": "app.hex", "sha256": ")" + sha_ +
                          R"(", "processor": "ATmega328", "fuses": {"low": "0xE2", "ext": 255},
        "lock": "0xFC", "serial": {"first": 65534, "at": "flash:0x7FF0", "form": "u16le"}})");
    const auto run = cli({"station", "check", dir_.file("job.json"), "--units", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Fuses given as a string or as a number print alike, so ext 255 shows as 0xFF, and high,
    // which the job omits, is left out. The job has no verify or eeprom key, and check shows
    // verify as yes and eeprom as it is.
    EXPECT_EQ(run.out, "job: " + dir_.file("job.json") + "\nimage: " + dir_.file("app.hex") +
                           "\nsha256: " + sha_ +
                           " (the file matches)\n"
                           "processor: ATMEGA 328\n"
                           "verify: yes\n"
                           "eeprom: as it is\n"
                           "fuses: low 0xE2, ext 0xFF\n"
                           "lock: 0xFC\n"
                           "serial: from 65534 at flash:0x7FF0 as u16le (2 bytes)\n"
                           "unit 1: serial 65534, flash:0x7FF0: FE FF\n"
                           "unit 2: serial 65535, flash:0x7FF0: FF FF\n"
                           "unit 3: 65536 does not fit the form u16le (at most 65535)\n");
}

// An ELF job lists what the file adds to every unit, and which bytes come
// from the file rather than the job.
TEST_F(StationCli, CheckListsTheEepromFusesAndLockAnElfBrings) {
    // The ELF is built in memory and serialised by elfFileBytes; the three fuse bytes are listed
    // as low, high and ext, as the expected output shows.
    formats::ElfImage elf;
    elf.flash = std::vector<uint8_t>(64, 0x11);
    elf.eeprom = {1, 2, 3, 4};
    elf.fuses = {0xE2, 0xD9, 0xFD};
    elf.lock = 0xFC;
    elf.signature = {{0x1E, 0x95, 0x14}};
    std::string bytes, error;
    ASSERT_TRUE(formats::elfFileBytes(elf, bytes, error)) << error;
    write("app.elf", bytes);
    // The digest here comes from the ELF bytes just written, since sha_ belongs to app.hex.
    write("job.json", R"({"image": "app.elf", "sha256": ")" + *sha256OfFile(dir_.file("app.elf")) +
                          R"(", "processor": "ATmega328", "fuses": {"high": "0xD1"}})");
    const auto run = cli({"station", "check", dir_.file("job.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only the high fuse comes from the job: its 0xD1 is shown in place of the image's 0xD9 and
    // without the image mark, while low, ext, eeprom and lock carry "(from the image)".
    EXPECT_THAT(run.out, HasSubstr("\neeprom: 4 bytes from 0x0000 (from the image)\n"
                                   "fuses: low 0xE2 (from the image), high 0xD1, ext 0xFD (from "
                                   "the image)\n"
                                   "lock: 0xFC (from the image)\n"));
}

TEST_F(StationCli, CheckTakesTheFirstSerialFromTheSettings) {
    write("job.json", R"({"image": "app.hex", "sha256": ")" + sha_ +
                          R"(", "processor": "ATmega328",
        "serial": {"at": "eeprom:0x10", "form": "ascii:6"}})");
    // --data-dir points at the fresh temporary folder, whose settings supply the first serial
    // because the job's serial block has no first; --json switches the output to JSON.
    const auto run = cli({"station", "check", dir_.file("job.json"), "--units", "1", "--data-dir",
                          dir_.path().string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A fresh data directory has the settings' defaults: AKTVLSERNR 1000.
    EXPECT_THAT(run.out, HasSubstr(R"("first": 1000,)"));
    // ascii:6 writes the serial as six ASCII digits with leading zeros: 1000 becomes "001000",
    // which is the bytes 30 30 31 30 30 30.
    EXPECT_THAT(run.out, HasSubstr(R"("bytes": "30 30 31 30 30 30")"));
}

TEST_F(StationCli, CheckRefusesABadJobNamingTheKey) {
    write("job.json", R"({"image": "app.hex", "sha256": ")" + sha_ +
                          R"(", "processor": "ATmega328", "lock": "0x1FC"})");
    const auto run = cli({"station", "check", dir_.file("job.json")});
    // A bad key fails with exit code 1, nothing on stdout and one stderr line naming the file, the
    // key and the value: 0x1FC is 508, which is above 255.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "zembo-cli: " + dir_.file("job.json") + ": lock: \"0x1FC\" is larger than 255\n");
}

TEST_F(StationCli, ReportCountsAndRecordsAsTextAndCsv) {
    {
        // An empty address with the data directory opens station.db in that folder; the inner
        // block ends the database's lifetime before the CLI reads the file.
        const auto db = openDatabase("", dir_.path());
        UnitRecord r;
        r.timeUtc = "2026-12-16T10:00:00Z";
        r.station = "line-1";
        r.operatorName = "Anna";
        r.lane = 2;
        r.boxFirmware = "3.04";
        r.boxUsbSerial = "ZB123";
        r.imageName = "app.hex";
        r.imageSha256 = sha_;
        r.targetSignature = "1E 95 0F";
        // takeSerial counts up from the given first: this unit gets 1000 and the next gets 1001,
        // as the report shows.
        r.serial = db->takeSerial(1000, "line-1", 2);
        r.fuseLow = 0xE2;
        r.fuseHigh = 0xD9;
        r.fuseExt = 0xFF;
        r.lock = 0xFC;
        r.passed = true;
        r.durationMs = 4200;
        db->finishUnit(r);
        r.timeUtc = "2026-12-16T10:00:05Z";
        r.serial = db->takeSerial(1000, "line-1", 1);
        r.lane = 1;
        // The failed unit has no fuses or lock, so its four CSV columns stay empty.
        r.fuseLow = r.fuseHigh = r.fuseExt = r.lock = std::nullopt;
        r.passed = false;
        // The comma and the quotes exercise CSV quoting: the whole field is wrapped in quotes and
        // each inner quote is doubled.
        r.message = "verify failed at 0x0010, \"read 0x00\"";
        r.durationMs = 900;
        db->finishUnit(r);
    }
    const auto text = cli({"station", "report", "--data-dir", dir_.path().string()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The text report starts with the database and the totals, then has one line per record in id
    // order with two-space gaps; the passed unit has no message, so its line ends at the duration.
    EXPECT_EQ(text.out, "database: SQLite " + dir_.file("station.db") +
                            "\n"
                            "passed: 1  failed: 1  total: 2\n"
                            "1  2026-12-16T10:00:00Z  PASS  line-1 lane 2  serial 1000  Anna  "
                            "app.hex  4200 ms\n"
                            "2  2026-12-16T10:00:05Z  FAIL  line-1 lane 1  serial 1001  Anna  "
                            "app.hex  900 ms  verify failed at 0x0010, \"read 0x00\"\n");

    // --db names the file itself instead of its folder; CSV rows end in CRLF, fuse and lock bytes
    // print as 0x hex, and the result column says PASS or FAIL.
    const auto csv = cli({"station", "report", "--db", dir_.file("station.db"), "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "id,time_utc,station,operator,lane,box_firmware,box_usb_serial,image_name,"
              "image_sha256,target_signature,serial,fuse_low,fuse_high,fuse_ext,lock,result,"
              "message,duration_ms\r\n"
              "1,2026-12-16T10:00:00Z,line-1,Anna,2,3.04,ZB123,app.hex," +
                  sha_ +
                  ",1E 95 0F,1000,0xE2,0xD9,0xFF,0xFC,PASS,,4200\r\n"
                  "2,2026-12-16T10:00:05Z,line-1,Anna,1,3.04,ZB123,app.hex," +
                  sha_ +
                  ",1E 95 0F,1001,,,,,FAIL,\"verify failed at 0x0010, \"\"read 0x00\"\"\",900\r\n");
}

// One lane per --port usb:SERIAL, each on the box with that serial number
// and on no other: here there is none, and each lane says which it sought.
TEST_F(StationCli, RunGivesEachUsbSerialNumberALaneOfItsOwn) {
    write("job.json",
          R"({"image": "app.hex", "sha256": ")" + sha_ + R"(", "processor": "ATmega328"})");
    struct Case {
        std::vector<std::string> ports;
        int exitCode;
        std::vector<std::string> err;
    };
    // err holds substrings that stderr must contain, in any order. Distinct serials that no device
    // has start two lanes that each fail, giving exit code 1; a serial given twice, or nothing
    // after usb:, is refused with exit code 2.
    const Case cases[] = {
        {{"usb:ZEMBO-TEST-NO-SUCH-A", "usb:ZEMBO-TEST-NO-SUCH-B"},
         1,
         {"zembo-cli: station ", ", 2 lanes\n",
          "zembo-cli: lane 1: no USB device with serial number ZEMBO-TEST-NO-SUCH-A found\n",
          "zembo-cli: lane 2: no USB device with serial number ZEMBO-TEST-NO-SUCH-B found\n"}},
        {{"usb:ZEMBO-TEST-NO-SUCH-A", "usb:ZEMBO-TEST-NO-SUCH-A"},
         2,
         {"zembo-cli: --port usb:ZEMBO-TEST-NO-SUCH-A given twice\n"}},
        {{"usb:"}, 2, {"zembo-cli: no serial number after \"usb:\""}},
    };
    for (const Case& c : cases) {
        // Every failure in this iteration carries the port list, so the case that failed is clear.
        SCOPED_TRACE(::testing::PrintToString(c.ports));
        std::vector<std::string> args = {
            "station", "run", dir_.file("job.json"), "--data-dir", dir_.path().string(),
            "--count", "1"};
        for (const std::string& port : c.ports) {
            // Each port becomes its own --port pair in the given order, and that order numbers the
            // lanes: lane 1 is the first port.
            args.insert(args.end(), {"--port", port});
        }
        const auto run = cli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        for (const std::string& text : c.err) {
            EXPECT_THAT(run.err, HasSubstr(text));
        }
        // No case may report a passed unit, whatever its exit code.
        EXPECT_THAT(run.out, Not(HasSubstr("PASS")));
    }
}

TEST_F(StationCli, UnreachableDatabaseGivesTheServersMessageWithoutThePassword) {
    // The host parameter names a socket directory that does not exist, so the connection fails
    // with the operating system's error.
    const std::string url =
        "postgresql://line:Geheim-42@/zembo?host=" + dir_.file("no-server-here");
    const auto run = cli({"station", "report", "--db", url});
    EXPECT_EQ(run.exitCode, 1);
    // The CLI shows the URL with the password replaced by ***, and stdout is checked along with
    // stderr so the password appears nowhere.
    EXPECT_THAT(run.err, HasSubstr("zembo-cli: PostgreSQL postgresql://line:***@/zembo?host="));
    EXPECT_THAT(run.err, HasSubstr("No such file or directory"));
    EXPECT_THAT(run.err + run.out, Not(HasSubstr("Geheim-42")));
}

// A report opened in a spreadsheet runs no formula a name or a message
// holds, and a terminal shows control characters in names as text. A
// serial on a unit whose record was never saved is listed for settling.
TEST_F(StationCli, ReportsAreSafeToOpen) {
    {
        // The holder copies this process's but has a pid of 999999999, which no process has.
        // Serial 7, taken under it and marked written with no finishUnit, is therefore used
        // without a record, and the report lists it for settling.
        Holder gone = thisProcess();
        gone.pid = 999999999;
        const auto ended = openDatabase("", dir_.path(), gone);
        ended->serialWritten(ended->takeSerial(7, "line-1", 1));
        const auto db = openDatabase("", dir_.path());
        // Each row puts a spreadsheet formula lead character or a control character at the start
        // of the station, the operator or the message.
        const struct {
            const char* station;
            const char* operatorName;
            const char* message;
        } units[] = {
            {"=HYPERLINK(\"http://x\")", "+1", "-2+3"},
            {"@SUM(A1)", "\tTab", "\rCR"},
            {"line\x1b]0;owned\x07", "Eve\x1b[2J", "a\x7f\xc2\x9b"},
        };
        for (const auto& u : units) {
            UnitRecord r;
            r.timeUtc = "2026-12-16T10:00:00Z";
            r.station = u.station;
            r.operatorName = u.operatorName;
            r.message = u.message;
            r.lane = 1;
            // These records leave passed unset, and the CSV shows them as FAIL.
            db->finishUnit(r);
        }
    }
    const auto csv = cli({"station", "report", "--data-dir", dir_.path().string(), "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    // CSV fields that start with =, +, -, @, a tab or CR get a leading apostrophe so a spreadsheet
    // reads them as text; a field that also needs quoting, for its quotes or its CR, is quoted
    // after the apostrophe is added.
    EXPECT_THAT(csv.out, HasSubstr(",\"'=HYPERLINK(\"\"http://x\"\")\",'+1,"));
    EXPECT_THAT(csv.out, HasSubstr(",FAIL,'-2+3,"));
    EXPECT_THAT(csv.out, HasSubstr(",'@SUM(A1),'\tTab,"));
    EXPECT_THAT(csv.out, HasSubstr(",FAIL,\"'\rCR\","));
    const auto text = cli({"station", "report", "--data-dir", dir_.path().string()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("serials used without a record"));
    EXPECT_THAT(text.out, HasSubstr("settle them by hand): 7\n"));
    // The text report writes control bytes and DEL as \xNN escapes, so the terminal sequences
    // print as plain text and no raw ESC reaches the output.
    EXPECT_THAT(text.out, HasSubstr("line\\x1B]0;owned\\x07 lane 1"));
    EXPECT_THAT(text.out, HasSubstr("Eve\\x1B[2J"));
    // The two bytes C2 9B, the UTF-8 form of code point 0x9B, come out as the single escape \x9B.
    EXPECT_THAT(text.out, HasSubstr("a\\x7F\\x9B\n"));
    EXPECT_THAT(text.out, Not(HasSubstr("\x1b")));
}

// A report or a check of a database file that is not there says so and
// leaves none behind; a station run still makes its own.
TEST_F(StationCli, AMissingDatabaseFileIsNamedNotCreated) {
    write("job.json",
          R"({"image": "app.hex", "sha256": ")" + sha_ + R"(", "processor": "ATmega328"})");
    const std::string missing = dir_.file("typo.db");
    // These commands only read, so a missing file must be reported and not created: an explicit
    // --db path, a --data-dir with no station.db in it, and a check given --db.
    const std::vector<std::string> commands[] = {
        {"station", "report", "--db", missing},
        {"station", "report", "--data-dir", dir_.path().string()},
        {"station", "check", dir_.file("job.json"), "--db", missing},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto run = cli(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr(": no such database file"));
    }
    // Neither the named file nor the default station.db may be left behind by any of the three
    // commands.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("station.db")));
}

// One box, one lane: the same device under two names is refused as the
// same name twice is.
TEST_F(StationCli, RunRefusesOneBoxUnderTwoNames) {
    write("job.json",
          R"({"image": "app.hex", "sha256": ")" + sha_ + R"(", "processor": "ATmega328"})");
    // An empty regular file is enough for the port path to exist.
    write("ttyBOX", "");
    std::filesystem::create_symlink(dir_.file("ttyBOX"), dir_.file("zembo-box"));
    const auto run =
        cli({"station", "run", dir_.file("job.json"), "--data-dir", dir_.path().string(), "--count",
             "1", "--port", dir_.file("zembo-box"), "--port", dir_.file("ttyBOX")});
    // zembo-box is a symlink to ttyBOX, so both paths reach one file; the run is refused with exit
    // code 2, names both paths, and leaves no station.db behind.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("--port " + dir_.file("ttyBOX") + " and --port " +
                                   dir_.file("zembo-box") + " are the same box"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("station.db")));
}

// The database address is libpq's to read: the keyword form is a server,
// never a file of that name; no message shows the password, whatever it
// holds.
TEST_F(StationCli, DatabaseAddressesAreReadByLibpqAndHideThePassword) {
    const std::string socket = dir_.file("no-server-here");
    // Every address points its host at a socket directory that does not exist, so each report
    // fails to connect and the error path is what gets checked. For some addresses only a tail of
    // the password is looked for, such as ss-wd for pa/ss-wd.
    const struct {
        std::string url;
        std::string password;
    } cases[] = {
        {"host=" + socket + " dbname=line user=station password=Kw0rd-1", "Kw0rd-1"},
        {"host=" + socket + " dbname=line password='Kw or/d@#?'", "Kw or/d@#?"},
        {"postgresql://station:pa?ss-wd@/line?host=" + socket, "pa?ss-wd"},
        {"postgresql://station:pa#ss-wd@/line?host=" + socket, "pa#ss-wd"},
        {"postgresql://station:pa/ss-wd@/line?host=" + socket, "ss-wd"},
        {"postgresql://station:p@ss-wd@/line?host=" + socket, "ss-wd"},
        {"postgresql://station@/line?host=" + socket + "&password=se#cr%3Ft", "cr%3Ft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto run = cli({"station", "report", "--db", c.url});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("PostgreSQL"));
        EXPECT_THAT(run.err + run.out, Not(HasSubstr(c.password)));
    }
    // Not one of them was taken for a file name.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        files.push_back(entry.path().filename().string());
    }
    // After all the failed reports the folder holds only app.hex from SetUp, so none of the
    // addresses was opened or created as an SQLite file.
    EXPECT_THAT(files, ::testing::ElementsAre("app.hex"));
    // The misspelled keyword makes the address one the station does not recognise; the message
    // quotes the unknown word but still not the password.
    const auto typo = cli({"station", "report", "--db", "hots=db dbname=line password=Kw0rd-2"});
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_THAT(typo.err, HasSubstr("not a database this station knows"));
    EXPECT_THAT(typo.err, HasSubstr("hots"));
    EXPECT_THAT(typo.err, Not(HasSubstr("Kw0rd-2")));
}

}  // namespace
}  // namespace zembo::station
