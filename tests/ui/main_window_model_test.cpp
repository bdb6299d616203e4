/*
 * Tests the functions that turn the settings, the current job and the box's identity into the main
 * window's texts and flags. shortenFileName, fuseSettingText, progTypText and portInfoText are
 * each checked on their own with tables of inputs. jobInfoPanel gathers those into one InfoPanel,
 * and the tests check that drawing it leaves the job as it is, while takeOverFileProcessor and
 * loadJobFile copy a file's processor and fuses into the job. The quick-list tests check that
 * taking an entry fills the job even when its file is missing, and that clearing resets every
 * entry.
 */
#include "ui/main_window_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/processors.h"
#include "formats/rw_files.h"
#include "operations/job_loading.h"
#include "tests/ui/sample_image.h"

namespace zembo::ui {
namespace {

TEST(ShortenFileName, KeepsThirtyCharactersAndCutsLongerOnes) {
    // Ten letters plus 21 characters make 31, one past the length left untouched.
    const std::string thirtyOne = "ABCDEFGHIJ" + std::string(21, 'x');
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"", ""},
        {std::string(30, 'a'), std::string(30, 'a')},
        // The first 10, "...", then the last 31, which here is all of it.
        {thirtyOne, "ABCDEFGHIJ..." + thirtyOne},
        {"/home/user/firmware/lighting/pumpe_v2.hex",
         "/home/user.../firmware/lighting/pumpe_v2.hex"},
    };
    // The path case keeps "/home/user" (the first 10), then "...", then the last 31 characters
    // "/firmware/lighting/pumpe_v2.hex"; 41 characters in all.
    for (const auto& c : cases) {
        EXPECT_EQ(shortenFileName(c.name), c.shown) << c.name;
    }
}

TEST(FuseSettingText, ShowsTheThreeBytesOnlyForTheFusedFamilies) {
    // The processor codes tried from 20 to 59 show the three bytes as two-digit hex; the codes
    // below and above show "---" whatever the bytes hold.
    const struct {
        int32_t processor;
        int32_t ext, high, low;
        std::string text;
    } cases[] = {
        {5, 0xFF, 0xD9, 0xEF, "---"},
        {19, 0xFF, 0xD9, 0xEF, "---"},
        {20, 0x01, 0x02, 0x03, "Ext.: 01  / High: 02  / Low: 03"},
        {24, 0xFF, 0xD9, 0xEF, "Ext.: FF  / High: D9  / Low: EF"},
        {59, 0xAB, 0xCD, 0xEF, "Ext.: AB  / High: CD  / Low: EF"},
        // No processor has code 60: the programming run never set fuses for it.
        {60, 0xAB, 0xCD, 0xEF, "---"},
        {61, 0xFF, 0xD9, 0xEF, "---"},
        {240, 0xFF, 0xD9, 0xEF, "---"},
    };
    for (const auto& c : cases) {
        Settings settings;
        Job job;
        BoxIdentity identity;
        job.processor = c.processor;
        job.fuseExtended = c.ext;
        job.fuseHigh = c.high;
        job.fuseLow = c.low;
        EXPECT_EQ(fuseSettingText(job), c.text) << c.processor;
    }
}

TEST(ProgTypText, NamesTheBoxAndMarksOldFirmwareRed) {
    const struct {
        int32_t type, version, flash, slots;
        std::string text;
        bool red;
    } cases[] = {
        {kZemboFirmware, 24, 0x26, 16, " Update Zembo. on Vers.>=25 / Akt.Vers.: 24 ", true},
        {kZemboFirmware, 0, 0x26, 16, " Update Zembo. on Vers.>=25 / Akt.Vers.: 0 ", true},
        {kZemboFirmware, 25, 0x26, 16, "Zembo. / 2 MByte / 16 / Vers.: 25", false},
        {kZemboFirmware, 30, 0x26, 4, "Zembo. / 2 MByte / 4 / Vers.: 30", false},
        {kZemboFirmware, 30, 0x28, 16, "Zembo. / 8 MByte / 16 / Vers.: 30", false},
        {kZemboFirmware, 30, 0x28, 4, "Zembo. / 8 MByte / 4 / Vers.: 30", false},
        {kZemboFirmware, 31, 0x27, 16, "Zembo. / Vers.: 31", false},
        {kZemboBootloader, 10, 0x26, 16, "???", false},
        {0, 0, 0, 0, "???", false},
    };
    for (const auto& c : cases) {
        Settings settings;
        Job job;
        BoxIdentity identity;
        identity.firmwareType = c.type;
        identity.firmwareVersion = c.version;
        identity.flashCode = c.flash;
        identity.slotCount = c.slots;
        // red starts as the opposite of the expected value, so a match proves progTypText wrote
        // it.
        bool red = !c.red;
        EXPECT_EQ(progTypText(identity, &red), c.text) << c.type << "/" << c.version;
        EXPECT_EQ(red, c.red) << c.type << "/" << c.version;
        const InfoPanel p = jobInfoPanel(settings, job, identity, false, false);
        // Box menus follow the colour: old firmware, and everything red, disables them.
        EXPECT_EQ(p.boxMenusEnabled, !c.red) << c.version;
    }
}

