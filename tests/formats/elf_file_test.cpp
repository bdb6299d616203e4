// avr-gcc's ELF files: what the reader takes from each section, what it
// refuses, and the backup writer's output as the AVR tool chain reads it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/processors.h"
#include "format_test_util.h"
#include "formats/detect.h"
#include "formats/elf_file.h"
#include "tests/formats/elf_builder.h"
#include "tests/support/find_tool.h"
#include "tests/support/run_program.h"

namespace zembo::test {
namespace {

namespace fs = std::filesystem;
using formats::avrArchitecture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zembo::testing::findTool;
using zembo::testing::readFile;
using zembo::testing::runProgram;
using zembo::testing::TempDir;

// Turns a string into bytes one char at a time, so expected EEPROM contents written as string
// literals, embedded NUL bytes included, compare directly with the reader's byte vectors.
std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Loads the avr-gcc layout and checks where each section's bytes end up: program memory, the
// separate EEPROM buffer, fuses, lock, signature and the section list.
TEST(ElfReader, TakesEachMemoryFromItsSection) {
    auto s = newFileJob();
    ASSERT_EQ(load(*s, kElf, avrGccLayout().bytes()), "");
    // .data's initial values follow .text in the program memory.
    EXPECT_EQ(bytesAt(*s, 0, 9),
              (std::vector<uint8_t>{0x0C, 0x94, 0x34, 0x00, 0x11, 0x24, 0xAA, 0xBB, 0xFF}));
    EXPECT_EQ(s->job.image.startAddress, 0);
    // The end is inclusive: .text covers 0..5 and .data, loaded at 6, covers 6..7, so the last
    // byte is 7. Byte 8 reads back as 0xFF because nothing was loaded there.
    EXPECT_EQ(s->job.image.endAddress, 7);
    // A reference into the job, so every check below sees what the load just stored.
    const ElfContents& e = s->job.elf;
    EXPECT_TRUE(e.loaded);
    EXPECT_EQ(e.flags, 5u);
    EXPECT_EQ(e.eeprom, bytesOf(std::string("Hi\0", 3)));
    EXPECT_THAT(e.fuses, ElementsAre(0xE2, 0xD9, 0xFD));
    EXPECT_EQ(e.lock, 0xFC);
    // The file holds byte 2 first.
    EXPECT_EQ(e.signature, (std::array<uint8_t, 3>{0x1E, 0x95, 0x14}));
    // Each entry's address is the section's load address, not its sh_addr: .data reports 6
    // although its header says 0x800100.
    std::vector<std::pair<std::string, uint32_t>> sections;
    for (const ElfSection& sec : e.sections) {
        sections.emplace_back(sec.name, sec.address);
    }
    // .bss has no bytes in the file and .comment none in the chip.
    EXPECT_THAT(sections, ElementsAre(std::pair<std::string, uint32_t>{".text", 0},
                                      std::pair<std::string, uint32_t>{".data", 6},
                                      std::pair<std::string, uint32_t>{".eeprom", 0x810000},
                                      std::pair<std::string, uint32_t>{".fuse", 0x820000},
                                      std::pair<std::string, uint32_t>{".lock", 0x830000},
                                      std::pair<std::string, uint32_t>{".signature", 0x840000}));
}

// Sections that fill one memory only in part: the reader keeps their gaps and leaves out the
// memories no section names.
TEST(ElfReader, PartsOfMemoriesStayAsTheFileHasThem) {
    TestElf elf;
    elf.sections = {
        {".text", 0x100, "\x01\x02", 0x100u},
        // Two EEPROM pieces with a gap; a section without program header
        // loads at its own address.
        {".eeprom", 0x810004, "AB", 0x810004u},
        {".eeprom2", 0x810000, "x", std::nullopt},
        // Two fuse bytes, as a chip without extended fuse has them.
        {".fuse", 0x820000, "\x62\xDF", 0x820000u},
    };
    auto s = newFileJob();
    ASSERT_EQ(load(*s, kElf, elf.bytes()), "");
    // The image starts at the lowest loaded program-memory address, here .text's 0x100, not at 0.
    EXPECT_EQ(s->job.image.startAddress, 0x100);
    // The EEPROM buffer starts at 0x810000: "x" from .eeprom2 at offset 0, offsets 1..3 filled
    // with 0xFF, then "AB" at offsets 4 and 5.
    EXPECT_EQ(s->job.elf.eeprom, bytesOf("x\xFF\xFF\xFF"
                                         "AB"));
    // Only two fuse bytes are present, so the extended fuse slot stays empty rather than taking a
    // filler value.
    EXPECT_EQ(s->job.elf.fuseCount(), 2);
    EXPECT_FALSE(s->job.elf.fuses[2]);
    // With no .lock or .signature section these stay empty; the reader does not invent defaults.
    EXPECT_FALSE(s->job.elf.lock);
    EXPECT_FALSE(s->job.elf.signature);
}

// Each case is one way a file fails the checks: not an ELF file at all, the wrong class, byte
// order, machine or file type, damaged tables, sections outside the chip's memories, memories of
// the wrong size, and overlapping sections.
TEST(ElfReader, RefusesWhatIsNoAvrProgramAndLeavesNothing) {
    const std::string good = avrGccLayout().bytes();
    // Builds the avr-gcc layout with one change applied to the description before it is
    // serialised, so the rest of the file stays valid and only the intended check can fail.
    auto with = [](auto change) {
        TestElf elf = avrGccLayout();
        change(elf);
        return elf.bytes();
    };
    std::string sixtyFour = good;
    // Byte 4 of the ELF identification is the class; 2 means a 64-bit file.
    sixtyFour[4] = 2;
    std::string bigEndian = good;
    // Byte 5 is the data encoding; 2 means big-endian.
    bigEndian[5] = 2;
    const struct {
        std::string name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"text", "Hello", "Not an ELF file"},
        {"magic only",
         std::string("\x7F"
                     "ELF",
                     4),
         "Not an ELF file"},
        {"64-bit", sixtyFour, "64-bit ELF file: an AVR program is a 32-bit ELF file"},
        {"big endian", bigEndian, "ELF file, but not 32-bit little-endian as for the AVR"},
        {"x86", with([](TestElf& e) { e.machine = 3; }),
         "ELF file for another machine (3), not for the AVR"},
        {"object file", with([](TestElf& e) { e.type = 1; }), "ELF file is not a linked program"},
        {"headers cut off", good.substr(0, 40), "ELF file damaged or cut short"},
        {"section headers cut off", good.substr(0, good.size() - 20),
         "ELF file damaged or cut short: section headers past the end of the file"},
        {"RAM without load address", with([](TestElf& e) { e.sections[1].load.reset(); }),
         "Section .data (0x800100..0x800101) lies outside the chip's memories"},
        {"above the signature", with([](TestElf& e) {
             // 0x850000 lies above the signature's region, so no memory accepts it.
             e.sections.push_back({".user", 0x850000, "u", 0x850000u});
         }),
         "Section .user (0x850000..0x850000) lies outside the chip's memories"},
        {"program memory into RAM", with([](TestElf& e) {
             // The 6-byte .text placed at 0x7FFFFE runs through 0x800003 and so crosses from
             // program memory into the RAM addresses starting at 0x800000.
             e.sections[0].address = 0x7FFFFE;
             e.sections[0].load = 0x7FFFFE;
         }),
         "Section .text (0x7FFFFE..0x800003) lies outside the chip's memories"},
        {"EEPROM beyond 64 KiB", with([](TestElf& e) {
             // The 3-byte .eeprom at 0x81FFFF ends at 0x820001, past the last EEPROM address
             // 0x81FFFF and into the fuse range.
             e.sections[3].address = 0x81FFFF;
             e.sections[3].load = 0x81FFFF;
         }),
         "Section .eeprom (0x81FFFF..0x820001) lies outside the chip's memories"},
        {"four fuse bytes", with([](TestElf& e) { e.sections[4].bytes = "1234"; }),
         "Section .fuse holds more fuse bytes than low, high and extended"},
        {"two lock bytes", with([](TestElf& e) { e.sections[5].bytes = "12"; }),
         "Section .lock is not a single lock byte"},
        {"short signature", with([](TestElf& e) { e.sections[6].bytes = "12"; }),
         "Section .signature does not hold three signature bytes"},
        // Whichever came last would silently win the shared bytes.
        {"data over the end of the code", with([](TestElf& e) { e.sections[1].load = 4u; }),
         "Sections .text and .data overlap (0x000004..0x000005)"},
        {"two EEPROM sections on one byte", with([](TestElf& e) {
             // .eeprom spans 0x810000..0x810002, so a 2-byte section at 0x810002 shares exactly
             // one byte with it.
             e.sections.push_back({".eeprom.more", 0x810002, "zz", 0x810002u});
         }),
         "Sections .eeprom and .eeprom.more overlap (0x810002..0x810002)"},
    };
    // Every case starts from an image that already holds bytes 1, 2, 3. The checks after the load
    // show that a refused file leaves no data at all, neither the earlier bytes nor any part of
    // the refused file, and no ELF state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = newFileJob();
        put(*s, 0, {1, 2, 3});
        const std::string r = load(*s, kElf, c.bytes);
        EXPECT_THAT(r, ::testing::StartsWith(c.message));
        // Every message, including the ones that quote section names and addresses, must fit in
        // 255 characters.
        EXPECT_LE(r.size(), 255u);
        EXPECT_FALSE(s->job.image.hasData());
        EXPECT_FALSE(s->job.elf.loaded);
        EXPECT_TRUE(s->job.elf.eeprom.empty());
    }
    // The German words for the same faults.
    auto de = newFileJob(Language::German);
    // The language passed to newFileJob chooses the message text; the numbers in it stay the same.
    EXPECT_EQ(load(*de, kElf, with([](TestElf& e) { e.machine = 3; })),
              "ELF-Datei fuer eine andere Maschine (3), nicht fuer den AVR");
    // Loading .data at 5 makes its first byte collide with .text's last byte, 0x000005, so the
    // reported range is a single byte.
    EXPECT_EQ(load(*de, kElf, with([](TestElf& e) { e.sections[1].load = 5u; })),
              "Abschnitte .text und .data ueberschneiden sich (0x000005..0x000005)");
}

