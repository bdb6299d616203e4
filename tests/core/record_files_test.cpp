/*
 * Tests RecordFiles through the files it writes into a scratch folder: a 94-line settings file,
 * appended history and log lines, and a binary file of fixed-size records that links a program
 * file to its processor and fuses. Each test gets a fresh folder and a RecordFiles on it, built by
 * the fixture. Test data is written byte for byte with spit and joinCrlf, and read back with
 * readFile and splitCrlf, so each check sees exactly what is on disk. The quick-list tests need no
 * folder and call putJobInQuickList alone. AssociationTest reuses the fixture to build association
 * records through its remember helper.
 */
#include "core/record_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "tests/support/file_job.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/read_file.h"

namespace zembo {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using ::testing::HasSubstr;
using testing::readFile;

// Binary mode keeps line ends exactly as given, so tests control CR and LF themselves; trunc
// replaces what an earlier write left.
void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// Splits only on CR LF; a lone CR or LF stays inside its line. A final CR LF adds no empty
// element: "a\r\nb\r\n" and "a\r\nb" both give {"a", "b"}, which is why a saved file counts
// exactly 94 lines.
std::vector<std::string> splitCrlf(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t end = s.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(s.substr(pos));
            break;
        }
        lines.push_back(s.substr(pos, end - pos));
        // Steps past both bytes of the separator.
        pos = end + 2;
    }
    return lines;
}

// Each test gets its own folder and a RecordFiles built on it; AssociationTest derives from it to
// share both.
class RecordFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep runs and tests from sharing a folder; remove_all clears
        // anything an aborted earlier run left there.
        dir_ = fs::temp_directory_path() /
               ("zembo-records-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The tests show the second argument with a slash added as the default file path.
        files_ = std::make_unique<RecordFiles>(dir_, "/opt/zembo");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path settingsPath() const { return dir_ / "DefaultW.dat"; }

    // 94 lines as a settings file of the defaults would hold them, for tests
    // that change a few lines.
    static std::vector<std::string> defaultLines() {
        // Header lines: port, file name, file type, processor, two reserved lines, baud and
        // language, where "1" reads as German.
        std::vector<std::string> l = {"1", "", "2", "5", "0", "0", "115200", "1"};
        // Quick-list entries 1 to 8, four lines each: name, file type, processor, packed fuses;
        // they fill indexes 8 to 39.
        for (int i = 0; i < 8; ++i) {
            l.insert(l.end(), {"", "0", "0", "0"});
        }
        // Index 40 is the file path, 41 to 43 the low, high and extended fuses as decimals (239,
        // 217, 255 are 0xEF, 0xD9, 0xFF).
        l.insert(l.end(), {"/opt/zembo/", "239", "217", "255"});
        // Entries 9 to 20 fill indexes 44 to 91.
        for (int i = 0; i < 12; ++i) {
            l.insert(l.end(), {"", "0", "0", "0"});
        }
        // Partner number and first serial number close the file: 8 + 32 + 4 + 48 + 2 = 94 lines.
        l.insert(l.end(), {"2", "1000"});
        return l;
    }

    // Every line, the last included, ends in CR LF, as a save writes it, so whole files can be
    // compared byte for byte.
    static std::string joinCrlf(const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& l : lines) {
            s += l + "\r\n";
        }
        return s;
    }

    fs::path dir_;
    std::unique_ptr<RecordFiles> files_;
};

// With no settings file, loading reports no error and writes the defaults out.
TEST_F(RecordFilesTest, FirstStartWritesDefaults) {
    FileJob s;
    EXPECT_EQ(files_->loadSettings(s.settings, s.job), "");
    EXPECT_EQ(s.settings.language, Language::German);
    EXPECT_EQ(s.settings.port, 1);
    EXPECT_EQ(s.job.processor, 5);
    EXPECT_EQ(s.job.fileType, 2);
    EXPECT_EQ(s.job.fuseLow, 0xEF);
    EXPECT_EQ(s.job.fuseHigh, 0xD9);
    EXPECT_EQ(s.job.fuseExtended, 0xFF);
    EXPECT_EQ(s.settings.baud, 115200);
    EXPECT_EQ(s.job.filePath, "/opt/zembo/");
    EXPECT_EQ(s.settings.partnerNumber, 2);
    EXPECT_EQ(s.settings.firstSerialNumber, 1000);
    // Quick-list entries are addressed 1 to 20.
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(s.settings.quickList[i].fileName, "");
    }
    EXPECT_EQ(readFile(settingsPath()), joinCrlf(defaultLines()));
}

