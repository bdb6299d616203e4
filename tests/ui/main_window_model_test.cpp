#include "ui/main_window_model.h"

#include <gtest/gtest.h>

#include <string>

#include "core/processors.h"

namespace zembo::ui {
namespace {

TEST(ShortenFileName, KeepsThirtyCharactersAndCutsLongerOnes) {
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
    for (const auto& c : cases) {
        EXPECT_EQ(shortenFileName(c.name), c.shown) << c.name;
    }
}

TEST(FuseSettingText, ShowsTheThreeBytesOnlyForTheFusedFamilies) {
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
        State s;
        s.PROZTYP = c.processor;
        s.FUSEEXT = c.ext;
        s.FUSEHIGH = c.high;
        s.FUSELOW = c.low;
        EXPECT_EQ(fuseSettingText(s), c.text) << c.processor;
    }
}

TEST(ProgTypText, NamesTheBoxAndMarksOldFirmwareRed) {
    const struct {
        int32_t type, version, flash, slots;
        std::string text;
        bool red;
    } cases[] = {
        {ZEMBO, 24, 0x26, 16, " Update Zembo. on Vers.>=25 / Akt.Vers.: 24 ", true},
        {ZEMBO, 0, 0x26, 16, " Update Zembo. on Vers.>=25 / Akt.Vers.: 0 ", true},
        {ZEMBO, 25, 0x26, 16, "Zembo. / 2 MByte / 16 / Vers.: 25", false},
        {ZEMBO, 30, 0x26, 4, "Zembo. / 2 MByte / 4 / Vers.: 30", false},
        {ZEMBO, 30, 0x28, 16, "Zembo. / 8 MByte / 16 / Vers.: 30", false},
        {ZEMBO, 30, 0x28, 4, "Zembo. / 8 MByte / 4 / Vers.: 30", false},
        {ZEMBO, 31, 0x27, 16, "Zembo. / Vers.: 31", false},
        {ZEMBOBL, 10, 0x26, 16, "???", false},
        {0, 0, 0, 0, "???", false},
    };
    for (const auto& c : cases) {
        State s;
        s.PROGRTYP = c.type;
        s.PGVERS = c.version;
        s.FLASHCODE = c.flash;
        s.PGFILEANZ = c.slots;
        bool red = !c.red;
        EXPECT_EQ(progTypText(s, &red), c.text) << c.type << "/" << c.version;
        EXPECT_EQ(red, c.red) << c.type << "/" << c.version;
        const InfoPanel p = REFRESHINFO(s, false, false);
        EXPECT_EQ(p.boxMenusEnabled, !c.red) << c.version;
    }
}

TEST(PortInfoText, ShowsTheUsbLinkOrThePortAndSpeed) {
    State s;
    s.AKTPORT = 3;
    s.BAUD = 115200;
    EXPECT_EQ(portInfoText(s, false), "COM3      115200 Baud");
    EXPECT_EQ(portInfoText(s, true), "USB <--> ZEMBO");
    EXPECT_FALSE(REFRESHINFO(s, true, false).portMenuEnabled);
    EXPECT_TRUE(REFRESHINFO(s, false, false).portMenuEnabled);
}

class RefreshInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s.LANGUAGE = 1;
        s.image.INITMEMROUT();
        s.PROZTYP = 5;
        s.FUSELOW = 0xEF;
        s.FUSEHIGH = 0xD9;
        s.FUSEEXT = 0xFF;
    }
    State s;
};

TEST_F(RefreshInfoTest, TakesProcessorAndFusesFromTheSignatureBlockOnlyAboveZero) {
    s.image.PROZNUMMER = ATMEGA328;
    s.image.PROZFUSEL = 0xE2;
    s.image.PROZFUSEH = 0xDA;
    s.image.PROZFUSEE = 0xFD;
    InfoPanel p = REFRESHINFO(s, false, false);
    EXPECT_EQ(s.PROZTYP, ATMEGA328);
    EXPECT_EQ(p.ProzessorTyp, GETPROZNAME(ATMEGA328) + "  (File Info)");
    EXPECT_EQ(p.FuseSetting, "Ext.: FD  / High: DA  / Low: E2");

    s.PROZTYP = 5;
    s.image.PROZNUMMER = 0;
    p = REFRESHINFO(s, false, false);
    EXPECT_EQ(s.PROZTYP, 5);
    EXPECT_EQ(p.ProzessorTyp, GETPROZNAME(5));
    EXPECT_EQ(p.FuseSetting, "---");
}