// Only .text's size is changed, so every other table stays valid and the check must come from
// comparing the section's extent with the file's length.
TEST(ElfReader, SectionBytesPastTheEndOfTheFileAreRefused) {
    // The section header promises more bytes than the file holds.
    TestElf elf;
    elf.sections = {{".text", 0, "\x01\x02\x03\x04", 0u}};
    std::string bytes = elf.bytes();
    // .text's size field in its section header (the second header).
    const uint32_t shoff = static_cast<uint8_t>(bytes[32]) | static_cast<uint8_t>(bytes[33]) << 8;
    // Skips the 40-byte null section header, then the five 4-byte fields before sh_size: name,
    // type, flags, address and offset.
    const std::size_t sizeField = shoff + 40 + 20;
    // The original size 4 has zero upper bytes, so rewriting the two low bytes gives a size of
    // 0xFFF0, far more than the file holds.
    bytes[sizeField] = static_cast<char>(0xF0);
    bytes[sizeField + 1] = static_cast<char>(0xFF);
    auto s = newFileJob();
    EXPECT_EQ(load(*s, kElf, bytes),
              "ELF file damaged or cut short: section .text past the end of the file");
    EXPECT_FALSE(s->job.image.hasData());
}

// Little-endian fields of a built file, changed in place.
uint32_t field32(const std::string& bytes, std::size_t at) {
    // Reads the four bytes from the highest address down, shifting each one in, which assembles a
    // little-endian value.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    }
    return v;
}
// Writes the low byte first, matching the little-endian layout the builder produces.
void set16(std::string& bytes, std::size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
}
// Splits the value into two 16-bit halves, with the low half at the lower address.
void set32(std::string& bytes, std::size_t at, uint32_t v) {
    set16(bytes, at, static_cast<uint16_t>(v & 0xFFFF));
    set16(bytes, at + 2, static_cast<uint16_t>(v >> 16));
}