TEST_F(RecordFilesTest, SaveAndLoadRoundTripEveryLine) {
    FileJob a;
    files_->loadSettings(a.settings, a.job);
    a.settings.port = 7;
    a.job.fileName = "/home/t/Lampe V2.hex";
    a.job.fileType = 6;
    a.job.processor = 34;
    a.settings.reserved = -3;
    a.settings.baud = 9600;
    a.settings.language = Language::English;
    a.job.filePath = "/home/t/";
    a.job.fuseLow = 1;
    a.job.fuseHigh = 2;
    a.job.fuseExtended = 3;
    a.settings.partnerNumber = 4;
    a.settings.firstSerialNumber = 5;
    for (int i = 1; i <= 20; ++i) {
        // Names carry a multi-byte character to show the bytes are written and read unchanged.
        a.settings.quickList[i].fileName = "/f/" + std::to_string(i) + "\xc3\xa4.hex";
        a.settings.quickList[i].fileType = i % 9;
        a.settings.quickList[i].processor = 20 + i;
        // Each entry gets its own packed value, so an entry written to the wrong place would show.
        a.settings.quickList[i].packedFuses = 0xFFD9E2 - i;
    }
    ASSERT_EQ(files_->saveSettings(a.settings, a.job), "");
    const auto lines = splitCrlf(readFile(settingsPath()));
    // A second save keeps the 94-line layout.
    ASSERT_EQ(lines.size(), 94u);
    // The reserved value is written to both reserved lines.
    EXPECT_EQ(lines[4], "-3");
    EXPECT_EQ(lines[5], "-3");
    EXPECT_EQ(lines[8], "/f/1\xc3\xa4.hex");
    EXPECT_EQ(lines[40], "/home/t/");
    EXPECT_EQ(lines[44], "/f/9\xc3\xa4.hex");
    EXPECT_EQ(lines[93], "5");

    FileJob b;
    ASSERT_EQ(files_->loadSettings(b.settings, b.job), "");
    EXPECT_EQ(b.settings.port, 7);
    EXPECT_EQ(b.job.fileName, a.job.fileName);
    EXPECT_EQ(b.settings.reserved, -3);
    EXPECT_EQ(b.settings.language, Language::English);
    EXPECT_EQ(b.job.filePath, "/home/t/");
    EXPECT_EQ(b.settings.quickList, a.settings.quickList);
    EXPECT_EQ(b.settings.firstSerialNumber, 5);
}

// On reading, the second reserved line overrides the first.
TEST_F(RecordFilesTest, SecondDummyLineWins) {
    auto lines = defaultLines();
    lines[4] = "11";
    lines[5] = "22";
    spit(settingsPath(), joinCrlf(lines));
    FileJob s;
    EXPECT_EQ(files_->loadSettings(s.settings, s.job), "");
    EXPECT_EQ(s.settings.reserved, 22);
}

// Eight lines cover only the header; each later setting keeps its default.
TEST_F(RecordFilesTest, ShortFileKeepsLaterDefaults) {
    spit(settingsPath(), "3\r\n/x/a.hex\r\n0\r\n21\r\n0\r\n0\r\n57600\r\n2\r\n");
    FileJob s;
    EXPECT_EQ(files_->loadSettings(s.settings, s.job), "");
    EXPECT_EQ(s.settings.port, 3);
    EXPECT_EQ(s.job.fileName, "/x/a.hex");
    EXPECT_EQ(s.job.fileType, 0);
    EXPECT_EQ(s.job.processor, 21);
    EXPECT_EQ(s.settings.baud, 57600);
    // Language "2" reads as English.
    EXPECT_EQ(s.settings.language, Language::English);
    EXPECT_EQ(s.settings.quickList[1].fileName, "");
    EXPECT_EQ(s.job.fuseLow, 0xEF);
    EXPECT_EQ(s.job.fuseHigh, 0xD9);
    EXPECT_EQ(s.job.fuseExtended, 0xFF);
    EXPECT_EQ(s.job.filePath, "/opt/zembo/");
}

