/*
 * Tests for the station's job handling. parseJob turns JSON job text into a Job, and loadJob does
 * the same from a file on disk. Each turns the image path into a path beside the job file, checks
 * the image against the sha256 key, looks the processor up in the catalogue, and reads fuses, lock
 * and an optional serial rule. loadJobImage then builds the unit's contents and refuses images the
 * processor cannot take. encodeSerial and imageWithSerial put each unit's number into place. The
 * settings callback is asked for the first serial number only when the job leaves it out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/processors.h"
#include "formats/elf_file.h"
#include "station/job.h"
#include "station/sha256.h"
#include "tests/station/unit_image.h"
#include "tests/support/temp_dir.h"

namespace zembo::station {
namespace {

using ::testing::HasSubstr;

// Sixteen bytes 0x00..0x0F from address 0, as Intel HEX.
const char* const kImageHex =
    ":10000000000102030405060708090A0B0C0D0E0F78\n"
    ":00000001FF\n";

// Each test gets its own temporary folder holding app.hex, and the fixture keeps that file's hash
// so job texts can write it as $SHA.
class JobFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        write("app.hex", kImageHex);
        // The hash is taken from the file as first written, so a test that rewrites app.hex later
        // leaves sha_ stale on purpose.
        sha_ = *sha256OfFile(dir_.file("app.hex"));
    }

    void write(const std::string& name, const std::string& text) {
        // Binary mode writes the text byte for byte, so the hash matches the content. The
        // temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(dir_.file(name), std::ios::binary) << text;
    }

    // The job text with $SHA replaced by the image's hash.
    Job parse(std::string text, uint64_t settingsFirst = 1000) {
        // The search restarts from the front after each replacement and ends once no $SHA is left.
        for (std::size_t at; (at = text.find("$SHA")) != std::string::npos;) {
            text.replace(at, 4, sha_);
        }
        // job.json need not exist; its folder is where a relative image path is resolved from. The
        // lambda copies settingsFirst and stands in for the settings that supply a serial's first
        // number.
        return parseJob(text, dir_.path() / "job.json", [=] { return settingsFirst; });
    }

    // Returns the JobError message, or "(accepted)" so that a failed HasSubstr shows the job was
    // taken. Any other exception type propagates and fails the test.
    std::string errorOf(const std::string& text) {
        try {
            parse(text);
        } catch (const JobError& e) {
            return e.what();
        }
        return "(accepted)";
    }

    zembo::testing::TempDir dir_;
    std::string sha_;
};

// Byte values may be a hex string, a decimal string or a JSON number: "217" gives 0xD9 and 255
// gives 0xFF. The serial's "0x3E8" gives 1000.
TEST_F(JobFiles, FullJobGivesEveryValue) {
    const Job job = parse(R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATmega328",
        "verify": false, "fuses": {"low": "0xE2", "high": "217", "ext": 255}, "lock": "0xfc",
        "serial": {"first": "0x3E8", "at": "flash:0x7FF0", "form": "u32be"}})");
    EXPECT_EQ(job.image, dir_.path() / "app.hex");
    EXPECT_EQ(job.sha256, sha_);
    EXPECT_EQ(job.processor, kATmega328);
    EXPECT_FALSE(job.verify);
    EXPECT_EQ(job.fuses.low, 0xE2);
    EXPECT_EQ(job.fuses.high, 0xD9);
    EXPECT_EQ(job.fuses.ext, 0xFF);
    EXPECT_EQ(job.lock, 0xFC);
    ASSERT_TRUE(job.serial.has_value());
    EXPECT_EQ(job.serial->first, 1000u);
    EXPECT_EQ(job.serial->space, SerialSpace::Flash);
    EXPECT_EQ(job.serial->address, 0x7FF0u);
    EXPECT_EQ(job.serial->form, SerialForm::U32Be);
}

// parseJob is called directly so the callback can record whether it was asked.
TEST_F(JobFiles, OptionalKeysLeftOut) {
    bool asked = false;
    const Job job =
        parseJob(R"({"image": "app.hex", "sha256": ")" + sha_ + R"(", "processor": "ATtiny13"})",
                 dir_.path() / "job.json", [&] {
                     asked = true;
                     return uint64_t{1};
                 });
    EXPECT_EQ(job.processor, kATtiny13);
    EXPECT_TRUE(job.verify);
    // Fuses, lock and serial are all absent, each reading as false, when their keys are left out.
    EXPECT_FALSE(job.fuses.low || job.fuses.high || job.fuses.ext || job.lock || job.serial);
    EXPECT_FALSE(asked) << "the settings are read only for a serial without a first number";
}

// The processor name in capitals with a space and the space name "EEPROM" are both accepted. The
// first number comes from the callback, which returns 4711 here.
TEST_F(JobFiles, SerialWithoutFirstStartsAtTheSettingsNumber) {
    const Job job = parse(R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATMEGA 328",
        "serial": {"at": "EEPROM:16", "form": "ascii:6"}})",
                          4711);
    ASSERT_TRUE(job.serial.has_value());
    EXPECT_EQ(job.serial->first, 4711u);
    EXPECT_EQ(job.serial->space, SerialSpace::Eeprom);
    EXPECT_EQ(job.serial->address, 16u);
    EXPECT_EQ(job.serial->digits, 6);
}

// Each case pairs a job text with a part of the expected message, which starts with the path of
// the faulty key such as fuses.high or serial.at. For range faults the address plus the form's
// width must stay within the memory: flash:0x7FFE plus 4 reaches 0x8002, past 32768 = 0x8000;
// eeprom:0x3FE plus 4 reaches 0x402, past 1024 = 0x400. A first number must fit its form, at most
// 65535 for u16le and 999 for ascii:3. ascii:0 and ascii:19 are refused, while ascii:1 is encoded
// below.
TEST_F(JobFiles, FaultsNameTheirKey) {
    const std::string head = R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATmega328")";
    const std::string serialHead = head + R"(, "serial": {)";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"image\": ", "not JSON"},
        {head + R"(, "serail": {}})", "serail: unknown key"},
        {R"({"sha256": "$SHA", "processor": "ATmega328"})", "image: missing"},
        {R"({"image": "nothere.hex", "sha256": "$SHA", "processor": "ATmega328"})",
         "image: cannot read"},
        {R"({"image": "app.hex", "processor": "ATmega328"})", "sha256: missing"},
        {R"({"image": "app.hex", "sha256": "abc", "processor": "ATmega328"})",
         "sha256: not 64 hex digits"},
        {R"({"image": "app.hex", "sha256": ")" + std::string(64, '0') +
             R"(", "processor": "ATmega328"})",
         "sha256: the image file"},
        {R"({"image": "app.hex", "sha256": "$SHA"})", "processor: missing"},
        {R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATmega999"})",
         "processor: not in the catalogue: ATmega999"},
        {head + R"(, "verify": "yes"})", "verify: not true or false"},
        {head + R"(, "fuses": "0xE2"})", "fuses: not an object"},
        {head + R"(, "fuses": {"lo": 1}})", "fuses.lo: unknown key"},
        {head + R"(, "fuses": {"high": "0x100"}})", "fuses.high: \"0x100\" is larger than 255"},
        {head + R"(, "fuses": {"low": -1}})", "fuses.low: not a number"},
        {head + R"(, "fuses": {"low": 2.5}})", "fuses.low: not a number"},
        {head + R"(, "fuses": {"ext": "12a"}})", "fuses.ext: not a number"},
        {head + R"(, "lock": 256})", "lock: 256 is larger than 255"},
        {head + R"(, "lock": true})", "lock: not a number"},
        {head + R"(, "serial": 1000})", "serial: not an object"},
        {serialHead + R"("form": "u32le"}})", "serial.at: missing"},
        {serialHead + R"("at": "ram:0x10", "form": "u32le"}})", "serial.at: not flash:ADDR"},
        {serialHead + R"("at": "flash:0xZZ", "form": "u32le"}})", "serial.at: not an address"},
        {serialHead + R"("at": "flash:0x7FFE", "form": "u32le"}})",
         "serial.at: flash:0x7FFE (4 bytes) lies outside the 32768 bytes of flash"},
        {serialHead + R"("at": "eeprom:0x3FE", "form": "u32le"}})",
         "serial.at: eeprom:0x03FE (4 bytes) lies outside the 1024 bytes of EEPROM"},
        {serialHead + R"("at": "flash:0x100"}})", "serial.form: missing"},
        {serialHead + R"("at": "flash:0x100", "form": "u24le"}})",
         "serial.form: not u16le, u32le, u32be or ascii:N: u24le"},
        {serialHead + R"("at": "flash:0x100", "form": "ascii:0"}})", "serial.form: ascii:N needs"},
        {serialHead + R"("at": "flash:0x100", "form": "ascii:19"}})", "serial.form: ascii:N needs"},
        {serialHead + R"("at": "flash:0x100", "form": "u32le", "step": 2}})",
         "serial.step: unknown key"},
        {serialHead + R"("first": 65536, "at": "flash:0x100", "form": "u16le"}})",
         "serial.first: 65536 does not fit the form u16le (at most 65535)"},
        {serialHead + R"("first": 1000, "at": "eeprom:0", "form": "ascii:3"}})",
         "serial.first: 1000 does not fit the form ascii:3 (at most 999)"},
        {serialHead + R"("first": "-5", "at": "eeprom:0", "form": "ascii:3"}})",
         "serial.first: not a number"},
    };
    // The job text is printed with a failure so the failing case can be found.
    for (const auto& c : cases) {
        EXPECT_THAT(errorOf(c.text), HasSubstr(c.error)) << c.text;
    }
}

// Hashing a device or a pipe without a writer would never end, and the
// station would hang before its first unit.
TEST_F(JobFiles, DeviceOrPipeAsImageIsRefused) {
    // The fifo lives in the test folder and gets no writer, so opening it for reading would block.
    const std::string fifo = dir_.file("pipe.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero never ends and the fifo never opens, so both must be refused by their file type
    // before any hashing starts. The whole message is compared.
    for (const std::string& image : {std::string("/dev/zero"), fifo}) {
        EXPECT_EQ(
            errorOf(R"({"image": ")" + image + R"(", "sha256": "$SHA", "processor": "ATmega328"})"),
            "image: " + image + " is not a file but a device, a pipe or a folder");
    }
}

// loadJob applies the same file-type check to the job file itself before reading it.
TEST_F(JobFiles, DeviceOrPipeAsJobFileIsRefused) {
    const std::string fifo = dir_.file("job.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& jobFile : {std::string("/dev/zero"), fifo}) {
        try {
            loadJob(jobFile, [] { return uint64_t{0}; });
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the second path.
            ADD_FAILURE() << jobFile << " was read as a job";
        } catch (const JobError& e) {
            EXPECT_EQ(std::string(e.what()), "the job file " + jobFile +
                                                 " is not a file but a device, a pipe or a folder");
        }
    }
}

// The first parse succeeds. After the image is rewritten, the same text is refused, so the hash is
// checked again on each parse.
TEST_F(JobFiles, ImageChangedOnDiskIsRefused) {
    const std::string text = R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATmega328"})";
    parse(text);
    write("app.hex", ":0100000001FE\n:00000001FF\n");
    EXPECT_THAT(errorOf(text), HasSubstr("sha256: the image file"));
}

// "../app.hex" is resolved against the jobs folder, giving the fixture's app.hex, and matching
// hashes show it is that file.
TEST_F(JobFiles, ImageIsRelativeToTheJobFileNotTheWorkingDirectory) {
    std::filesystem::create_directory(dir_.path() / "jobs");
    write("jobs/job.json",
          R"({"image": "../app.hex", "sha256": ")" + sha_ + R"(", "processor": "ATmega328"})");
    const Job job = loadJob(dir_.path() / "jobs" / "job.json", [] { return uint64_t{0}; });
    EXPECT_EQ(sha256OfFile(job.image), sha_);
}

// Encoding: byte for byte what lands in the target.
TEST(SerialForms, BytesOfEachForm) {
    // digits matters only for the Ascii form.
    const auto rule = [](SerialForm form, int digits = 0) {
        SerialRule r;
        r.form = form;
        r.digits = digits;
        return r;
    };
    const struct {
        SerialRule rule;
        uint64_t serial;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {rule(SerialForm::U16Le), 0, {0x00, 0x00}},
        {rule(SerialForm::U16Le), 1000, {0xE8, 0x03}},
        {rule(SerialForm::U16Le), 65535, {0xFF, 0xFF}},
        {rule(SerialForm::U32Le), 1000, {0xE8, 0x03, 0x00, 0x00}},
        {rule(SerialForm::U32Le), 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {rule(SerialForm::U32Le), 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {rule(SerialForm::U32Be), 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {rule(SerialForm::U32Be), 1000, {0x00, 0x00, 0x03, 0xE8}},
        {rule(SerialForm::Ascii, 6), 1000, {'0', '0', '1', '0', '0', '0'}},
        {rule(SerialForm::Ascii, 4), 1000, {'1', '0', '0', '0'}},
        {rule(SerialForm::Ascii, 1), 0, {'0'}},
        {rule(SerialForm::Ascii, 3), 999, {'9', '9', '9'}},
    };
    // The form's name and the number are printed with a failure to identify the case.
    for (const auto& c : cases) {
        EXPECT_EQ(encodeSerial(c.rule, c.serial), c.bytes) << c.rule.formName() << " " << c.serial;
    }
}

// The largest number each form holds is 65535 for U16Le, 0xFFFFFFFF for both U32 forms and 10^N -
// 1 for ascii:N, so ascii:4 refuses 10000 and ascii:1 refuses 10.
TEST(SerialForms, NumbersThatDoNotFitAreRefused) {
    const struct {
        SerialForm form;
        int digits;
        uint64_t serial;
    } cases[] = {
        {SerialForm::U16Le, 0, 65536},       {SerialForm::U32Le, 0, 0x100000000},
        {SerialForm::U32Be, 0, 0x100000000}, {SerialForm::Ascii, 4, 10000},
        {SerialForm::Ascii, 1, 10},
    };
    for (const auto& c : cases) {
        SerialRule rule;
        rule.form = c.form;
        rule.digits = c.digits;
        // encodeSerial throws JobError itself, apart from the checks made when a job is parsed.
        EXPECT_THROW(encodeSerial(rule, c.serial), JobError) << rule.formName() << " " << c.serial;
    }
}

// The loaded flash holds 16 bytes, 0 to 15. A u32le serial of 0x0A0B0C0D at 0x7FF0 becomes 0D 0C
// 0B 0A in the unit's image, while the loaded image keeps 0xFF there and stays unchanged.
TEST_F(JobFiles, SerialGoesIntoACopyNeverIntoTheLoadedImage) {
    const Job job = parse(R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATmega328",
        "serial": {"first": 1000, "at": "flash:0x7FF0", "form": "u32le"}})");
    const MemoryImage loaded = loadJobImage(job).flash;
    const MemoryImage unit = imageWithSerial(loaded, *job.serial, 0x0A0B0C0D);

    const uint8_t expected[] = {0x0D, 0x0C, 0x0B, 0x0A};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(unit.byteAt(0x7FF0 + i), expected[i]) << i;
        EXPECT_EQ(loaded.byteAt(0x7FF0 + i), 0xFF) << i;
    }
    // The program bytes carry over unchanged, and the gaps on either side of the serial read as
    // 0xFF.
    for (int a = 0; a < 16; ++a) {
        EXPECT_EQ(unit.byteAt(a), a);
    }
    EXPECT_EQ(unit.byteAt(16), 0xFF);
    EXPECT_EQ(unit.byteAt(0x7FEF), 0xFF);
    EXPECT_EQ(unit.byteAt(0x7FF4), 0xFF);
    EXPECT_EQ(unit.startAddress, 0);
    // endAddress grows to the serial's last byte, 0x7FF0 + 3 = 0x7FF3, while the loaded image
    // still ends at 15.
    EXPECT_EQ(unit.endAddress, 0x7FF3);
    EXPECT_EQ(loaded.endAddress, 15);
    // The file on disk is untouched, too.
    EXPECT_EQ(sha256OfFile(job.image), sha_);
}

// parseJob accepts the job, and loadJobImage refuses it. flash:14 with four bytes covers 14 to 17,
// but the image holds data up to 15, and the message names the first clash at 0x000E.
TEST_F(JobFiles, SerialOverImageDataIsRefused) {
    const Job job = parse(R"({"image": "app.hex", "sha256": "$SHA", "processor": "ATmega328",
        "serial": {"first": 1, "at": "flash:14", "form": "u32le"}})");
    try {
        loadJobImage(job);
        FAIL() << "accepted a serial over the program";
    } catch (const JobError& e) {
        EXPECT_THAT(e.what(), HasSubstr("serial.at: flash:0x000E holds image data at 0x000E"));
    }
}

// An avr-gcc ELF file of `flash`, built for the chip whose signature is
// given, with the other memories given.
void writeElf(const std::filesystem::path& file, formats::ElfImage image) {
    // elfFileBytes reports failure through its result and the error string. ASSERT_TRUE in a void
    // function returns early, so no file is written on failure.
    std::string bytes, error;
    ASSERT_TRUE(formats::elfFileBytes(image, bytes, error)) << error;
    std::ofstream(file, std::ios::binary) << bytes;
}

// 64 bytes of program and a signature block naming `processor`.
std::vector<uint8_t> programWithSignatureBlock(int processor) {
    // 96 bytes filled with 0xFF. Bytes 0 to 63 count up, the 19-entry block follows at 64 to 82,
    // and the rest stays 0xFF.
    std::vector<uint8_t> bytes(96, 0xFF);
    for (int a = 0; a < 64; ++a) {
        bytes[static_cast<std::size_t>(a)] = static_cast<uint8_t>(a);
    }
    // The processor value is the block's eleventh entry and lands at byte 74.
    const int block[] = {9,         8,    7,    6,    3,   4,   0xA5, 0x55, 7, 2,
                         processor, 0xE2, 0xD9, 0xFD, 'A', 'B', 'C',  0,    1};
    for (int i = 0; i < 19; ++i) {
        bytes[static_cast<std::size_t>(64 + i)] = static_cast<uint8_t>(block[i]);
    }
    return bytes;
}

// What `program` refuses, the station refuses before a unit is touched:
// `station check` and `station run` both load the image through here.
TEST_F(JobFiles, ImagesTheProcessorCannotTakeAreRefused) {
    // The ELF file names the ATmega8 through both its signature and its architecture flags.
    formats::ElfImage forAtmega8;
    forAtmega8.flash = std::vector<uint8_t>(64, 0x11);
    forAtmega8.signature = {{0x1E, 0x93, 0x07}};
    forAtmega8.flags = formats::avrArchitecture(kATmega8);
    writeElf(dir_.file("atmega8.elf"), forAtmega8);
    zembo::testing::writeHex(dir_.file("4k.hex"), std::vector<uint8_t>(4096, 0x12));
    zembo::testing::writeHex(dir_.file("block.hex"), programWithSignatureBlock(kATmega8));
    formats::ElfImage bigEeprom;
    bigEeprom.flash = std::vector<uint8_t>(64, 0x11);
    bigEeprom.eeprom = std::vector<uint8_t>(2048, 1);
    writeElf(dir_.file("eeprom.elf"), bigEeprom);
    // 4096 bytes end at 0x0FFF, beyond the ATtiny13's 1024 bytes of flash. The block and the ELF
    // both name the ATmega8 against an ATmega328 job. 2048 bytes of EEPROM exceed the ATmega328's
    // 1024. The generic processor has no signature to compare the image with.
    const struct {
        const char* image;
        const char* processor;
        const char* error;
    } cases[] = {
        {"4k.hex", "ATtiny13", "reaches up to 0x0FFF, beyond the 1024 bytes of flash of the"},
        {"block.hex", "ATmega328", "is for the ATMEGA 8, the job for the ATMEGA 328"},
        {"atmega8.elf", "ATmega328", "is for the ATMEGA 8, the job for the ATMEGA 328"},
        {"eeprom.elf", "ATmega328", "EEPROM"},
        {"app.hex", "Generic CPU 64MB", "has no signature to check the targets against"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        // Each image's own hash is used so that parseJob passes and only loadJobImage can refuse.
        const std::string sha = *sha256OfFile(dir_.file(c.image));
        const Job job = parseJob(std::string(R"({"image": ")") + c.image + R"(", "sha256": ")" +
                                     sha + R"(", "processor": ")" + c.processor + R"("})",
                                 dir_.path() / "job.json", [] { return uint64_t{1}; });
        try {
            loadJobImage(job);
            FAIL() << "accepted";
        } catch (const JobError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
    }
}

// An ELF job brings its EEPROM, fuses and lock byte; the job's own keys
// win over the file's.
TEST_F(JobFiles, AnElfBringsItsEepromFusesAndLockUnderTheJobsKeys) {
    // The job's fuses.high of 0xD1 replaces the file's 0xD9. Low, ext and lock, which the job
    // leaves out, come from the file.
    formats::ElfImage elf;
    elf.flash = std::vector<uint8_t>(64, 0x11);
    elf.eeprom = {1, 2, 3, 4};
    elf.fuses = {0xE2, 0xD9, 0xFD};
    elf.lock = 0xFC;
    elf.signature = {{0x1E, 0x95, 0x14}};
    writeElf(dir_.file("app.elf"), elf);
    const std::string sha = *sha256OfFile(dir_.file("app.elf"));
    const Job job = parseJob(R"({"image": "app.elf", "sha256": ")" + sha +
                                 R"(", "processor": "ATmega328", "fuses": {"high": "0xD1"}})",
                             dir_.path() / "job.json", [] { return uint64_t{1}; });
    const UnitContents unit = loadJobImage(job);
    EXPECT_EQ(unit.eeprom, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(unit.fuses.low, 0xE2);
    EXPECT_EQ(unit.fuses.high, 0xD1);
    EXPECT_EQ(unit.fuses.ext, 0xFD);
    EXPECT_EQ(unit.lock, 0xFC);
    EXPECT_EQ(unit.flash.byteAt(63), 0x11);

    // An EEPROM serial over the file's EEPROM data would overwrite it.
    const Job overlapping = parseJob(
        R"({"image": "app.elf", "sha256": ")" + sha +
            R"(", "processor": "ATmega328", "serial": {"first": 1, "at": "eeprom:2", "form": "u16le"}})",
        dir_.path() / "job.json", [] { return uint64_t{1}; });
    // eeprom:2 with u16le covers bytes 2 and 3, which the file's four EEPROM bytes already hold,
    // so the job is refused.
    EXPECT_THROW(loadJobImage(overlapping), JobError);
}

}  // namespace
}  // namespace zembo::station