// avrGccLayout()'s tables: the file header's fields, and where section
// `index`'s header starts (1 .text ... 8 .comment, 9 the names' table).
constexpr std::size_t kPhoff = 28, kShoff = 32, kPhentsize = 42, kPhnum = 44, kShentsize = 46,
                      kShnum = 48, kShstrndx = 50;
// Section headers are 40 bytes each, counted from e_shoff as the file states it; index 0 is the
// null header.
std::size_t sectionHeader(const std::string& bytes, std::size_t index) {
    return field32(bytes, kShoff) + 40 * index;
}

// Changes bytes of a valid file in place, so each case breaks exactly one table, offset, count,
// name or size, and the message must match in full, details included.
TEST(ElfReader, RefusesDamagedTablesNamesAndSizes) {
    const std::string good = avrGccLayout().bytes();
    // Each case copies the good bytes, so the changes never add up across cases.
    auto with = [&good](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    // The shared start of every damage message; most cases add the detail that failed.
    const std::string damaged = "ELF file damaged or cut short";
    const struct {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"header cut short", good.substr(0, 51), damaged},
        {"program headers beyond the file",
         with([](std::string& b) { set32(b, kPhoff, static_cast<uint32_t>(b.size()) - 16); }),
         damaged + ": program headers past the end of the file"},
        {"section headers beyond the file",
         with([](std::string& b) { set32(b, kShoff, static_cast<uint32_t>(b.size()) - 40); }),
         damaged + ": section headers past the end of the file"},
        // 0xFFFFFFF0 + 10 * 40 wraps to 0x180 in 32 bits: inside the file.
        {"section header offset that wraps",
         with([](std::string& b) { set32(b, kShoff, 0xFFFFFFF0); }),
         damaged + ": section headers past the end of the file"},
        // 0x1FFFF + 0xFFFF * 0xFFFF is 2^32: 0 in 32 bits.
        {"counts whose product wraps", with([](std::string& b) {
             // With 0x1FFFF plus 0xFFFF headers of 0xFFFF bytes each, a 32-bit end would come out
             // as 0 and pass a naive bounds check.
             set32(b, kPhoff, 0x1FFFF);
             set16(b, kPhentsize, 0xFFFF);
             set16(b, kPhnum, 0xFFFF);
         }),
         damaged + ": program headers past the end of the file"},
        {"more sections than any program has", with([](std::string& b) {
             // Moves the section header table to the end of the file and appends 4097 zeroed
             // headers, so the table fits inside the file and only the count limit can refuse it.
             set32(b, kShoff, static_cast<uint32_t>(b.size()));
             b.append(4097 * 40, '\0');
             set16(b, kShnum, 4097);
         }),
         damaged + ": e_shnum 4097"},
        {"section header of another size", with([](std::string& b) { set16(b, kShentsize, 32); }),
         damaged + ": e_shentsize 32"},
        {"program header of another size", with([](std::string& b) { set16(b, kPhentsize, 40); }),
         damaged + ": e_phentsize 40"},
        {"names' table index out of range", with([](std::string& b) { set16(b, kShstrndx, 10); }),
         damaged + ": e_shstrndx 10"},
        {"no names' table", with([](std::string& b) { set16(b, kShstrndx, 0); }),
         damaged + ": e_shstrndx 0"},
        {"names' table is no string table", with([](std::string& b) { set16(b, kShstrndx, 1); }),
         damaged + ": e_shstrndx 1"},
        {"names' table beyond the file",
         with([](std::string& b) { set32(b, sectionHeader(b, 9) + 16, 0xFFFFFFF0); }),
         damaged + ": section 9 past the end of the file"},
        {"name beyond its table",
         with([](std::string& b) { set32(b, sectionHeader(b, 1), 0x1000); }),
         damaged + ": sh_name 4096"},
        // The table ends inside ".text": the name has no end.
        {"name without its end",
         with([](std::string& b) { set32(b, sectionHeader(b, 9) + 20, 3); }),
         damaged + ": sh_name 1"},
        // 0x10 + 0xFFFFFFF8 is 8 in 32 bits.
        {"section whose end wraps", with([](std::string& b) {
             // sh_offset at +16 and sh_size at +20 of .text's header. The check must not let
             // offset plus size wrap, or the end of 8 would look as if it lay inside the file.
             set32(b, sectionHeader(b, 1) + 16, 0x10);
             set32(b, sectionHeader(b, 1) + 20, 0xFFFFFFF8);
         }),
         damaged + ": section .text past the end of the file"},
        {"segment beyond the file",
         with([](std::string& b) { set32(b, field32(b, kPhoff) + 16, 0xFFFFFFF0); }),
         damaged + ": PT_LOAD 0 past the end of the file"},
    };
    // Same starting image as the refusal test above, so each damaged file must also leave the
    // image and the ELF state empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = newFileJob();
        put(*s, 0, {1, 2, 3});
        EXPECT_EQ(load(*s, kElf, c.bytes), c.message);
        EXPECT_FALSE(s->job.image.hasData());
        EXPECT_FALSE(s->job.elf.loaded);
        EXPECT_TRUE(s->job.elf.eeprom.empty());
    }
}