TEST(PortInfoText, ShowsTheUsbLinkOrThePortAndSpeed) {
    Settings settings;
    Job job;
    BoxIdentity identity;
    settings.port = 3;
    settings.baud = 115200;
    // Without the USB link the text is "COM" with the port number, then the baud rate.
    EXPECT_EQ(portInfoText(settings, false), "COM3      115200 Baud");
    EXPECT_EQ(portInfoText(settings, true), "USB <--> ZEMBO");
    // Over USB the port menu is disabled, since there is no port to choose.
    EXPECT_FALSE(jobInfoPanel(settings, job, identity, true, false).portMenuEnabled);
    EXPECT_TRUE(jobInfoPanel(settings, job, identity, false, false).portMenuEnabled);
}

class RefreshInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.language = Language::German;
        job.image.initialize();
        // Processor 5 is outside the codes that show fuses, so these bytes appear as "---" unless
        // another processor is taken over.
        job.processor = 5;
        job.fuseLow = 0xEF;
        job.fuseHigh = 0xD9;
        job.fuseExtended = 0xFF;
    }
    Settings settings;
    Job job;
    BoxIdentity identity;
};

TEST_F(RefreshInfoTest, TakesProcessorAndFusesFromTheSignatureBlockOnlyAboveZero) {
    job.image.signatureProcessor = kATmega328;
    job.image.signatureFuseLow = 0xE2;
    job.image.signatureFuseHigh = 0xDA;
    job.image.signatureFuseExtended = 0xFD;
    // A signature processor above zero replaces the job's processor and brings its fuse bytes, and
    // the panel adds "(File Info)".
    ops::takeOverFileProcessor(job);
    InfoPanel p = jobInfoPanel(settings, job, identity, false, false);
    EXPECT_EQ(job.processor, kATmega328);
    EXPECT_EQ(p.ProzessorTyp, processorName(kATmega328) + "  (File Info)");
    EXPECT_EQ(p.FuseSetting, "Ext.: FD  / High: DA  / Low: E2");

    job.processor = 5;
    // Zero means the file names no processor: the job keeps processor 5, which shows no fuses.
    job.image.signatureProcessor = 0;
    ops::takeOverFileProcessor(job);
    p = jobInfoPanel(settings, job, identity, false, false);
    EXPECT_EQ(job.processor, 5);
    EXPECT_EQ(p.ProzessorTyp, processorName(5));
    EXPECT_EQ(p.FuseSetting, "---");
}

TEST_F(RefreshInfoTest, AnElfFileNamesItsProcessorAndBringsItsFuses) {
    job.elf.loaded = true;
    job.elf.signature = std::array<uint8_t, 3>{0x1E, 0x95, 0x0F};
    // The file holds low and high but no extended byte, so the extended byte keeps 0xFF from
    // SetUp.
    job.elf.fuses = {0xE2, 0xD1, std::nullopt};
    ops::takeOverFileProcessor(job);
    InfoPanel p = jobInfoPanel(settings, job, identity, false, false);
    EXPECT_EQ(job.processor, kATmega328);
    EXPECT_EQ(p.ProzessorTyp, processorName(kATmega328) + "  (File Info)");
    // Only the bytes the file holds replace the settings'.
    EXPECT_EQ(p.FuseSetting, "Ext.: FF  / High: D1  / Low: E2");

    // Fuses without a signature the catalogue knows: the settings'
    // processor stays.
    job.processor = kATmega16;
    // This signature matches no catalogue entry, so only the fuse bytes are taken.
    job.elf.signature = std::array<uint8_t, 3>{0x1E, 0x99, 0x99};
    job.elf.fuses = {0x3F, std::nullopt, std::nullopt};
    ops::takeOverFileProcessor(job);
    p = jobInfoPanel(settings, job, identity, false, false);
    EXPECT_EQ(job.processor, kATmega16);
    EXPECT_EQ(p.ProzessorTyp, processorName(kATmega16));
    // Only the low byte is in the file this time; the high byte keeps the 0xD1 taken over above.
    EXPECT_EQ(p.FuseSetting, "Ext.: FF  / High: D1  / Low: 3F");
}