TEST_F(RecordFilesTest, LineEndsOfEveryKindAndNoFinalLineEnd) {
    // LF, CR and CR LF each end a line, spaces around a number are ignored, and the last line is
    // read without any line end.
    spit(settingsPath(), "4\n/y.hex\r5\r\n 22 \n0\n0\n115200\n2");
    FileJob s;
    EXPECT_EQ(files_->loadSettings(s.settings, s.job), "");
    EXPECT_EQ(s.settings.port, 4);
    EXPECT_EQ(s.job.fileName, "/y.hex");
    EXPECT_EQ(s.job.fileType, 5);
    EXPECT_EQ(s.job.processor, 22);
    EXPECT_EQ(s.settings.language, Language::English);
}

TEST_F(RecordFilesTest, LineWithoutNumberStopsThereWithMessage) {
    struct Case {
        int line;  // 0-based
        std::string text;
    };
    // Failing lines: letters, an empty line, a value too large for 32 bits, a number followed by
    // junk, and a lone minus in the high fuse.
    const Case cases[] = {{2, "abc"}, {3, ""}, {6, "99999999999"}, {7, "1x"}, {42, "-"}};
    for (const Case& c : cases) {
        auto lines = defaultLines();
        lines[0] = "9";
        lines[1] = "/before.hex";
        lines[41] = "1";  // fuse low, before line 42
        lines[c.line] = c.text;
        spit(settingsPath(), joinCrlf(lines));
        FileJob s;
        const std::string error = files_->loadSettings(s.settings, s.job);
        EXPECT_THAT(error, HasSubstr("DefaultW.dat")) << c.text;
        EXPECT_THAT(error, HasSubstr("line " + std::to_string(c.line + 1))) << c.text;
        EXPECT_EQ(s.settings.port, 9);
        EXPECT_EQ(s.job.fileName, "/before.hex");
        // Only the case failing at index 42 read the fuse line before it; every other case stopped
        // earlier and keeps 0xEF.
        EXPECT_EQ(s.job.fuseLow, c.line > 41 ? 1 : 0xEF) << c.text;
        EXPECT_EQ(s.settings.firstSerialNumber, 1000);
    }
}

// A name of 100000 bytes is cut to 255 and reading goes on, so the file type on the next line
// still arrives.
TEST_F(RecordFilesTest, LongTextLinesAreCutAndLanguageThreeIsKept) {
    auto lines = defaultLines();
    lines[1] = std::string(100000, 'p');
    lines[7] = "3";
    spit(settingsPath(), joinCrlf(lines));
    FileJob s;
    EXPECT_EQ(files_->loadSettings(s.settings, s.job), "");
    EXPECT_EQ(s.job.fileName, std::string(255, 'p'));
    EXPECT_EQ(s.job.fileType, 2);
    // Language 3 is neither refused nor mapped to one of the other two.
    EXPECT_EQ(languageNumber(s.settings.language), 3);
}

