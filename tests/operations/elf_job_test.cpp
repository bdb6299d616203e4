// The programming run on a job from an ELF file, against the virtual box:
// the order of the memories on the wire, what the target holds, and the
// backup command.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/processors.h"
#include "formats/elf_file.h"
#include "operations/elf_job.h"
#include "operations/programming.h"
#include "tests/formats/elf_builder.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ops::ProgramResult;
using test::TestElf;

// Box configuration with only the processor set, so every rig in this file simulates an ATmega328
// target whatever processor the job names.
sim::BoxConfig atmega328() {
    sim::BoxConfig c;
    c.processor = kATmega328;
    return c;
}

// Where `needle` first starts in the wire, from `from` on; npos if nowhere.
std::size_t find(const Tokens& wire, const Tokens& needle, std::size_t from = 0) {
    // `from` must not exceed the wire's length, or the start iterator runs past end.
    const auto it = std::search(wire.begin() + static_cast<long>(from), wire.end(), needle.begin(),
                                needle.end());
    return it == wire.end() ? std::string::npos : static_cast<std::size_t>(it - wire.begin());
}

class ElfRun : public ::testing::Test {
  protected:
    // gtest builds the fixture anew for each test, so the wire log, the target's memories and the
    // job never carry over between tests.
    Rig r{atmega328()};
    // The same bytes go into the ELF's .text section and are later compared with the target's
    // flash.
    Bytes flash = makeImage(300, 3);

    // An ELF job: the program memory, and the sections given.
    void useElf(std::vector<test::TestSection> more) {
        TestElf elf;
        // .text at address 0 is always the first section, ahead of the ones the test passes in.
        elf.sections.push_back({".text", 0, std::string(flash.begin(), flash.end()), 0u});
        for (auto& s : more) {
            elf.sections.push_back(std::move(s));
        }
        const std::string path = (r.folder.path() / "app.elf").string();
        // The temporary ofstream flushes and closes at the end of this statement, so the file is
        // complete before the loader reads it.
        std::ofstream(path, std::ios::binary) << elf.bytes();
        r.job.fileName = path;
        r.job.fileType = kElf;
        // Another processor in the settings: the file's .signature names it.
        r.job.processor = kATmega16;
        // An empty string means the loader accepted the file; any other text is its error message.
        ASSERT_EQ(loadImageFile(r.job, r.settings.language, path, kElf), "");
    }
};

TEST_F(ElfRun, ProgramMemoryThenEepromThenFusesThenTheFilesLockByte) {
    // LB1 and LB2 programmed: written any earlier, the lock byte would stop
    // the EEPROM writes that must come before it.
    useElf({{".eeprom", 0x810000, "EEPROM text", 0x810000u},
            {".fuse", 0x820000, "\xE2\xD1\xFD", 0x820000u},
            {".lock", 0x830000, "\xFC", 0x830000u},
            {".signature", 0x840000, "\x14\x95\x1E", 0x840000u}});

    const auto run = ops::programCommand(r.ctx, r.job, r.identity, r.settings);
    r.settle();

    // On failure the user's status lines are printed, to show where the run stopped.
    ASSERT_EQ(run.result, ProgramResult::Success) << ::testing::PrintToString(r.ui.statuses());
    // The .signature section replaced the kATmega16 that useElf put into the job.
    EXPECT_EQ(r.job.processor, kATmega328);
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), r.target().flash().begin()));
    const auto& eeprom = r.target().eeprom();
    // The first 11 bytes are the section's text; byte 11 still at 0xFF shows nothing past the
    // section's length was written.
    EXPECT_EQ(std::string(eeprom.begin(), eeprom.begin() + 11), "EEPROM text");
    EXPECT_EQ(eeprom[11], 0xFF);
    EXPECT_EQ(r.target().fuseLow, 0xE2);
    EXPECT_EQ(r.target().fuseHigh, 0xD1);
    EXPECT_EQ(r.target().fuseExt, 0xFD);
    EXPECT_EQ(r.target().lock, 0xFC);

    // Searching for 216 only from the load of the flash at 296 on keeps any earlier 216 from being
    // taken as the end of program-memory writing.
    const std::size_t lastPage = find(r.wire, tokens({216}), find(r.wire, load(flash, 296)));
    const std::size_t eepromWrite = find(r.wire, tokens({244, 0xC0}));
    const std::size_t fuseWrite = find(r.wire, tokens({244, 0xAC, 241, 0xA0}));
    const std::size_t lockWrite = find(r.wire, tokens({244, 0xAC, 241, 0xE0}));
    ASSERT_NE(lastPage, std::string::npos);
    ASSERT_NE(eepromWrite, std::string::npos);
    ASSERT_NE(fuseWrite, std::string::npos);
    ASSERT_NE(lockWrite, std::string::npos);
    EXPECT_LT(lastPage, eepromWrite);
    EXPECT_LT(eepromWrite, fuseWrite);
    EXPECT_LT(fuseWrite, lockWrite);
    // The file's fuses take the place of the settings' ones: written once.
    EXPECT_EQ(find(r.wire, tokens({244, 0xAC, 241, 0xA0}), fuseWrite + 1), std::string::npos);
}