// Showing the job never changes it: the processor a file's signature block
// names becomes the job's when the file loads, not when the panel is drawn.
TEST_F(RefreshInfoTest, ShowingLeavesTheJobAndALoadTakesTheFilesProcessorOver) {
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "refresh_leaves_job.hex";
    ASSERT_EQ(testing::writeSampleHex(file), "");
    // Loading the image records the file's signature processor but does not put it in the job.
    ASSERT_EQ(loadImageFile(job, settings.language, file.string(), 2), "");
    ASSERT_EQ(job.image.signatureProcessor, kATmega328);
    const InfoPanel shown = jobInfoPanel(settings, job, identity, false, false);
    EXPECT_EQ(job.processor, 5);
    EXPECT_EQ(job.fuseLow, 0xEF);
    // The panel still adds "(File Info)" after processor 5, because the image carries a signature
    // block.
    EXPECT_EQ(shown.ProzessorTyp, processorName(5) + "  (File Info)");

    ASSERT_EQ(ops::loadJobFile(job, settings.language, file.string(), 2), "");
    EXPECT_EQ(job.processor, kATmega328);
    // loadJobFile takes the signature block over: processor and all three fuse bytes from the
    // sample file.
    EXPECT_EQ(job.fuseLow, 0xE2);
    EXPECT_EQ(job.fuseHigh, 0xD9);
    EXPECT_EQ(job.fuseExtended, 0xFD);
    std::filesystem::remove(file);
}

TEST_F(RefreshInfoTest, WarnsWhenTheImageIsLargerThanTheProcessor) {
    job.processor = kATmega8;
    const int32_t size = flashBytesOf(kATmega8);
    // The image size follows the highest address written: a byte at `size` makes it equal to the
    // flash and gives no warning.
    job.image.writeByte(size, 0);
    EXPECT_EQ(jobInfoPanel(settings, job, identity, false, false).statusOverride, "");
    // One byte further makes the image one byte larger than the flash.
    job.image.writeByte(size + 1, 0);
    EXPECT_EQ(jobInfoPanel(settings, job, identity, false, false).statusOverride,
              "Prozessor-Speicher zu klein !!!");
    settings.language = Language::English;
    EXPECT_EQ(jobInfoPanel(settings, job, identity, false, false).statusOverride,
              "Memory of processor to small !!!");
    // The memory size shown is size + 1, the highest address written.
    EXPECT_EQ(jobInfoPanel(settings, job, identity, false, false).MemSize,
              std::to_string(size + 1) + " Bytes");
}

TEST_F(RefreshInfoTest, ShowsQuickListEntriesThatHaveAPathAndSlotsByCount) {
    settings.quickList[1].fileName = "/a.hex";
    settings.quickList[3].fileName = "/c.hex";
    identity.slotCount = 4;
    InfoPanel p = jobInfoPanel(settings, job, identity, false, true);
    // Entry 1 is shown at index 0 of the captions and visibility flags.
    EXPECT_EQ(p.quickCaptions[0], "/a.hex");
    EXPECT_TRUE(p.quickVisible[0]);
    // Entry 2 has no path, so its place is hidden.
    EXPECT_FALSE(p.quickVisible[1]);
    EXPECT_TRUE(p.quickVisible[2]);
    // Four slots hide the upper slots; sixteen show them.
    EXPECT_FALSE(p.upperSlotsVisible);
    // The last jobInfoPanel argument sets extendedMenus.
    EXPECT_TRUE(p.extendedMenus);
    identity.slotCount = 16;
    EXPECT_TRUE(jobInfoPanel(settings, job, identity, false, false).upperSlotsVisible);
}

TEST(QuickList, LoadTakesTheEntryAsCurrentJobAndClearResetsEveryEntry) {
    Settings settings;
    Job job;
    BoxIdentity identity;
    settings.language = Language::German;
    job.image.initialize();
    settings.quickList[2].fileName = "/no/such/file.hex";
    settings.quickList[2].fileType = 3;
    settings.quickList[2].processor = kATmega16;
    // packedFuses holds low in the lowest byte, then high, then extended: 0xFF, 0xD9, 0x01.
    settings.quickList[2].packedFuses = 0xFF + 256 * 0xD9 + 65536 * 0x01;
    // The missing file gives an error, yet the entry's name, type, processor and fuses are already
    // in the job.
    EXPECT_EQ(takeQuickListEntry(job, settings, 2), "Error :  File not found  : /no/such/file.hex");
    EXPECT_EQ(job.fileName, "/no/such/file.hex");
    EXPECT_EQ(job.fileType, 3);
    EXPECT_EQ(job.processor, kATmega16);
    EXPECT_EQ(job.fuseLow, 0xFF);
    EXPECT_EQ(job.fuseHigh, 0xD9);
    EXPECT_EQ(job.fuseExtended, 0x01);

    // Entries run from 1 to kQuickListSize; each gets an empty name, file type 2, processor 1 and
    // no fuses.
    clearQuickList(settings);
    for (int i = 1; i <= kQuickListSize; ++i) {
        EXPECT_EQ(settings.quickList[i].fileName, "");
        EXPECT_EQ(settings.quickList[i].fileType, 2);
        EXPECT_EQ(settings.quickList[i].processor, 1);
        EXPECT_EQ(settings.quickList[i].packedFuses, 0);
    }
}

}  // namespace
}  // namespace zembo::ui