TEST_F(RefreshInfoTest, AnElfFileNamesItsProcessorAndBringsItsFuses) {
    s.elf.loaded = true;
    s.elf.signature = std::array<uint8_t, 3>{0x1E, 0x95, 0x0F};
    s.elf.fuses = {0xE2, 0xD1, std::nullopt};
    InfoPanel p = REFRESHINFO(s, false, false);
    EXPECT_EQ(s.PROZTYP, ATMEGA328);
    EXPECT_EQ(p.ProzessorTyp, GETPROZNAME(ATMEGA328) + "  (File Info)");
    // Only the bytes the file holds replace the settings'.
    EXPECT_EQ(p.FuseSetting, "Ext.: FF  / High: D1  / Low: E2");

    // Fuses without a signature the catalogue knows: the settings'
    // processor stays.
    s.PROZTYP = ATMEGA16;
    s.elf.signature = std::array<uint8_t, 3>{0x1E, 0x99, 0x99};
    s.elf.fuses = {0x3F, std::nullopt, std::nullopt};
    p = REFRESHINFO(s, false, false);
    EXPECT_EQ(s.PROZTYP, ATMEGA16);
    EXPECT_EQ(p.ProzessorTyp, GETPROZNAME(ATMEGA16));
    EXPECT_EQ(p.FuseSetting, "Ext.: FF  / High: D1  / Low: 3F");
}

TEST_F(RefreshInfoTest, WarnsWhenTheImageIsLargerThanTheProcessor) {
    s.PROZTYP = ATMEGA8;
    const int32_t size = GETPROZSIZEINBYTE(ATMEGA8);
    s.image.WRITEBYTE(size, 0);
    EXPECT_EQ(REFRESHINFO(s, false, false).statusOverride, "");
    s.image.WRITEBYTE(size + 1, 0);
    EXPECT_EQ(REFRESHINFO(s, false, false).statusOverride, "Prozessor-Speicher zu klein !!!");
    s.LANGUAGE = 2;
    EXPECT_EQ(REFRESHINFO(s, false, false).statusOverride, "Memory of processor to small !!!");
    EXPECT_EQ(REFRESHINFO(s, false, false).MemSize, std::to_string(size + 1) + " Bytes");
}

TEST_F(RefreshInfoTest, ShowsQuickListEntriesThatHaveAPathAndSlotsByCount) {
    s.FILENAMEARY[1] = "/a.hex";
    s.FILENAMEARY[3] = "/c.hex";
    s.PGFILEANZ = 4;
    InfoPanel p = REFRESHINFO(s, false, true);
    EXPECT_EQ(p.quickCaptions[0], "/a.hex");
    EXPECT_TRUE(p.quickVisible[0]);
    EXPECT_FALSE(p.quickVisible[1]);
    EXPECT_TRUE(p.quickVisible[2]);
    EXPECT_FALSE(p.upperSlotsVisible);
    EXPECT_TRUE(p.extendedMenus);
    s.PGFILEANZ = 16;
    EXPECT_TRUE(REFRESHINFO(s, false, false).upperSlotsVisible);
}

TEST(QuickList, LoadTakesTheEntryAsCurrentJobAndClearResetsEveryEntry) {
    State s;
    s.LANGUAGE = 1;
    s.image.INITMEMROUT();
    s.FILENAMEARY[2] = "/no/such/file.hex";
    s.FILEFORMATARY[2] = 3;
    s.PROZTYPARY[2] = ATMEGA16;
    s.FUSEARY[2] = 0xFF + 256 * 0xD9 + 65536 * 0x01;
    EXPECT_EQ(LOADQUICKFILE(s, 2), "Error :  File not found  : /no/such/file.hex");
    EXPECT_EQ(s.AKTFILENAME, "/no/such/file.hex");
    EXPECT_EQ(s.FILEFORMAT, 3);
    EXPECT_EQ(s.PROZTYP, ATMEGA16);
    EXPECT_EQ(s.FUSELOW, 0xFF);
    EXPECT_EQ(s.FUSEHIGH, 0xD9);
    EXPECT_EQ(s.FUSEEXT, 0x01);

    clearQuickList(s);
    for (int i = 1; i <= QUICKLIST_SIZE; ++i) {
        EXPECT_EQ(s.FILENAMEARY[i], "");
        EXPECT_EQ(s.FILEFORMATARY[i], 2);
        EXPECT_EQ(s.PROZTYPARY[i], 1);
        EXPECT_EQ(s.FUSEARY[i], 0);
    }
}

}  // namespace
}  // namespace zembo::ui