// Junk in the settings file is refused at the first line that is no number,
// and what comes after that line keeps its default; a text line longer than
// a setting may be is cut. Reading never rewrites the file: the person may
// still want what is in it.
TEST_F(RecordFilesTest, BinaryJunkIsRefusedAndLeftAsItIs) {
    // A fixed seed gives the same junk every run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Lengths run from 0 to 2999 bytes.
        std::string junk(static_cast<std::size_t>(rng() % 3000), '\0');
        for (char& c : junk) {
            // About one byte in four is a digit 0 to 3, CR or LF, so lines and numbers appear
            // among the random bytes.
            c = static_cast<char>(rng() % 4 == 0 ? "0123\r\n"[rng() % 6] : rng());
        }
        spit(settingsPath(), junk);
        FileJob s;
        const std::string error = files_->loadSettings(s.settings, s.job);
        // The file is compared whole, error or not.
        EXPECT_TRUE(readFile(settingsPath()) == junk) << "the read changed the file";
        if (!error.empty()) {
            EXPECT_THAT(error, HasSubstr("DefaultW.dat"));
            EXPECT_THAT(error, HasSubstr("does not hold a number"));
            // The last line is a number; a refusal anywhere leaves it unread.
            EXPECT_EQ(s.settings.firstSerialNumber, 1000);
        }
        // The 255-byte cut holds whatever the junk, whether reading stopped or not.
        EXPECT_LE(s.job.fileName.size(), 255u);
        EXPECT_LE(s.job.filePath.size(), 255u);
        for (int i = 1; i <= 20; ++i) {
            EXPECT_LE(s.settings.quickList[i].fileName.size(), 255u) << i;
        }
    }
}

// A file with nothing in it is read as the defaults, and stays empty.
TEST_F(RecordFilesTest, EmptyFileReadsAsTheDefaults) {
    // An empty file exists, unlike the missing file of FirstStartWritesDefaults.
    spit(settingsPath(), "");
    FileJob s;
    EXPECT_EQ(files_->loadSettings(s.settings, s.job), "");
    EXPECT_EQ(s.settings.port, 1);
    EXPECT_EQ(s.job.processor, 5);
    EXPECT_EQ(s.settings.baud, 115200);
    EXPECT_EQ(s.job.filePath, "/opt/zembo/");
    EXPECT_EQ(s.settings.firstSerialNumber, 1000);
    // No defaults are written into the empty file.
    EXPECT_EQ(readFile(settingsPath()), "");
}

// A first save gives a file of known content to compare against.
TEST_F(RecordFilesTest, FailedSaveKeepsTheOldFile) {
    FileJob s;
    files_->loadSettings(s.settings, s.job);
    s.settings.port = 4;
    ASSERT_EQ(files_->saveSettings(s.settings, s.job), "");
    const std::string before = readFile(settingsPath());
    s.settings.port = 5;
    {
        // Every write beyond 100 bytes fails, as on a full disk.
        FileSizeLimit limit(100);
        EXPECT_THAT(files_->saveSettings(s.settings, s.job), HasSubstr("DefaultW.dat"));
    }
    EXPECT_EQ(readFile(settingsPath()), before);
    // Only the settings file is left, so the failed save leaves no partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(RecordFilesTest, SaveLeavesAnotherSavesFileAlone) {
    // Another program (the window program or zembo-cli) in the middle of its
    // own save: its new file is neither taken over nor in the way.
    const fs::path theirs = dir_ / "DefaultW.dat.new";
    spit(theirs, "their half-written settings");
    FileJob s;
    files_->loadSettings(s.settings, s.job);
    s.settings.port = 6;
    ASSERT_EQ(files_->saveSettings(s.settings, s.job), "");
    EXPECT_EQ(readFile(theirs), "their half-written settings");
    // The first line holds the new port, so the save went through.
    EXPECT_EQ(splitCrlf(readFile(settingsPath()))[0], "6");
}