// Each test gets a fresh temporary folder and an English-language job.
class ElfFiles : public ::testing::Test {
  protected:
    TempDir dir;
    std::unique_ptr<FileJob> s = newFileJob(Language::English);

    // Written in binary mode so bytes such as 0x0A reach the file unchanged; returns the full
    // path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(ElfFiles, LoadingAnotherFileForgetsTheElfMemoriesAddingKeepsThem) {
    const std::string elf = write("app.elf", avrGccLayout().bytes());
    const std::string hex = write("more.hex", ":0300300002337A1E\r\n:00000001FF\r\n");
    EXPECT_EQ(formats::detectFileTypeOf(elf), kElf);
    // kElf is passed explicitly here; detection was checked on the line above.
    ASSERT_EQ(loadImageFile(s->job, s->settings.language, elf, kElf), "");
    ASSERT_TRUE(s->job.elf.loaded);
    // Adding a file on top of the image keeps what the ELF file brought.
    s->job.image.clearBeforeLoad = false;
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, hex, kIntelHex), "");
    // Restored so the next load of the same file replaces the image.
    s->job.image.clearBeforeLoad = true;
    EXPECT_TRUE(s->job.elf.loaded);
    EXPECT_EQ(s->job.image.byteAt(0), 0x0C);
    // Byte 0 still holds the ELF file's code, and the hex record's first data byte lands at 0x30.
    EXPECT_EQ(s->job.image.byteAt(0x30), 0x02);
    // Opening one replaces it.
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, hex, kIntelHex), "");
    // A replacing load of a non-ELF file drops the ELF state, the EEPROM buffer included.
    EXPECT_FALSE(s->job.elf.loaded);
    EXPECT_TRUE(s->job.elf.eeprom.empty());
    ASSERT_EQ(loadImageFile(s->job, s->settings.language, elf, kElf), "");
    // A missing file is reported with its path, and the ELF state from the previous load is
    // cleared, as the next check shows.
    EXPECT_EQ(loadImageFile(s->job, s->settings.language, dir.file("gone.elf"), kElf),
              "Error :  File not found  : " + dir.file("gone.elf"));
    EXPECT_FALSE(s->job.elf.loaded);
}