TEST_F(ElfRun, WithoutFuseAndLockSectionsTheSettingsAndByte252Serve) {
    useElf({{".signature", 0x840000, "\x14\x95\x1E", 0x840000u}});
    r.job.fuseLow = 0xE2;
    r.job.fuseHigh = 0xDA;
    r.job.fuseExtended = 0xFD;
    const auto run = ops::programCommand(r.ctx, r.job, r.identity, r.settings);
    r.settle();
    ASSERT_EQ(run.result, ProgramResult::Success);
    EXPECT_EQ(r.target().fuseHigh, 0xDA);
    // 252 is 0xFC, the same lock value the file supplied in the test above.
    EXPECT_EQ(r.target().lock, 252);
    // Without an .eeprom section the EEPROM stays at 0xFF from start to end.
    EXPECT_TRUE(std::all_of(r.target().eeprom().begin(), r.target().eeprom().end(),
                            [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(ElfRun, WhatTheChipCannotTakeStopsTheRunBeforeTheErase) {
    const struct {
        const char* name;
        test::TestSection section;
        const char* message;
    } cases[] = {
        {"EEPROM", {".eeprom", 0x810000, std::string(1025, 'e'), 0x810000u}, "1025"},
        {"AT90S", {".fuse", 0x820000, "\xE2", 0x820000u}, "AT90S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own Rig, so an erase or wire bytes from one case cannot count in the
        // other.
        Rig rig{atmega328()};
        TestElf elf;
        elf.sections = {{".text", 0, std::string(flash.begin(), flash.end()), 0u}, c.section};
        // The AT90S case picks a classic processor and leaves out .signature, so the job keeps
        // kAT90S8515 and its .fuse section is what gets refused.
        if (std::string(c.name) == "AT90S") {
            rig.job.processor = kAT90S8515;
        } else {
            elf.sections.push_back({".signature", 0x840000, "\x14\x95\x1E", 0x840000u});
        }
        const std::string path = (rig.folder.path() / "app.elf").string();
        std::ofstream(path, std::ios::binary) << elf.bytes();
        rig.job.fileName = path;
        rig.job.fileType = kElf;
        ASSERT_EQ(loadImageFile(rig.job, rig.settings.language, path, kElf), "");
        const auto run = ops::programCommand(rig.ctx, rig.job, rig.identity, rig.settings);
        rig.settle();
        // ReloadError together with an erase count of 0 shows the check happens while the file is
        // taken in, before the chip is touched.
        EXPECT_EQ(run.result, ProgramResult::ReloadError);
        EXPECT_THAT(rig.ui.statuses().back(), ::testing::HasSubstr(c.message));
        EXPECT_EQ(rig.target().eraseCount, 0u);
    }
}

TEST(Backup, ReadsEveryMemoryOfTheChip) {
    Rig r(atmega328());
    r.target().flash()[0] = 0x12;
    r.target().flash()[0x7FFF] = 0x34;
    r.target().eeprom()[5] = 0x56;
    r.target().fuseHigh = 0xD1;
    r.target().lock = 0xEF;
    r.job.processor = kATmega328;
    const ops::BackupResult b = ops::backupCommand(r.ctx, r.job, r.identity);
    ASSERT_EQ(b.status, ops::CommandStatus::Ok);
    EXPECT_EQ(b.image.flash, r.target().flash());
    EXPECT_EQ(b.image.eeprom, r.target().eeprom());
    // Only the high fuse was changed; the low and extended values are the ones the rig's target
    // starts with.
    EXPECT_EQ(b.image.fuses, (Bytes{0x62, 0xD1, 0xFF}));
    EXPECT_EQ(b.image.lock, 0xEF);
    // The signature comes back in the reverse order of the .signature bytes used in the ELF tests
    // above.
    EXPECT_EQ(b.image.signature, (std::array<uint8_t, 3>{0x1E, 0x95, 0x14}));
    EXPECT_EQ(b.image.flags, 5u);

    // The classic processors keep what they have.
    r.job.processor = kAT90S8515;
    // The same rig, with the job switched to a classic processor, is refused instead of read.
    EXPECT_EQ(ops::backupCommand(r.ctx, r.job, r.identity).status, ops::CommandStatus::Refused);
}

}  // namespace
}  // namespace zembo::testing