// The kept prefix is the longest one of whole characters that fits in 255 bytes.
TEST_F(RecordFilesTest, LongTextsAreCutBetweenCharacters) {
    // Texts of two-, three- and four-byte characters, each longer than
    // what is kept, with the cut falling inside a character.
    for (const std::string character : {"\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
        const std::string prefix = "/x";
        // With 253 bytes left after "/x", 253 is not a multiple of 2, 3 or 4, so a cut at 255
        // would split a character.
        ASSERT_NE((255 - prefix.size()) % character.size(), 0u);
        std::string name = prefix;
        while (name.size() < 300) {
            name += character;
        }
        // Two-byte: 2 + 126 * 2 = 254; three-byte: 2 + 84 * 3 = 254; four-byte: 2 + 63 * 4 = 254.
        const std::string expected = name.substr(
            0, prefix.size() + (255 - prefix.size()) / character.size() * character.size());
        ASSERT_LE(expected.size(), 255u);
        SCOPED_TRACE(expected.size());
        FileJob a;
        files_->loadSettings(a.settings, a.job);
        a.job.fileName = name;
        a.settings.quickList[1].fileName = name;
        ASSERT_EQ(files_->saveSettings(a.settings, a.job), "");
        const auto lines = splitCrlf(readFile(settingsPath()));
        EXPECT_EQ(lines[1], expected);
        EXPECT_EQ(lines[8], expected);
        FileJob b;
        ASSERT_EQ(files_->loadSettings(b.settings, b.job), "");
        EXPECT_EQ(b.job.fileName, expected);

        // A file written by hand with the whole name is cut the same way
        // on reading.
        auto hand = defaultLines();
        hand[1] = name;
        spit(settingsPath(), joinCrlf(hand));
        FileJob h;
        ASSERT_EQ(files_->loadSettings(h.settings, h.job), "");
        EXPECT_EQ(h.job.fileName, expected);
    }
}

// A folder that does not exist gives defaults and a message naming the file.
TEST_F(RecordFilesTest, UnreadableSettingsDirectoryGivesDefaultsAndMessage) {
    RecordFiles missing(dir_ / "no" / "such" / "dir", "/opt/zembo");
    FileJob s;
    EXPECT_THAT(missing.loadSettings(s.settings, s.job), HasSubstr("DefaultW.dat"));
    EXPECT_EQ(s.job.processor, 5);
}

// History and log files are appended to, one CR LF line per call.
TEST_F(RecordFilesTest, HistoryAndLogLines) {
    // A fixed stamp makes each history line predictable.
    files_->setHistoryClock([] { return HistoryStamp{"16.12.2026", "06:24:18"}; });
    FileJob s;
    s.job.fileName = "/a/b.hex";
    EXPECT_EQ(files_->appendHistory(s.job), "");
    s.job.fileName = "/a/c.hex";
    EXPECT_EQ(files_->appendHistory(s.job), "");
    EXPECT_EQ(readFile(dir_ / "HistoryW.TXT"),
              "Prog-Datum/Zeit : 16.12.2026/06:24:18  Datei : /a/b.hex\r\n"
              "Prog-Datum/Zeit : 16.12.2026/06:24:18  Datei : /a/c.hex\r\n");

    files_->appendLog("FT_Device_String : /ZEMBO/", kNoLogValue);
    files_->appendLog(
        "Pr\xc3\xbc"
        "fsumme Ist  : ",
        5);
    // A value follows its text after two spaces: 5 gives "  5", and -1 gives "  -1".
    files_->appendLog("neg", -1);
    EXPECT_EQ(readFile(dir_ / "LogW.TXT"),
              "FT_Device_String : /ZEMBO/\r\nPr\xc3\xbc"
              "fsumme Ist  :   5\r\nneg  -1\r\n");
    EXPECT_EQ(files_->lastLogError(), "");
}

// After dropTraceLines, the log line appended here creates no file and sets no error.
TEST_F(RecordFilesTest, DroppedTraceLinesLeaveNoFile) {
    files_->dropTraceLines();
    files_->appendLog("FT_Device_String : /ZEMBO/", kNoLogValue);
    EXPECT_FALSE(fs::exists(dir_ / "LogW.TXT"));
    EXPECT_EQ(files_->lastLogError(), "");
}

// The entry named like the job moves to the top and takes the job's data; only the entries above
// it move down one place.
TEST(QuickList, MovesExistingEntryToTop) {
    auto s = std::make_unique<FileJob>();
    for (int i = 1; i <= 20; ++i) {
        s->settings.quickList[i].fileName = "f" + std::to_string(i);
        s->settings.quickList[i].processor = i;
    }
    s->job.fileName = "f5";
    s->job.fileType = 3;
    s->job.processor = 34;
    s->job.fuseLow = 0xE2;
    s->job.fuseHigh = 0xD9;
    s->job.fuseExtended = 0xFD;
    putJobInQuickList(s->settings, s->job);
    const char* expected[] = {"f5",  "f1",  "f2",  "f3",  "f4",  "f6",  "f7",  "f8",  "f9",  "f10",
                              "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20"};
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(s->settings.quickList[i].fileName, expected[i - 1]) << i;
    }
    EXPECT_EQ(s->settings.quickList[1].fileType, 3);
    EXPECT_EQ(s->settings.quickList[1].processor, 34);
    // Low fuse + 256 * high + 65536 * extended: 0xE2 + 0xD900 + 0xFD0000 = 0xFDD9E2.
    EXPECT_EQ(s->settings.quickList[1].packedFuses, 0xE2 + 256 * 0xD9 + 65536 * 0xFD);
    // Entry 6 was below the moved one and keeps its place and data.
    EXPECT_EQ(s->settings.quickList[6].processor, 6);
}