// Saving as kElf through the generic save path is refused before any file is created.
TEST_F(ElfFiles, AreNeverWritten) {
    ASSERT_EQ(
        loadImageFile(s->job, s->settings.language, write("app.elf", avrGccLayout().bytes()), kElf),
        "");
    const std::string out = dir.file("out.elf");
    EXPECT_EQ(saveImageFile(s->job, s->settings.language, out, kElf),
              "ELF files are for loading only --> choose another file type to save");
    EXPECT_FALSE(fs::exists(out));
    // Only the language changes, and with it the text of the refusal.
    s->settings.language = Language::German;
    EXPECT_EQ(saveImageFile(s->job, s->settings.language, out, kElf),
              "ELF-Dateien werden nur gelesen --> anderen Datei-Typ zum Speichern waehlen");
    // Converting to one of the nine types works from the loaded image.
    ASSERT_EQ(saveImageFile(s->job, s->settings.language, out + ".hex", kIntelHex), "");
    ASSERT_EQ(loadImageFile(s->job, s->settings.language, out + ".hex", kIntelHex), "");
    EXPECT_EQ(bytesAt(*s, 0, 9),
              (std::vector<uint8_t>{0x0C, 0x94, 0x34, 0x00, 0x11, 0x24, 0xAA, 0xBB, 0xFF}));
}

// The AVR tool chain, which the set-up script installs; a machine without
// it must not pass these tests quietly.
struct Tools {
    // present() is false when any of these three paths is empty, and the tests that need the tools
    // then fail instead of passing.
    std::string gcc = findTool("avr-gcc");
    std::string objcopy = findTool("avr-objcopy");
    std::string readelf = findTool("avr-readelf");
    bool present() const { return !gcc.empty() && !objcopy.empty() && !readelf.empty(); }
};

// The program gives avr-gcc each kind of section the reader handles: fuses, lock bits, an EEPROM
// string, an initialised variable for .data, and the signature from avr/signature.h.
const char* const kAppSource = R"(#include <avr/eeprom.h>
#include <avr/io.h>
#include <avr/signature.h>
FUSES = {.low = 0xE2, .high = 0xD9, .extended = 0xFD};
LOCKBITS = 0xFC;
char EEMEM text[] = "kept in EEPROM";
volatile int counter = 0x1234;
int main(void) {
    return eeprom_read_byte((const uint8_t*)text) + counter;
}
)";

