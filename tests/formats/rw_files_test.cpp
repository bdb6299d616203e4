/*
 * Tests loading and saving image files through the type-code dispatch. It covers the file type
 * names, the six-digit hex helper, and the result texts for missing, unreadable, device, pipe and
 * unknown inputs and for a file holding one byte. Saving must replace a file only when the whole
 * write succeeds, keep its mode, follow links and cope with the longest names and read-only
 * folders. Every writer's file is read back by its reader, every reader is fed hostile bytes, and
 * faulty lines are loaded with clearing off. A const image is dumped while mincore shows that its
 * untouched buffer pages stay out of memory.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "format_test_util.h"
#include "formats/detect.h"
#include "formats/hex_text.h"
#include "tests/support/file_size_limit.h"

namespace zembo::test {
namespace {

namespace fs = std::filesystem;
using zembo::testing::FileSizeLimit;

// Codes 0 to 8 index both tables directly, so the table order must follow the type codes.
TEST(FileTypes, NamesInBothLanguages) {
    const char* english[] = {"Bin - file",
                             "HEX-Dump - file",
                             "Intel standard format",
                             "Intel extended format",
                             "Tektronix standard format",
                             "Tektronix extended format",
                             "Motorola S1 file",
                             "Motorola S2 file",
                             "Motorola S3 file"};
    const char* german[] = {
        "Binaer - Datei",        "HEX-Dump - Datei",          "Intel Standard Format",
        "Intel Extended Format", "Tektronix Standard Format", "Tektronix Extended Format",
        "Motorola S1 Datei",     "Motorola S2 Datei",         "Motorola S3 Datei"};
    auto en = newFileJob(Language::English);
    auto de = newFileJob(Language::German);
    for (int32_t code = 0; code <= 8; ++code) {
        EXPECT_EQ(fileTypeName(en->settings.language, code), english[code]);
        EXPECT_EQ(fileTypeName(de->settings.language, code), german[code]);
    }
    de->settings.language = languageFromNumber(0);  // anything but 2 is German
    EXPECT_EQ(fileTypeName(de->settings.language, 2), "Intel Standard Format");
    EXPECT_EQ(fileTypeName(en->settings.language, kElf), "ELF file");
    EXPECT_EQ(fileTypeName(de->settings.language, kElf), "ELF - Datei");
    // Negative codes and codes past the known ones, other than kElf, get the unknown-format text
    // in either language.
    for (int32_t code : {-1, 10, 127}) {
        EXPECT_EQ(fileTypeName(en->settings.language, code), "Unknown format");
        EXPECT_EQ(fileTypeName(de->settings.language, code), "Unbekanntes Format");
    }
}

// toHex6 replaces the whole buffer ("junk" is gone) with six upper-case digits of the low 24 bits.
// Bits above them are dropped, so (1 << 24) + 5 gives 000005 and -1 gives FFFFFF.
TEST(FileTypes, Dechex) {
    const std::pair<int32_t, const char*> cases[] = {{255, "0000FF"},
                                                     {-1, "FFFFFF"},
                                                     {(1 << 24) + 5, "000005"},
                                                     {0, "000000"},
                                                     {0xABCDEF, "ABCDEF"}};
    for (const auto& [x, hex] : cases) {
        std::string h = "junk";
        toHex6(x, h);
        EXPECT_EQ(h, hex);
    }
}

// Each test gets its own temporary folder and a fresh English job.
class FileDispatch : public ::testing::Test {
  protected:
    TempDir dir;
    std::unique_ptr<FileJob> s = newFileJob(Language::English);
};

// The image is cleared before the missing file is found, so the bytes put at 0x10 are gone. An
// empty name yields the same text with nothing after the colon.
TEST_F(FileDispatch, MissingFileClearsAndSaysSo) {
    put(*s, 0x10, {1, 2, 3});
    const std::string name = dir.file("nothing.hex");
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, name, kIntelHex),
              "Error :  File not found  : " + name);
    EXPECT_FALSE(s->job.image.hasData());
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, "", kIntelHex),
              "Error :  File not found  : ");
}

// The 250-character name plus the folder path makes the text longer than 255 characters; only its
// first 255 are returned.
TEST_F(FileDispatch, ResultTextsStopAt255Characters) {
    const std::string name = dir.file(std::string(250, 'n'));
    const std::string r = loadImageFile(s->job, s->settings.language, name, kIntelHex);
    EXPECT_EQ(r.size(), 255u);
    EXPECT_EQ(r, ("Error :  File not found  : " + name).substr(0, 255));
}

// One data byte sets start equal to stop, which counts as no data although the byte is loaded. The
// callback receives the box text once per load, with the name shortened.
TEST_F(FileDispatch, OneByteCountsAsNoData) {
    const std::string name = dir.file("one.hex");
    writeFile(name, ":01000000AB54\r\n:00000001FF\r\n");
    std::vector<std::string> boxes;
    for (Language lang : {Language::English, Language::German}) {
        s->settings.language = lang;
        const std::string r = loadImageFile(s->job, s->settings.language, name, kIntelHex,
                                            [&](const std::string& t) { boxes.push_back(t); });
        EXPECT_EQ(r, lang == Language::English
                         ? "In File no data found !  -->  Format OK ?"
                         : "Keine Daten in der Datei gefunden !  -->  Format OK ?");
        // The byte itself is there.
        EXPECT_EQ(s->job.image.byteAt(0), 0xAB);
    }
    ASSERT_EQ(boxes.size(), 2u);
    // The shortened name is the first 10 characters, "...", then the last 31.
    const std::string shown = name.substr(0, 10) + "..." + name.substr(name.size() - 31);
    EXPECT_EQ(boxes[0], "No data found in file : " + shown + " !  -->  Format OK ?");
    EXPECT_EQ(boxes[1], "Keine Daten in der Datei : " + shown + " gefunden !  -->  Format OK ?");
}

// 10 + 31 exceeds 40, so the 40-character name's "j" at index 9 appears on both sides of "...". A
// 30-character name is shown whole.
TEST(NoDataBox, NameShortening) {
    auto s = newFileJob(Language::English);
    const std::string forty = "abcdefghij0123456789ABCDEFGHIJklmnopqrst";
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(noDataBoxText(s->settings.language, forty),
              "No data found in file : abcdefghij...j0123456789ABCDEFGHIJklmnopqrst !  -->  "
              "Format OK ?");
    const std::string thirty(30, 'x');
    EXPECT_EQ(noDataBoxText(s->settings.language, thirty),
              "No data found in file : " + thirty + " !  -->  Format OK ?");
}

// Type 10 clears the image and reports no data on load. On save it returns an empty text but
// creates no file.
TEST_F(FileDispatch, UnknownTypeClearsLoadsNothingAndSavesNothing) {
    const std::string name = dir.file("any.hex");
    writeFile(name, ":0300300002337A1E\r\n");
    put(*s, 0x10, {1, 2, 3});
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, name, 10),
              "In File no data found !  -->  Format OK ?");
    EXPECT_FALSE(s->job.image.hasData());
    put(*s, 0x10, {1, 2, 3});
    const std::string out = dir.file("out.x");
    EXPECT_EQ(saveImageFile(s->job, s->settings.language, out, 10), "");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(FileDispatch, LoadRefreshesTheDataInfo) {
    // A type-7 block: timing bytes, A5 55 07, version 2, processor 33,
    // fuses, title "ABC".
    put(*s, 0, std::vector<uint8_t>(32, 0));
    put(*s, 32, {9, 8, 7, 6, 3, 4, 0xA5, 0x55, 7, 2, 33, 0xE2, 0xD9, 0xFD, 'A', 'B', 'C', 0, 1});
    const std::string name = dir.file("app.hex");
    ASSERT_EQ(saveImageFile(s->job, s->settings.language, name, kIntelHex), "");
    // Loading into a fresh job shows that the load, not put, fills the signature, device and
    // dataInfo fields.
    auto t = newFileJob();
    EXPECT_EQ(loadImageFile(t->job, t->settings.language, name, kIntelHex), "");
    EXPECT_EQ(t->job.image.signatureType, 7);
    EXPECT_EQ(t->job.image.dataInfo, "ABC  <Vers.: 2.3 >");
    EXPECT_EQ(t->job.image.signatureProcessor, 33);
    EXPECT_EQ(t->job.image.deviceType, 4);
}

// A folder fails at opening for every type 0 to 8 with the reset-error text, unlike a missing
// path, which gets the not-found text.
TEST_F(FileDispatch, FolderCannotBeOpened) {
    const std::string folder = dir.path().string();
    put(*s, 0x10, {1});
    s->job.image.clearBeforeLoad = false;  // an open failure must not touch the image at all
    for (int32_t type = 0; type <= 8; ++type) {
        EXPECT_EQ(loadImageFile(s->job, s->settings.language, folder, type),
                  "File : " + folder + " reset error");
    }
    // With clearing off, the byte from before the failed opens is still there.
    EXPECT_EQ(s->job.image.byteAt(0x10), 1);
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, dir.file("gone"), kIntelHex),
              "Error :  File not found  : " + dir.file("gone"));
}

// A device or a pipe has no end to wait for: reading /dev/zero as a binary
// image would never finish, and a pipe would hand over whatever some other
// program writes.
TEST_F(FileDispatch, DevicesAndPipesAreNoImages) {
    // Opening a fifo for reading in the usual blocking way waits for a writer, so this test would
    // hang if any load did that. Detection still calls all three paths binary, but every load
    // refuses them and leaves the reason text.
    const std::string fifo = dir.file("pipe.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(formats::detectFileTypeOf(name), kBinary);
        for (const int32_t type : {kBinary, kIntelHex, kElf}) {
            EXPECT_EQ(loadImageFile(s->job, s->settings.language, name, type),
                      "File : " + name + " reset error");
            EXPECT_EQ(lastFileSystemReason(), name + ": Not a file but a device or a pipe");
        }
    }
}

// With no permissions the file exists but cannot be opened, which gives the reset-error text, not
// the not-found one.
TEST_F(FileDispatch, UnreadableFileCannotBeOpened) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const std::string locked = dir.file("locked.hex");
    writeFile(locked, ":01000000AB54\r\n");
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, locked, kIntelHex),
              "File : " + locked + " reset error");
}

TEST_F(FileDispatch, FileNameMustComeAfterExclamationMark) {
    put(*s, 0, {1, 2});
    // An empty name, a leading space, a lone "!" and a leading control character are all refused
    // before anything is written.
    for (const std::string& bad :
         {std::string(), std::string(" x"), std::string("!"), std::string("\x01name")}) {
        EXPECT_EQ(saveImageFile(s->job, s->settings.language, bad, kIntelHex),
                  "Error in filename !!!");
    }
}

TEST_F(FileDispatch, WritersThatCannotCreateTheFile) {
    put(*s, 0, {1, 2});
    const std::string missing = dir.file("no/such/folder/out");
    const std::string folder = dir.path().string();
    for (int32_t type = 0; type <= 8; ++type) {
        // Only the Tektronix standard writer's text starts with a space. A folder given as the
        // target is refused the same way and stays a folder.
        const char* expected = type == kTektronixHex ? " Disk not ready" : "Disk not ready";
        EXPECT_EQ(saveImageFile(s->job, s->settings.language, missing, type), expected) << type;
        EXPECT_EQ(saveImageFile(s->job, s->settings.language, folder, type), expected) << type;
    }
    EXPECT_TRUE(fs::is_directory(folder));
}

// 32 KiB of random bytes exceeds the 1000-byte file size limit in every format, so each save fails
// partway.
TEST_F(FileDispatch, FailedWriteKeepsTheOldFile) {
    put(*s, 0, randomBytes(0x8000, 11));
    for (int32_t type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        for (Language lang : {Language::English, Language::German}) {
            s->settings.language = lang;
            const std::string name = dir.file("keep" + std::to_string(type));
            writeFile(name, "the old file");
            std::string r;
            {
                // The limit holds only within this block, so readFile and the next writeFile are
                // not affected.
                FileSizeLimit limit(1000);
                r = saveImageFile(s->job, s->settings.language, name, type);
            }
            EXPECT_EQ(r, lang == Language::English ? "Disk write error or disk full"
                                                   : "Schreibfehler oder Diskette voll");
            // The old content survives a failed write, so the new file is written apart from it
            // and only replaces it on success.
            EXPECT_EQ(readFile(name), "the old file");
        }
    }
    // Nothing is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) {
        ++files;
    }
    // Nine files named keep0 to keep8, reused by both languages: no partly written file is left in
    // the folder.
    EXPECT_EQ(files, 9u);
}

TEST_F(FileDispatch, ReplacedFileKeepsItsModeAndLinksAreFollowed) {
    put(*s, 0, {1, 2, 3});
    const std::string name = dir.file("mode.hex");
    writeFile(name, "old");
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(saveImageFile(s->job, s->settings.language, name, kIntelHex), "");
    // The replaced file keeps the owner read/write and group read mode it had, not a default one.
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const std::string link = dir.file("link.hex");
    fs::create_symlink(name, link);
    put(*s, 0x40, {9});
    // Saving through a symlink leaves the link in place and writes its target, as the reload of
    // the target shows at 0x40.
    ASSERT_EQ(saveImageFile(s->job, s->settings.language, link, kIntelHex), "");
    EXPECT_TRUE(fs::is_symlink(link));
    auto t = newFileJob();
    EXPECT_EQ(loadImageFile(t->job, t->settings.language, name, kIntelHex), "");
    EXPECT_EQ(t->job.image.byteAt(0x40), 9);
}

TEST_F(FileDispatch, FileOfTheLongestNameCanBeReplaced) {
    put(*s, 0, {1, 2, 3});
    // 255 characters is the longest name a common filesystem allows, so the replacement cannot
    // work through a file named by lengthening this name.
    const std::string name = dir.file(std::string(255, 'n'));
    writeFile(name, "old");
    ASSERT_EQ(readFile(name), "old");
    EXPECT_EQ(saveImageFile(s->job, s->settings.language, name, kIntelHex), "");
    // 03 + 00 + 00 + 00 + 01 + 02 + 03 = 0x09, so the two's-complement checksum is F7.
    EXPECT_EQ(readFile(name), ":03000000010203F7\r\n:00000001FF\r\n");
}

// Every writer's file read back by its reader gives the image it was
// written from, for images with gaps and odd boundaries.
struct RoundTripCase {
    int32_t type;
    std::vector<std::pair<int32_t, int32_t>> runs;
};

TEST_F(FileDispatch, EveryTypeRoundTripsThroughItsFile) {
    // The small layouts cover one byte, a gap, a run ending at 0xFFFF, and a run crossing a
    // 32-byte record boundary followed by a byte at the last 16-bit address.
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> smallLayouts = {
        {{0, 1}}, {{3, 40}, {0x1001, 2}}, {{0xFFE1, 31}}, {{0x7, 33}, {0xFFFF, 1}}};
    // Above 16 bits: a run across the 1 MiB mark, and a 1000-byte run crossing a 64 KiB boundary
    // followed by a run at 0x2F0000.
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> large = {
        {{0xFFFFF, 3}}, {{0x12345, 1000}, {0x2F0000, 32}}};
    for (int32_t type = 0; type <= 8; ++type) {
        // These three formats only hold 16-bit addresses, so they only get the small layouts.
        const bool limited =
            type == kTektronixHex || type == kTektronixExtended || type == kMotorolaS1;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> layouts = smallLayouts;
        if (!limited) {
            layouts.insert(layouts.end(), large.begin(), large.end());
        }
        for (const auto& runs : layouts) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " from " << runs[0].first);
            auto a = newFileJob();
            // Increasing the seed gives each run different random bytes.
            uint32_t seed = 5;
            for (const auto& [start, length] : runs) {
                put(*a, start, randomBytes(static_cast<std::size_t>(length), seed++));
            }
            const std::string name = dir.file("rt" + std::to_string(type));
            ASSERT_EQ(saveImageFile(a->job, a->settings.language, name, type), "");
            auto b = newFileJob();
            const std::string r = loadImageFile(b->job, b->settings.language, name, type);
            // A single-byte image makes start equal stop, which the reader reports as no data even
            // though it loads.
            if (a->job.image.startAddress == a->job.image.endAddress) {
                EXPECT_EQ(r, "In File no data found !  -->  Format OK ?");
            } else {
                EXPECT_EQ(r, "");
            }
            if (type == kBinary) {
                // No address in the file: the data comes back from 0.
                const int32_t len = a->job.image.endAddress - a->job.image.startAddress + 1;
                EXPECT_EQ(b->job.image.startAddress, 0);
                EXPECT_EQ(b->job.image.endAddress, len - 1);
                EXPECT_EQ(bytesAt(*b, 0, static_cast<std::size_t>(len)),
                          bytesAt(*a, a->job.image.startAddress, static_cast<std::size_t>(len)));
            } else {
                EXPECT_TRUE(sameImage(a->job.image, b->job.image));
            }
        }
    }
}

}  // namespace
}  // namespace zembo::test

namespace zembo::test {
namespace {

// Whatever the bytes, every reader ends with a result text of at most 255
// characters and an image whose marks lie inside it, and quickly.
TEST(HostileInput, EveryReaderCopes) {
    // A single 3 MiB line of F characters, used after every record lead-in and bare.
    const std::string megaLine(3 << 20, 'F');
    const std::vector<std::string> inputs = {
        "",
        std::string(1000, '\0'),
        std::string(1000, '\r'),
        std::string(1000, '\n'),
        ":" + megaLine,
        "S1" + megaLine,
        "S3" + megaLine,
        "/" + megaLine,
        "%" + megaLine,
        "%FF6" + megaLine,
        megaLine,
        std::string(kCryptMarker) + "\r\n" + megaLine,
        ":FF" + std::string(600, '0') + "\r\n",
        "S3FF" + std::string(600, '0') + "\r\n",
        "%FF6" + std::string(600, '0') + "\r\n",
        "%FF60F" + std::string(600, '1') + "\r\n",
        "/FFFFFF" + std::string(600, '0') + "\r\n",
        "FFFFFFFF 00 11\r\n7FFFFFFF 00 11 22\r\n",
        std::string("\xff\xfe\x80:S/%", 8),
    };
    // Type codes -1 and 9 to 10 go through the dispatch alongside the known ones.
    for (int32_t type = -1; type <= 10; ++type) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " input " << i);
            auto s = newFileJob(i % 2 ? Language::English : Language::German);
            for (std::size_t step : {std::size_t{1} << 20, std::size_t{7}}) {
                // 7-byte reads of the megabyte inputs would take too long, so only the short
                // inputs are read in small steps.
                if (step == 7 && inputs[i].size() > 10000) {
                    continue;
                }
                const std::string r = load(*s, type, inputs[i], step);
                EXPECT_LE(r.size(), 255u);
                const MemoryImage& m = s->job.image;
                // The image is either non-empty, with both marks inside 0 to kLastAddress, or
                // empty with start at kNoAddress.
                if (m.startAddress <= m.endAddress) {
                    EXPECT_GE(m.startAddress, 0);
                    EXPECT_LE(m.endAddress, MemoryImage::kLastAddress);
                } else {
                    EXPECT_EQ(m.startAddress, MemoryImage::kNoAddress);
                }
            }
        }
    }
}

// The add-file command loads with clearing off: a file that turns out to
// be faulty must leave what was there, marks included, and store nothing
// of its faulty line, whichever reader reads it.
TEST(FaultyLineWhileAdding, LeavesTheImageAsItWas) {
    // Each line holds a fault just after the good bytes 11 22 at 0x100, found by that format's
    // reader.
    struct Case {
        int32_t type;
        const char* line;  // good bytes 11 22 at 0x100 before the fault
        const char* english;
    };
    const Case cases[] = {
        {kIntelHex, ":03010000112233FF", "Error in checksum  -->  Line : 1"},
        {kTektronixHex, "/0100030411220G06", "Tektronics-hex-file data byte not correct"},
        {kTektronixExtended, "%1462B401001122G34455", "Tektronics-hex-file data byte not correct"},
        {kMotorolaS1, "S10601001122G344", "Motorola-hex-file data byte not correct"},
        {kHexDump, "0100G 11 22", "Hex-dump data not correct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (std::size_t step : {std::size_t{1} << 20, std::size_t{1}}) {
            auto s = newFileJob();
            put(*s, 0x500, {1, 2, 3});
            s->job.image.clearBeforeLoad = false;
            EXPECT_EQ(load(*s, c.type, std::string(c.line) + "\r\n", step), c.english);
            EXPECT_EQ(s->job.image.startAddress, 0x500);
            EXPECT_EQ(s->job.image.endAddress, 0x502);
            // Even the good bytes before the fault are not stored: 0x100 still holds the fill
            // byte, with byte-by-byte reads too.
            EXPECT_EQ(bytesAt(*s, 0x100, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
            EXPECT_EQ(bytesAt(*s, 0x500, 3), (std::vector<uint8_t>{1, 2, 3}));
        }
    }
}

// Which pages of [first, first + size) are in memory.
std::size_t residentPages(const uint8_t* first, std::size_t size) {
    // from rounds the start up and to rounds the end down to page boundaries, so only pages lying
    // wholly inside the range are asked about.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(first) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(first) + size) & ~(page - 1);
    std::vector<unsigned char> in((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) {
        ADD_FAILURE() << "mincore failed";
        return 0;
    }
    // The low bit of each mincore entry marks a resident page. A mincore failure is recorded as a
    // test failure and counted as 0.
    return static_cast<std::size_t>(
        std::count_if(in.begin(), in.end(), [](unsigned char v) { return v & 1; }));
}

TEST(ConstImage, ReadingItWritesNothing) {
    // A small image, and a dump of addresses far beyond its data read
    // through a const reference, as a window painting it while a command
    // runs would: the buffer there must stay untouched.
    auto s = newFileJob();
    put(*s, 0, {0x11, 0x22});
    // base is the image buffer itself; the 8 MiB from 4 MiB in lie far beyond the two bytes put at
    // 0.
    const uint8_t* base = s->job.image.bytes(0, 0);
    const uint8_t* middle = base + (4 << 20);
    const std::size_t middleSize = 8 << 20;
    ASSERT_EQ(residentPages(middle, middleSize), 0u);

    const MemoryImage& shown = s->job.image;
    std::vector<uint8_t> row(4096);
    // Reads 4 KiB rows through the const reference over the whole 8 MiB window, and each row must
    // come back as the fill byte 0xFF.
    for (int64_t a = 4 << 20; a < 12 << 20; a += static_cast<int64_t>(row.size())) {
        formats::fetchBytes(shown, a, row.size(), row.data());
        ASSERT_EQ(row.front(), 0xFF);
        ASSERT_EQ(row.back(), 0xFF);
    }
    formats::fetchBytes(shown, 0, 2, row.data());
    EXPECT_EQ(row[0], 0x11);
    EXPECT_EQ(row[1], 0x22);
    // The rows of 0xFF were produced without bringing any page of that range into memory.
    EXPECT_EQ(residentPages(middle, middleSize), 0u);
}

TEST_F(FileDispatch, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into every folder";
    }
    put(*s, 0, {1, 2, 3});
    const std::string shared = dir.file("shared.hex");
    writeFile(shared, "old");
    // Owner read and execute only: files already in the folder can be opened, but nothing new can
    // be created in it.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // With no new file possible in the folder, the existing writable file is overwritten in place.
    EXPECT_EQ(saveImageFile(s->job, s->settings.language, shared, kIntelHex), "");
    EXPECT_EQ(readFile(shared), ":03000000010203F7\r\n:00000001FF\r\n");
    // A new name in the same folder cannot be created, which gives the not-ready text.
    EXPECT_EQ(saveImageFile(s->job, s->settings.language, dir.file("new.hex"), kIntelHex),
              "Disk not ready");
}

}  // namespace
}  // namespace zembo::test