// Names compare case-sensitively, so "F3" is new: every entry moves down one and the last ("f20")
// is dropped.
TEST(QuickList, NewFileDropsLastAndCaseMatters) {
    auto s = std::make_unique<FileJob>();
    for (int i = 1; i <= 20; ++i) {
        s->settings.quickList[i].fileName = "f" + std::to_string(i);
    }
    s->job.fileName = "F3";
    putJobInQuickList(s->settings, s->job);
    EXPECT_EQ(s->settings.quickList[1].fileName, "F3");
    EXPECT_EQ(s->settings.quickList[2].fileName, "f1");
    EXPECT_EQ(s->settings.quickList[4].fileName, "f3");
    EXPECT_EQ(s->settings.quickList[20].fileName, "f19");

    // The last entry programmed again: it goes to the top, nothing is lost.
    s->job.fileName = "f19";
    // "f19" is now entry 20; taking it out makes room, so "f18" becomes last and nothing is
    // dropped.
    putJobInQuickList(s->settings, s->job);
    EXPECT_EQ(s->settings.quickList[1].fileName, "f19");
    EXPECT_EQ(s->settings.quickList[2].fileName, "F3");
    EXPECT_EQ(s->settings.quickList[20].fileName, "f18");
}

// Empty and whitespace-only names leave the list alone.
TEST(QuickList, BlankNameDoesNothing) {
    auto s = std::make_unique<FileJob>();
    s->settings.quickList[1].fileName = "keep";
    for (const char* name : {"", " ", "\t"}) {
        s->job.fileName = name;
        putJobInQuickList(s->settings, s->job);
        EXPECT_EQ(s->settings.quickList[1].fileName, "keep");
        EXPECT_EQ(s->settings.quickList[2].fileName, "");
    }
}

class AssociationTest : public RecordFilesTest {
  protected:
    fs::path assocPath() const { return dir_ / "PrzFileAssW.TXT"; }
    // Fixes the fuses, so tests vary only name, type and processor. An ASSERT failing here leaves
    // only this helper, not the test.
    void remember(const std::string& name, int32_t type, int32_t proc) {
        s_->job.fileName = name;
        s_->job.fileType = type;
        s_->job.processor = proc;
        s_->job.fuseLow = 0xE2;
        s_->job.fuseHigh = 0xD9;
        s_->job.fuseExtended = 0xFD;
        ASSERT_EQ(files_->saveProcessorForFile(s_->job), "");
    }
    std::unique_ptr<FileJob> s_ = std::make_unique<FileJob>();
};

// Each record is 276 bytes: a length byte, the name, zero padding, then one field every four bytes
// from byte 252.
TEST_F(AssociationTest, RecordLayoutIsExact) {
    remember("/p/a.hex", 6, 34);
    const std::string bytes = readFile(assocPath());
    ASSERT_EQ(bytes.size(), 276u);
    std::string expected(276, '\0');
    // The length byte is the name's byte count.
    expected[0] = 8;
    expected.replace(1, 8, "/p/a.hex");
    // Type at 252, processor at 256, zeros at 260, low, high and extended fuses at 264, 268 and
    // 272.
    expected[252] = 6;
    expected[256] = 34;
    expected[264] = static_cast<char>(0xE2);
    expected[268] = static_cast<char>(0xD9);
    expected[272] = static_cast<char>(0xFD);
    EXPECT_EQ(bytes, expected);
}