// A section's bytes as avr-objcopy sees them.
std::string objcopySection(const Tools& tools, const std::string& elf, const std::string& section,
                           const std::string& out) {
    // Extracts one section as raw bytes with its load address set to 0. A failing exit code fails
    // the test, but the file's contents are still returned.
    const auto run = runProgram(tools.objcopy, {"-O", "binary", "-j", section,
                                                "--change-section-lma", section + "=0", elf, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readFile(out);
}

// Compiles a real program, makes a flash image of .text and .data with avr-objcopy, and requires
// the reader's program memory to match that image byte for byte.
TEST_F(ElfFiles, ReadsWhatAvrGccWritesAsAvrObjcopyDoes) {
    const Tools tools;
    ASSERT_TRUE(tools.present()) << "the AVR tool chain is needed: run scripts/setup.sh";
    std::ofstream(dir.file("app.c")) << kAppSource;
    const std::string elf = dir.file("app.elf");
    auto run = runProgram(tools.gcc, {"-mmcu=atmega328", "-Os", "-o", elf, dir.file("app.c")},
                          std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runProgram(tools.objcopy,
                     {"-O", "binary", "-j", ".text", "-j", ".data", elf, dir.file("flash.bin")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string flash = readFile(dir.file("flash.bin"));

    ASSERT_EQ(loadImageFile(s->job, s->settings.language, elf, formats::detectFileTypeOf(elf)), "");
    EXPECT_EQ(s->job.image.startAddress, 0);
    // The image ends one byte before the flash file's length, since endAddress is inclusive and
    // the image starts at 0.
    EXPECT_EQ(s->job.image.endAddress, static_cast<int32_t>(flash.size()) - 1);
    EXPECT_EQ(bytesAt(*s, 0, flash.size()), bytesOf(flash));
    // 15 bytes: the 14 characters of the string plus its terminating NUL, which EEMEM stores too.
    EXPECT_EQ(s->job.elf.eeprom, bytesOf(std::string("kept in EEPROM", 15)));
    EXPECT_THAT(s->job.elf.fuses, ElementsAre(0xE2, 0xD9, 0xFD));
    EXPECT_EQ(s->job.elf.lock, 0xFC);
    EXPECT_EQ(s->job.elf.signature, (std::array<uint8_t, 3>{0x1E, 0x95, 0x14}));
    // Bit 7 of the flags is masked off, as in the next test, before comparing with the
    // architecture of the chip the program was built for.
    EXPECT_EQ(s->job.elf.flags & 0x7F, avrArchitecture(kATmega328));
}

// Builds a minimal program for each listed processor and compares the architecture avr-gcc writes
// into e_flags with avrArchitecture's value for the same chip.
TEST(ElfArchitecture, IsTheOneAvrGccBuildsForEachProcessor) {
    const Tools tools;
    ASSERT_TRUE(tools.present()) << "the AVR tool chain is needed: run scripts/setup.sh";
    // The catalogue's processors by avr-gcc's names for them.
    const std::pair<int32_t, const char*> mcus[] = {
        {kAT90S1200, "at90s1200"},   {kAT90S2313, "at90s2313"},   {kAT90S2323, "at90s2323"},
        {kAT90S4414, "at90s4414"},   {kAT90S8515, "at90s8515"},   {kAT90S4433, "at90s4433"},
        {kAT90S8535, "at90s8535"},   {kATmega8, "atmega8"},       {kATmega16, "atmega16"},
        {kATmega8515, "atmega8515"}, {kATmega32, "atmega32"},     {kATmega64, "atmega64"},
        {kATmega128, "atmega128"},   {kATmega103, "atmega103"},   {kATmega161, "atmega161"},
        {kATmega323, "atmega323"},   {kAT90PWM3, "at90pwm3"},     {kAT90PWM316, "at90pwm316"},
        {kATmega164, "atmega164p"},  {kATmega324, "atmega324p"},  {kAT90CAN128, "at90can128"},
        {kATmega328, "atmega328"},   {kATtiny2313, "attiny2313"}, {kATtiny13, "attiny13"},
        {kATtiny45, "attiny45"},     {kATtiny25, "attiny25"},     {kATtiny44, "attiny44"},
        {kATtiny24, "attiny24"},
    };
    TempDir dir;
    const std::string source = dir.file("empty.S");
    // One nop, linked with -nostdlib, so only the target chip shapes the output file.
    std::ofstream(source) << ".text\nnop\n";
    for (const auto& [code, mcu] : mcus) {
        SCOPED_TRACE(mcu);
        const std::string elf = dir.file(std::string(mcu) + ".elf");
        const auto run =
            runProgram(tools.gcc, {std::string("-mmcu=") + mcu, "-nostdlib", "-o", elf, source},
                       std::chrono::seconds(60));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string bytes = readFile(elf);
        ASSERT_GE(bytes.size(), 52u);
        // e_flags starts at offset 36 of the ELF32 header; its low byte holds the architecture
        // bits.
        const uint32_t flags = static_cast<uint8_t>(bytes[36]);
        // Bit 7 marks code prepared for linker relaxation; the rest is the
        // architecture.
        EXPECT_EQ(flags & 0x7F, avrArchitecture(code));
    }
    // Catalogue entries with the kAT89S8252 code or the Generic family must map to 0.
    for (const ProcessorInfo& p : processorCatalogue()) {
        if (p.code == kAT89S8252 || p.family == ProcessorFamily::Generic) {
            EXPECT_EQ(avrArchitecture(p.code), 0u) << p.name;
        }
    }
}

// A 32 KiB program memory and 1 KiB of EEPROM, filled by randomBytes with different second
// arguments for the two memories, plus three fuses, a lock byte and a signature.
formats::ElfImage sampleBackup() {
    formats::ElfImage image;
    image.flash = randomBytes(0x8000, 7);
    image.eeprom = randomBytes(1024, 8);
    image.fuses = {0x62, 0xD9, 0xFF};
    image.lock = 0xFC;
    image.signature = std::array<uint8_t, 3>{0x1E, 0x95, 0x14};
    image.flags = avrArchitecture(kATmega328);
    return image;
}

TEST_F(ElfFiles, ABackupReadsBackAsItWasWritten) {
    const formats::ElfImage image = sampleBackup();
    const std::string out = dir.file("backup.elf");
    // Writes through saveElfFile directly, since the generic save path refuses kElf.
    ASSERT_EQ(formats::saveElfFile(s->settings.language, out, image), "");
    ASSERT_EQ(loadImageFile(s->job, s->settings.language, out, formats::detectFileTypeOf(out)), "");
    EXPECT_EQ(s->job.image.startAddress, 0);
    // 0x8000 bytes from 0 end at 0x7FFF.
    EXPECT_EQ(s->job.image.endAddress, 0x7FFF);
    EXPECT_EQ(bytesAt(*s, 0, 0x8000), image.flash);
    EXPECT_EQ(s->job.elf.eeprom, image.eeprom);
    EXPECT_THAT(s->job.elf.fuses, ElementsAre(0x62, 0xD9, 0xFF));
    EXPECT_EQ(s->job.elf.lock, 0xFC);
    EXPECT_EQ(s->job.elf.signature, image.signature);
    // avrArchitecture(kATmega328) is written as e_flags, and the reader returns it as 5.
    EXPECT_EQ(s->job.elf.flags, 5u);

    // A chip with fewer memories gives fewer sections.
    formats::ElfImage tinyElf;
    tinyElf.flash = {1, 2, 3, 4};
    tinyElf.fuses = {0x6A};
    tinyElf.flags = avrArchitecture(kATtiny13);
    ASSERT_EQ(formats::saveElfFile(s->settings.language, out, tinyElf), "");
    ASSERT_EQ(loadImageFile(s->job, s->settings.language, out, kElf), "");
    EXPECT_EQ(s->job.elf.sections.size(), 2u);
    EXPECT_TRUE(s->job.elf.eeprom.empty());
    EXPECT_EQ(s->job.elf.fuseCount(), 1);
    EXPECT_FALSE(s->job.elf.lock);
    EXPECT_FALSE(s->job.elf.signature);

    // A path inside a folder that does not exist fails with "Disk not ready" rather than creating
    // anything.
    EXPECT_EQ(formats::saveElfFile(s->settings.language, dir.file("no/such/folder.elf"), tinyElf),
              "Disk not ready");
}

// Checks the written backup with avr-readelf's view of its header and segments, and with
// avr-objcopy's extraction of each section.
TEST_F(ElfFiles, ABackupIsLaidOutAsAvrGccLaysItOut) {
    const Tools tools;
    ASSERT_TRUE(tools.present()) << "the AVR tool chain is needed: run scripts/setup.sh";
    const formats::ElfImage image = sampleBackup();
    const std::string elf = dir.file("backup.elf");
    ASSERT_EQ(formats::saveElfFile(s->settings.language, elf, image), "");

    auto run = runProgram(tools.readelf, {"-h", "-l", "-S", "-W", elf});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("ELF32"));
    EXPECT_THAT(run.out, HasSubstr("Atmel AVR 8-bit microcontroller"));
    EXPECT_THAT(run.out, HasSubstr("EXEC (Executable file)"));
    // The flags line shows the architecture 5 that avrArchitecture gives for the ATmega328.
    EXPECT_THAT(run.out, HasSubstr("Flags:                             0x5, avr:5"));
    EXPECT_THAT(run.err, ::testing::IsEmpty());
    // Each memory its own loadable segment at the linker's address.
    for (const char* segment :
         {"LOAD           0x[0-9a-f]+ 0x00000000 0x00000000 0x08000 0x08000 R E",
          "LOAD           0x[0-9a-f]+ 0x00810000 0x00810000 0x00400 0x00400 RW ",
          "LOAD           0x[0-9a-f]+ 0x00820000 0x00820000 0x00003 0x00003 RW ",
          "LOAD           0x[0-9a-f]+ 0x00830000 0x00830000 0x00001 0x00001 RW ",
          "LOAD           0x[0-9a-f]+ 0x00840000 0x00840000 0x00003 0x00003 R  "}) {
        EXPECT_THAT(run.out, ::testing::ContainsRegex(segment));
    }
    // avr-objcopy must extract each memory's bytes exactly as they were given, with no padding.
    EXPECT_EQ(objcopySection(tools, elf, ".text", dir.file("text.bin")),
              std::string(image.flash.begin(), image.flash.end()));
    EXPECT_EQ(objcopySection(tools, elf, ".eeprom", dir.file("eeprom.bin")),
              std::string(image.eeprom.begin(), image.eeprom.end()));
    EXPECT_EQ(objcopySection(tools, elf, ".fuse", dir.file("fuse.bin")), "\x62\xD9\xFF");
    EXPECT_EQ(objcopySection(tools, elf, ".lock", dir.file("lock.bin")), "\xFC");
    // The signature section holds the bytes in reverse order of image.signature.
    EXPECT_EQ(objcopySection(tools, elf, ".signature", dir.file("sig.bin")), "\x14\x95\x1E");
}

// Every memory in a few bytes, so the whole backup file stays small enough to be written out in
// full below.
formats::ElfImage everyMemoryInAFewBytes() {
    formats::ElfImage image;
    image.flash = {0x0C, 0x94, 0x34};
    image.eeprom = {'H', 'i', 0};
    image.fuses = {0x62, 0xD9, 0xFF};
    image.lock = 0xFC;
    image.signature = std::array<uint8_t, 3>{0x1E, 0x95, 0x0F};
    image.flags = avrArchitecture(kATmega328);
    return image;
}

// Each pair of hex digits becomes one byte; an odd digit left over at the end is ignored.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// 52 header bytes plus five 32-byte program headers put .text at 0xD4. The names table at 0xE1 is
// 0x30 bytes long and ends at 0x111, so the section headers start at 0x114: seven of them, the
// null one and .shstrtab included.
TEST(ElfWriter, LaysABackupOutByteForByte) {
    // Header, five program headers, the sections' bytes (.text at an even
    // offset), the names, then the section headers at a 4-byte boundary.
    const std::string expected = fromHex(
        "7F454C4601010100000000000000000002005300010000000000000034000000"
        "140100000500000034002000050028000700060001000000D400000000000000"
        "000000000300000003000000050000000200000001000000D700000000008100"
        "000081000300000003000000060000000100000001000000DA00000000008200"
        "000082000300000003000000060000000100000001000000DD00000000008300"
        "000083000100000001000000060000000100000001000000DE00000000008400"
        "00008400030000000300000004000000010000000C943448690062D9FFFC0F95"
        "1E002E74657874002E656570726F6D002E66757365002E6C6F636B002E736967"
        "6E6174757265002E736873747274616200000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000001000000"
        "010000000600000000000000D400000003000000000000000000000002000000"
        "0000000007000000010000000300000000008100D70000000300000000000000"
        "0000000001000000000000000F000000010000000300000000008200DA000000"
        "0300000000000000000000000100000000000000150000000100000003000000"
        "00008300DD00000001000000000000000000000001000000000000001B000000"
        "010000000200000000008400DE00000003000000000000000000000001000000"
        "0000000026000000030000000000000000000000E10000003000000000000000"
        "000000000100000000000000");
    std::string bytes;
    std::string error;
    // elfFileBytes builds the bytes in memory and reports any failure through error, so this test
    // needs no file.
    ASSERT_TRUE(formats::elfFileBytes(everyMemoryInAFewBytes(), bytes, error)) << error;
    EXPECT_EQ(bytes, expected);
}

// Unlike the tests above, this one skips when the tools are missing instead of failing.
TEST_F(ElfFiles, AvrReadelfAndAvrObjcopyReadABackupAsTheReaderDoes) {
    const std::string readelf = findTool("avr-readelf");
    const std::string objcopy = findTool("avr-objcopy");
    if (readelf.empty() || objcopy.empty()) {
        GTEST_SKIP() << "avr-readelf and avr-objcopy (binutils-avr) are not installed";
    }
    const formats::ElfImage image = everyMemoryInAFewBytes();
    const std::string elf = dir.file("backup.elf");
    ASSERT_EQ(formats::saveElfFile(s->settings.language, elf, image), "");

    const auto run = runProgram(readelf, {"-S", "-l", "-W", elf});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, ::testing::IsEmpty());
    // Each line is matched exactly: .text's alignment of 2 against 1 for the other sections, and
    // the flags AX, WA and A that match each segment's permissions.
    for (const char* line : {
             "[ 1] .text             PROGBITS        00000000 0000d4 000003 00  AX  0   0  2",
             "[ 2] .eeprom           PROGBITS        00810000 0000d7 000003 00  WA  0   0  1",
             "[ 3] .fuse             PROGBITS        00820000 0000da 000003 00  WA  0   0  1",
             "[ 4] .lock             PROGBITS        00830000 0000dd 000001 00  WA  0   0  1",
             "[ 5] .signature        PROGBITS        00840000 0000de 000003 00   A  0   0  1",
             "[ 6] .shstrtab         STRTAB          00000000 0000e1 000030 00      0   0  1",
             "LOAD           0x0000d4 0x00000000 0x00000000 0x00003 0x00003 R E 0x2",
             "LOAD           0x0000d7 0x00810000 0x00810000 0x00003 0x00003 RW  0x1",
             "LOAD           0x0000da 0x00820000 0x00820000 0x00003 0x00003 RW  0x1",
             "LOAD           0x0000dd 0x00830000 0x00830000 0x00001 0x00001 RW  0x1",
             "LOAD           0x0000de 0x00840000 0x00840000 0x00003 0x00003 R   0x1",
         }) {
        EXPECT_THAT(run.out, HasSubstr(line));
    }

    // avr-objcopy lays the same sections out its own way; the reader takes
    // the same memories from its copy.
    const std::string copy = dir.file("copy.elf");
    // avr-objcopy with no options rewrites the file in its own layout.
    const auto copied = runProgram(objcopy, {elf, copy});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    // The copy must differ from the backup, so the reader really reads a second layout.
    ASSERT_NE(readFile(copy), readFile(elf));
    ASSERT_EQ(loadImageFile(s->job, s->settings.language, copy, kElf), "");
    // Byte 3 lies past the 3-byte program memory and reads 0xFF.
    EXPECT_EQ(bytesAt(*s, 0, 4), (std::vector<uint8_t>{0x0C, 0x94, 0x34, 0xFF}));
    EXPECT_EQ(s->job.elf.eeprom, image.eeprom);
    EXPECT_THAT(s->job.elf.fuses, ElementsAre(0x62, 0xD9, 0xFF));
    EXPECT_EQ(s->job.elf.lock, 0xFC);
    EXPECT_EQ(s->job.elf.signature, image.signature);
    EXPECT_EQ(s->job.elf.flags, 5u);
    // Sizes rather than addresses: the copy must keep each section's length, and no section is
    // added.
    std::vector<std::pair<std::string, uint32_t>> sections;
    for (const ElfSection& sec : s->job.elf.sections) {
        sections.emplace_back(sec.name, sec.size);
    }
    EXPECT_THAT(sections, ElementsAre(std::pair<std::string, uint32_t>{".text", 3},
                                      std::pair<std::string, uint32_t>{".eeprom", 3},
                                      std::pair<std::string, uint32_t>{".fuse", 3},
                                      std::pair<std::string, uint32_t>{".lock", 1},
                                      std::pair<std::string, uint32_t>{".signature", 3}));
}

}  // namespace
}  // namespace zembo::test