// Saving a name already present rewrites that record; a name differing only in case gets its own.
TEST_F(AssociationTest, LookupUpdateAndCase) {
    remember("/p/a.hex", 6, 34);
    remember("/p/b.hex", 2, 21);
    remember("/p/a.hex", 7, 20);  // updated in place
    remember("/p/A.hex", 1, 5);   // another file
    // Four saves, three records: the third save rewrote the first record.
    EXPECT_EQ(fs::file_size(assocPath()), 3u * 276u);

    FileJob q;
    q.job.fileName = "/p/a.hex";
    EXPECT_EQ(files_->loadProcessorForFile(q.job), "");
    EXPECT_EQ(q.job.fileType, 7);
    EXPECT_EQ(q.job.processor, 20);
    EXPECT_EQ(q.job.fuseLow, 0xE2);
    EXPECT_EQ(q.job.fuseExtended, 0xFD);

    FileJob none;
    none.job.fileName = "/p/c.hex";
    none.job.processor = 99;
    files_->loadProcessorForFile(none.job);
    EXPECT_EQ(none.job.processor, 99);
}

// A 305-byte name is stored cut, so later saves find and rewrite the same record.
TEST_F(AssociationTest, LongPathKeepsOneRecordAndNeverMatches) {
    const std::string longName = "/" + std::string(300, 'd') + ".hex";
    remember(longName, 6, 34);
    remember(longName, 6, 34);
    remember(longName, 2, 21);
    EXPECT_EQ(fs::file_size(assocPath()), 276u);
    FileJob q;
    q.job.fileName = longName;
    q.job.processor = 99;
    // Lookup compares the whole name with the cut one stored, finds no match and leaves the job
    // alone.
    files_->loadProcessorForFile(q.job);
    EXPECT_EQ(q.job.processor, 99);
    EXPECT_EQ(q.job.fileName, longName);
}

// The stored name is at most 250 bytes and is cut between characters, as in the settings file.
TEST_F(AssociationTest, LongNameIsCutBetweenCharacters) {
    std::string name = "/";
    while (name.size() < 300) {
        name += "\xc3\xbc";
    }
    remember(name, 6, 34);
    remember(name, 2, 21);
    const std::string bytes = readFile(assocPath());
    ASSERT_EQ(bytes.size(), 276u);
    // 250 would end inside the 125th character.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 249);
    // "/" plus 124 two-byte characters is 249 bytes; byte 250 stays zero.
    EXPECT_EQ(bytes.substr(1, 249), name.substr(0, 249));
    EXPECT_EQ(bytes[250], '\0');
    FileJob q;
    q.job.fileName = name.substr(0, 249);
    files_->loadProcessorForFile(q.job);
    // The second save rewrote the record, so the cut name finds processor 21.
    EXPECT_EQ(q.job.processor, 21);
}

TEST_F(AssociationTest, DamagedFiles) {
    remember("/p/a.hex", 6, 34);
    // A torn record at the end and a record with a length byte of 255.
    std::string bytes = readFile(assocPath());
    std::string bad(276, 'z');
    bad[0] = static_cast<char>(255);
    // A 'z' record whose length byte exceeds 250, then 100 bytes too few to make a record.
    bytes += bad + std::string(100, 'x');
    spit(assocPath(), bytes);

    FileJob q;
    q.job.fileName = "/p/a.hex";
    files_->loadProcessorForFile(q.job);
    EXPECT_EQ(q.job.processor, 34);
    q.job.fileName = std::string(250, 'z');
    // The length byte of 255 is read as 250.
    files_->loadProcessorForFile(q.job);  // the damaged name reads as 250 'z'
    EXPECT_EQ(q.job.fileName, std::string(250, 'z'));

    // A new record goes after the last whole one, over the torn tail.
    remember("/p/new.hex", 3, 22);
    // Original, damaged and new record: three whole records, and the 100-byte tail is gone.
    EXPECT_EQ(fs::file_size(assocPath()), 3u * 276u);
    FileJob r;
    r.job.fileName = "/p/new.hex";
    files_->loadProcessorForFile(r.job);
    EXPECT_EQ(r.job.processor, 22);
}

}  // namespace
}  // namespace zembo
