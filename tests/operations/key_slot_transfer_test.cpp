// Storing the current image in one of the box's key slots: what the slot
// holds afterwards, what goes over the wire, what the user sees, and how
// the command ends when the image is too big, the user cancels or the box
// falls silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "core/texts.h"
#include "tests/operations/key_slot_rig.h"

namespace zembo::testing {
namespace {

using e2e::cat;

constexpr uint32_t kKiB = 1024;

// ---- the header ----

struct HeaderCase {
    std::string name;
    Signature signature;
    Bytes bytes4to15;
    std::string title;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class Header : public ::testing::TestWithParam<HeaderCase> {};

// Fuses are the job's (taken over from the block), the page mask comes from
// the catalogue for AVR codes and from the block for generic CPUs.
TEST_P(Header, CarriesTheSignatureBlockOfTheImage) {
    const HeaderCase& c = GetParam();
    SlotRig rig;
    Bytes image = plainImage(300);
    putSignature(image, 0x40, c.signature);
    rig.openImage(image);
    const ops::SlotHeader h = ops::slotHeader(rig.job);
    EXPECT_EQ(Bytes(h.begin(), h.end()), headerOf(image, c.bytes4to15, c.title));
}

Signature generic() {
    Signature s;
    s.processor = kCpuGen16mb;
    s.title = "A TITLE LONGER THAN TWENTY";
    return s;
}

Signature typeSix() {
    Signature s;
    s.type = 6;
    s.processor = kATmega16;
    s.major = 7;
    s.title = "SIX";
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Header,
    ::testing::Values(
        // ATmega128: extended fuse, 256-byte pages.
        HeaderCase{"TypeSevenAvr",
                   Signature{},
                   {0xE2, 0xD9, 0xFD, kATmega128, 2, 255, 255, 9, 3, 4, 12, 5},
                   "PUMPE"},
        // A generic CPU: the block's page length with bit 0 cleared; the
        // title is cut to 20 characters.
        HeaderCase{"TypeSevenGenericCpu",
                   generic(),
                   {0xE2, 0xD9, 0xFD, kCpuGen16mb, 2, 0, 0x40, 9, 3, 4, 12, 5},
                   "A TITLE LONGER THAN "},
        // ATmega16: no extended fuse, 128-byte pages, device type 0.
        HeaderCase{
            "TypeSix", typeSix(), {0xE2, 0xD9, 0xFD, kATmega16, 7, 0, 127, 0, 0, 0, 0, 0}, "SIX"}),
    [](const auto& test) { return test.param.name; });

// An image without a block: no processor, the catalogue's default page,
// no device type, no bootloader values, and no title left over from the
// image loaded before it. The version is the last one read.
TEST(Header, ImageWithoutBlockCarriesNoTitleOfAnEarlierImage) {
    SlotRig rig;
    Bytes signedImage = plainImage(300);
    putSignature(signedImage, 0x40, Signature{});
    rig.openImage(signedImage, "first.bin");
    const Bytes image = plainImage(200, 2);
    rig.openImage(image, "second.bin");
    rig.job.fuseLow = 0x11;
    rig.job.fuseHigh = 0x22;
    rig.job.fuseExtended = 0x33;
    const ops::SlotHeader h = ops::slotHeader(rig.job);
    EXPECT_EQ(Bytes(h.begin(), h.end()),
              headerOf(image, {0x11, 0x22, 0x33, 255, 2, 0, 63, 255, 0, 0, 0, 0}, ""));
}

// ---- storing ----

struct StoreCase {
    std::string name;
    int flashMbyte;
    int slots;
    int32_t slot;
    uint32_t erasedFrom;  // the slot's extent, erased before writing
    uint32_t erasedBytes;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class Store : public ::testing::TestWithParam<StoreCase> {};

// The slot holds header, image and fill where the box looks for them, the
// rest of the store is untouched, the box's check passes and the list shows
// the new entry.
TEST_P(Store, SlotHoldsHeaderAndImageAndIsListed) {
    const StoreCase& c = GetParam();
    sim::BoxConfig config;
    config.flashMbyte = c.flashMbyte;
    config.slots = c.slots;
    SlotRig rig(config);
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    Bytes image = plainImage(5000);
    putSignature(image, 0x100, Signature{});
    rig.openImage(image);
    rig.identify();

    ASSERT_TRUE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, c.slot));

    const Bytes header =
        headerOf(image, {0xE2, 0xD9, 0xFD, kATmega128, 2, 255, 255, 9, 3, 4, 12, 5}, "PUMPE");
    const Bytes stream = streamOf(header, image);
    const uint32_t base = rig.slotBase(c.slot);
    EXPECT_EQ(base, c.erasedFrom);
    EXPECT_EQ(rig.flashAt(base, stream.size()), stream);
    const auto& f = rig.flash();
    EXPECT_TRUE(std::all_of(f.begin() + base + stream.size(),
                            f.begin() + c.erasedFrom + c.erasedBytes,
                            [](uint8_t b) { return b == 0xFF; }))
        << "the rest of the slot is erased";
    EXPECT_TRUE(std::all_of(f.begin(), f.begin() + c.erasedFrom, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(f.begin() + c.erasedFrom + c.erasedBytes, f.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(rig.box.model.slotCount(), c.slots) << "the box is back in its own division";

    EXPECT_EQ(rig.slots[c.slot - 1].name,
              "P.: " + std::to_string(c.slot) + " --> PUMPE / Vers.: 2");
    EXPECT_EQ(rig.slots[c.slot == 1 ? 1 : 0].name,
              c.slot == 1 ? "P.: 2 --> Frei" : "P.: 1 --> Frei");
    EXPECT_EQ(rig.ui.lastStatus, "Daten erfolgreich in Programmer uebertragen");
    EXPECT_EQ(rig.ui.boxes(), std::vector<std::string>{"Programmer ist bereit"});
    EXPECT_EQ(rig.logLines(), (std::vector<std::string>{"SendZembo :    " + std::to_string(c.slot),
                                                        "SendZembo Ende  0"}));
    EXPECT_EQ(rig.settings.quickList[1].fileName, rig.job.fileName) << "head of the quick list";
    EXPECT_EQ(rig.job.processor, kATmega128);
    EXPECT_TRUE(std::filesystem::exists(rig.files.pathOf(kAssociationFileName)));
    EXPECT_FALSE(rig.box.port.isOpen());
    EXPECT_FALSE(rig.ui.windowShown);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Store,
    ::testing::Values(StoreCase{"SixteenSlotsSlotThree", 2, 16, 3, 2 * 128 * kKiB, 128 * kKiB},
                      StoreCase{"FourSlotsSlotTwo", 2, 4, 2, 512 * kKiB, 512 * kKiB},
                      StoreCase{"EightMbyteSixteenSlotsSlotSixteen", 8, 16, 16, 15 * 512 * kKiB,
                                512 * kKiB}),
    [](const auto& test) { return test.param.name; });

// The whole transfer byte for byte: the erase in the 16-sector division
// (four sectors for a 4-slot box), the way back to the box's division, the
// pointer reset, the blocks, the rest of the page and the check.
TEST(StoreWire, FourSlotBoxErasesFourSectorsThenWritesItsOwnSector) {
    sim::BoxConfig config;
    config.slots = 4;
    SlotRig rig(config);
    const Bytes image = plainImage(101);  // endAddress 100: six blocks
    rig.openImage(image);
    rig.job.fuseLow = 1;
    rig.job.fuseHigh = 2;
    rig.job.fuseExtended = 3;
    rig.identify();
    rig.link.open(1, 115200);
    ASSERT_TRUE(rig.proto.TESTPROGRAMMERREADY(rig.identity));
    rig.clearWire();

    ASSERT_TRUE(ops::storeInSlotWithLinkOpen(rig.ctx, rig.job, rig.identity, 2));

    const Bytes header = headerOf(image, {1, 2, 3, 255, 0, 0, 63, 255, 0, 0, 0, 0}, "");
    const Bytes stream = streamOf(header, image);
    ASSERT_EQ(stream.size(), 6 * 32u);
    EXPECT_EQ(rig.sent(), cat({{229, 16, 228, 4, 213, 228, 5, 213, 228, 6, 213, 228, 7, 213},
                               {229, 4, 228, 1, 217, 228, 1},
                               blockWire(stream),
                               {220, 228, 1, 217, 232, 1}}));
}

TEST(StoreWire, SixteenSlotBoxErasesOneSector) {
    SlotRig rig;
    const Bytes image = plainImage(400);
    rig.openImage(image);
    rig.identify();
    rig.link.open(1, 115200);
    ASSERT_TRUE(rig.proto.TESTPROGRAMMERREADY(rig.identity));
    rig.clearWire();
    ASSERT_TRUE(ops::storeInSlotWithLinkOpen(rig.ctx, rig.job, rig.identity, 3));
    const Bytes head{229, 16, 228, 2, 213, 229, 16, 228, 2, 217, 228, 2, 231};
    const Bytes sent = rig.sent();
    ASSERT_GE(sent.size(), head.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(head.size())), head);
}

// A block whose checksum comes back wrong is logged, followed by the resync
// and sent again; the slot ends up whole.
TEST(StoreWire, RejectedBlockIsLoggedResyncedAndSentAgain) {
    sim::BoxConfig config;
    config.faults = {{sim::FaultKind::BadChecksum, 1}};
    SlotRig rig(config);
    const Bytes image = plainImage(101);
    rig.openImage(image);
    rig.identify();
    rig.clearWire();

    ASSERT_TRUE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 3));

    const Bytes header = headerOf(image, {0, 0, 0, 255, 0, 0, 63, 255, 0, 0, 0, 0}, "");
    const Bytes stream = streamOf(header, image);
    const Bytes first(stream.begin(), stream.begin() + 32);
    const uint8_t cs = e2e::sum8(first);
    const Bytes expected =
        cat({{231}, first, {0x5A, 0x3C, 0x96, 0x69, 192, 192, 192, 231}, first, {218}});
    const Bytes sent = rig.sent();
    const auto at = std::search(sent.begin(), sent.end(), expected.begin(), expected.end());
    EXPECT_NE(at, sent.end()) << "the header block, the resync and the header block again";
    EXPECT_EQ(rig.logLines(),
              (std::vector<std::string>{
                  "SendZembo :    3", "Prüfsumme Ist  :   " + std::to_string(cs ^ 1),
                  "Prüfsumme Soll :   " + std::to_string(cs), "SendZembo Ende  0"}));
    EXPECT_EQ(rig.flashAt(rig.slotBase(3), stream.size()), stream);
}

// ---- what the user sees ----

struct LanguageCase {
    std::string name;
    Language language;
    std::string title;
    std::vector<std::string> statuses;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreTexts : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(StoreTexts, WindowAndStatusLineInTheUsersLanguage) {
    const LanguageCase& c = GetParam();
    SlotRig rig({}, c.language);
    rig.openImage(plainImage(3000));
    rig.identify();
    rig.ui.recordProgress = true;
    ASSERT_TRUE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 1));
    EXPECT_EQ(rig.ui.statuses(), c.statuses);
    EXPECT_EQ(rig.ui.texts(Event::Kind::WindowTitle), std::vector<std::string>{c.title});
    // Shown once and hidden again, with its cancel button meanwhile.
    std::vector<int> window;
    for (const auto& e : rig.ui.events) {
        if (e.kind == Event::Kind::WindowShown || e.kind == Event::Kind::CancelAvailable) {
            window.push_back(e.kind == Event::Kind::WindowShown ? e.a : 10 + e.a);
        }
    }
    EXPECT_EQ(window, (std::vector<int>{1, 11, 10, 0}));
    // The bar: range 0..256, from 0 over the image to 255 before the check.
    const std::vector<int32_t> bar = rig.ui.values(Event::Kind::Progress);
    ASSERT_GE(bar.size(), 200u);
    EXPECT_EQ(bar.front(), 0);
    EXPECT_EQ(bar[1], 2);
    EXPECT_EQ(bar.back(), 255);
    // The steps may run past the range before the bar is set for the check.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end() - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, StoreTexts,
    ::testing::Values(LanguageCase{"German",
                                   Language::German,
                                   "Daten in Programmer übertragen",
                                   {"", "---", "Erase ....",
                                    "Prog.-Flash ....   bitte keine Zembo-Taste druecken !!!",
                                    "Flash prüfen ....", "", "", "Bereit", "",
                                    "Daten erfolgreich in Programmer uebertragen"}},
                      LanguageCase{
                          "English",
                          Language::English,
                          "Tranfere data to programmer",
                          {"", "---", "Erase ....",
                           "Prog.-Flash ....   please press no key on Zembo !!!",
                           "Check Flash ....", "", "", "Ready", "", "Data transfer successful"}}),
    [](const auto& test) { return test.param.name; });

// ---- refusals ----

struct LimitCase {
    std::string name;
    int flashMbyte;
    int slots;
    int32_t limit;
    std::string german;
    std::string english;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class SizeLimit : public ::testing::TestWithParam<LimitCase> {};

// At the limit the image is stored; one byte more is refused before the
// link is opened, so nothing at all reaches the box.
TEST_P(SizeLimit, AtTheLimitStoredOneByteMoreRefusedBeforeTheLinkOpens) {
    const LimitCase& c = GetParam();
    sim::BoxConfig config;
    config.flashMbyte = c.flashMbyte;
    config.slots = c.slots;
    {
        SlotRig rig(config);
        rig.openImage(plainImage(static_cast<std::size_t>(c.limit) + 1));
        rig.identify();
        ASSERT_TRUE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 1));
        const Bytes stored = rig.flashAt(rig.slotBase(1) + 1, 3);
        EXPECT_EQ(stored, (Bytes{static_cast<uint8_t>(c.limit), static_cast<uint8_t>(c.limit >> 8),
                                 static_cast<uint8_t>(c.limit >> 16)}));
    }
    for (const Language language : {Language::German, Language::English}) {
        SlotRig rig(config, language);
        rig.openImage(plainImage(static_cast<std::size_t>(c.limit) + 2));
        rig.identify();
        rig.clearWire();
        EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 1));
        EXPECT_TRUE(rig.sent().empty());
        EXPECT_FALSE(rig.box.port.isOpen());
        ASSERT_EQ(rig.ui.events.size(), 1u);
        EXPECT_EQ(rig.ui.events[0].kind, Event::Kind::Error);
        EXPECT_EQ(rig.ui.events[0].text, language == Language::German ? c.german : c.english);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SizeLimit,
    ::testing::Values(
        LimitCase{"TwoMbyteSixteen", 2, 16, 130000, "Speicherbedarf zu gross (max. 130 KByte)",
                  "Storage requirements too big (max. 130 KByte)"},
        LimitCase{"TwoMbyteFour", 2, 4, 523000, "Speicherbedarf zu gross (max. 523 KByte)",
                  "Storage requirements too big (max. 523 KByte)"},
        LimitCase{"EightMbyteSixteen", 8, 16, 523000, "Speicherbedarf zu gross (max. 523 KByte)",
                  "Storage requirements too big (max. 523 KByte)"},
        LimitCase{"EightMbyteFour", 8, 4, 2000000, "Speicherbedarf zu gross (max. 2000 KByte)",
                  "Storage requirements too big (max. 2000 KByte)"}),
    [](const auto& test) { return test.param.name; });

TEST(SizeLimit, UnknownStoreRefusesNothing) {
    for (const int32_t code : {0, 37, 39, 41}) {
        EXPECT_EQ((BoxIdentity{.flashCode = code, .slotCount = 16}.slotSizeLimit()), -1) << code;
        EXPECT_EQ((BoxIdentity{.flashCode = code, .slotCount = 4}.slotSizeLimit()), -1) << code;
    }
}

// A program that has not met the box yet cannot check before opening the
// link; the check after the identification refuses before the slot is
// touched.
TEST(SizeLimit, RefusedAfterTheIdentificationWhenTheBoxWasUnknown) {
    SlotRig rig;
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    rig.openImage(plainImage(130002));
    ASSERT_EQ(rig.identity.flashCode, 0);
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 1));
    EXPECT_EQ(rig.ui.texts(Event::Kind::Error),
              std::vector<std::string>{"Speicherbedarf zu gross (max. 130 KByte)"});
    const Bytes sent = rig.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 229), 0) << "no flash command";
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(rig.box.port.isOpen());
}

struct RefusalCase {
    std::string name;
    std::function<void(sim::BoxConfig&)> box;
    std::size_t imageBytes;
    Language language;
    std::vector<std::string> boxes;
    bool windowShown;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Refusals leave the slots alone and end with the link closed.
TEST_P(Refusal, NothingIsWrittenAndTheUserIsTold) {
    const RefusalCase& c = GetParam();
    sim::BoxConfig config;
    c.box(config);
    SlotRig rig(config, c.language);
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    rig.openImage(plainImage(c.imageBytes));
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 3));
    EXPECT_EQ(rig.ui.boxes(), c.boxes);
    EXPECT_EQ(countOf(rig.ui.events, Event::Kind::WindowShown), c.windowShown ? 2 : 0);
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(rig.box.port.isOpen());
    const Bytes sent = rig.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 213), 0) << "no erase";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"NoBox",
                    [](sim::BoxConfig& b) {
                        b.faults = {{sim::FaultKind::Silent, 0}};
                    },
                    3000,
                    Language::German,
                    {"Keine Verbindung zum Programmer --> COM-Port pruefen"},
                    false},
        RefusalCase{"NoBoxEnglish",
                    [](sim::BoxConfig& b) {
                        b.faults = {{sim::FaultKind::Silent, 0}};
                    },
                    3000,
                    Language::English,
                    {"No connection to the programmer --> check the COM port"},
                    false},
        RefusalCase{"Bootloader",
                    [](sim::BoxConfig& b) { b.startInBootloader = true; },
                    3000,
                    Language::German,
                    {"Falscher Programmer !!!"},
                    false},
        RefusalCase{"FirmwareTooOld",
                    [](sim::BoxConfig& b) { b.firmwareVersion = 24; },
                    3000,
                    Language::German,
                    {" Update Zembo. on Vers.>=25 / Akt.Vers.: 24 "},
                    false},
        RefusalCase{"NoData",
                    [](sim::BoxConfig&) {},
                    6,
                    Language::German,
                    {"Keine Daten im Speicher --> Datei öffnen", "Fehler bei Datenuebertragung"},
                    false},
        RefusalCase{"NoDataEnglish",
                    [](sim::BoxConfig&) {},
                    6,
                    Language::English,
                    {"Error : No data in PC-RAM --> Open file", "Error during data transfer"},
                    false}),
    [](const auto& test) { return test.param.name; });

// Slot 5 of a 4-slot box would be erased in sectors 16 to 19, which the
// box has not got.
TEST(Refusal, SlotBeyondTheBoxsCount) {
    sim::BoxConfig config;
    config.slots = 4;
    SlotRig rig(config);
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    rig.openImage(plainImage(3000));
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 5));
    EXPECT_EQ(rig.ui.boxes(), std::vector<std::string>{"Fehler bei Datenuebertragung"});
    EXPECT_EQ(countOf(rig.ui.events, Event::Kind::WindowShown), 0);
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0; }));
    const Bytes sent = rig.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 229), 0);
}

TEST(Refusal, FirmwareVersionTwentyFiveIsEnough) {
    sim::BoxConfig config;
    config.firmwareVersion = 25;
    SlotRig rig(config);
    rig.openImage(plainImage(3000));
    EXPECT_TRUE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 1));
}

// A file that no longer loads: the loader's text in the status line and in
// a plain box, nothing sent after the identification.
TEST(Refusal, FileThatNoLongerLoads) {
    SlotRig rig;
    rig.openImage(plainImage(3000));
    std::filesystem::remove(rig.job.fileName);
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 1));
    const std::string text = "Error :  File not found  : " + rig.job.fileName;
    EXPECT_EQ(rig.ui.lastStatus, text);
    EXPECT_EQ(rig.ui.texts(Event::Kind::Message), std::vector<std::string>{text});
    const Bytes sent = rig.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 229), 0);
}

// ---- cancel and silence ----

// A cancel during the image phase: the slot is erased and partly written,
// nothing after the block that was being filled is sent, the window goes.
TEST(Cancel, DuringTheImageEndsWithTheTransferError) {
    SlotRig rig;
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    const Bytes image = plainImage(60000);
    rig.openImage(image);
    rig.identify();
    rig.ui.onPump = [](RecordingUserPort& ui) {
        if (ui.mainPosition >= 100) {
            ui.cancel = true;
        }
    };
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 3));
    EXPECT_EQ(rig.ui.lastStatus, "Fehler bei Datenuebertragung");
    EXPECT_EQ(rig.ui.boxes(), std::vector<std::string>{"Fehler bei Datenuebertragung"});
    EXPECT_FALSE(rig.ui.windowShown);
    EXPECT_FALSE(rig.box.port.isOpen());
    const Bytes sent = rig.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 220), 0) << "no page rest";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 232), 0) << "no check";
    EXPECT_EQ(rig.logLines(), std::vector<std::string>{"SendZembo :    3"});
    const uint32_t base = rig.slotBase(3);
    const auto& f = rig.flash();
    EXPECT_EQ(rig.flashAt(base + 40, 1000), Bytes(image.begin(), image.begin() + 1000))
        << "partly written";
    EXPECT_TRUE(std::all_of(f.begin() + base + 40 + 50000, f.begin() + base + 128 * kKiB,
                            [](uint8_t b) { return b == 0xFF; }))
        << "the rest erased";
}

struct SilenceCase {
    std::string name;
    int slots;
    // Reply bytes the box still sends: 5 for the identification, then one
    // per erase and reset, two per block, one for the rest of the page.
    std::function<int64_t(const Bytes& stream)> repliesBeforeSilence;
    int64_t maxWaitMs;  // after the last reply, until the command has ended
    Bytes endsWith;     // the last bytes the program sends
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

class Silence : public ::testing::TestWithParam<SilenceCase> {};

int64_t repliesFor(const Bytes& stream, std::size_t blocks) {
    int64_t n = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const bool erased = std::all_of(stream.begin() + static_cast<long>(32 * i),
                                        stream.begin() + static_cast<long>(32 * i + 32),
                                        [](uint8_t b) { return b == 0xFF; });
        n += erased ? 1 : 2;
    }
    return n;
}

// A box that falls silent mid-transfer costs no more than the wait of the
// step it fell silent in; the command ends with the transfer error and the
// link closed.
TEST_P(Silence, EndsWithinTheStepsOwnWaitAndClosesTheLink) {
    const SilenceCase& c = GetParam();
    const Bytes image = plainImage(3000);
    const Bytes stream =
        streamOf(headerOf(image, {0, 0, 0, 255, 0, 0, 63, 255, 0, 0, 0, 0}, ""), image);
    sim::BoxConfig config;
    config.slots = c.slots;
    config.faults = {{sim::FaultKind::SilentAfter, c.repliesBeforeSilence(stream)}};
    SlotRig rig(config);
    rig.openImage(image);
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 2));
    EXPECT_LE((rig.now() - rig.lastReplyAt()) / sim::kMicrosPerMs, c.maxWaitMs);
    EXPECT_EQ(rig.ui.lastStatus, "Fehler bei Datenuebertragung");
    EXPECT_EQ(rig.ui.texts(Event::Kind::Error),
              std::vector<std::string>{"Fehler bei Datenuebertragung"});
    EXPECT_FALSE(rig.box.port.isOpen());
    const Bytes sent = rig.sent();
    ASSERT_GE(sent.size(), c.endsWith.size());
    EXPECT_EQ(Bytes(sent.end() - static_cast<long>(c.endsWith.size()), sent.end()), c.endsWith);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Silence,
    ::testing::Values(
        // The first of four erases: its 10 s, then back to the box's
        // division and no further erase.
        SilenceCase{"DuringTheErase",
                    4,
                    [](const Bytes&) { return 5; },
                    10010,
                    {229, 16, 228, 4, 213, 229, 4, 228, 1}},
        // The eleventh block's checksum: five tries of 500 ms.
        SilenceCase{"BeforeABlocksChecksum",
                    16,
                    [](const Bytes& s) { return 5 + 2 + repliesFor(s, 10); },
                    2600,
                    {0x5A, 0x3C, 0x96, 0x69, 192, 192, 192}},
        // The eleventh block's move into the page: one wait of 500 ms.
        SilenceCase{"BeforeABlocksMove",
                    16,
                    [](const Bytes& s) { return 5 + 2 + repliesFor(s, 10) + 1; },
                    500,
                    {218}},
        // The check: the pointer reset goes unanswered, the long check is
        // not started.
        SilenceCase{"BeforeTheCheck",
                    16,
                    [](const Bytes& s) { return 5 + 2 + repliesFor(s, s.size() / 32) + 1; },
                    1600,
                    {220, 228, 1, 217}}),
    [](const auto& test) { return test.param.name; });

struct LostReplyCase {
    std::string name;
    // Commands the box answers before the one whose answer is lost: 2 for
    // the identification, one per erase and reset, one per erased block,
    // two per written block.
    std::function<int64_t(const Bytes& stream)> answeredBefore;
    std::vector<std::string> boxes;
    std::vector<std::string> log;
};

void PrintTo(const LostReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LostReply : public ::testing::TestWithParam<LostReplyCase> {};

// The steps after the image: the rest of the page and the box's check.
TEST_P(LostReply, AfterTheImageEndsWithTheTransferError) {
    const LostReplyCase& c = GetParam();
    const Bytes image = plainImage(3000);
    const Bytes stream =
        streamOf(headerOf(image, {0, 0, 0, 255, 0, 0, 63, 255, 0, 0, 0, 0}, ""), image);
    sim::BoxConfig config;
    config.faults = {{sim::FaultKind::DropReply, c.answeredBefore(stream) + 1}};
    SlotRig rig(config);
    rig.openImage(image);
    EXPECT_FALSE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, 2));
    EXPECT_EQ(rig.ui.boxes(), c.boxes);
    EXPECT_EQ(rig.logLines(), c.log);
    EXPECT_FALSE(rig.box.port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LostReply,
    ::testing::Values(
        LostReplyCase{"PageRest",
                      [](const Bytes& s) { return 2 + 2 + repliesFor(s, s.size() / 32); },
                      {"ProgFlashPageRest hat nicht funktioniert", "Fehler bei Datenuebertragung"},
                      {"SendZembo :    2"}},
        LostReplyCase{"Check",
                      [](const Bytes& s) { return 2 + 2 + repliesFor(s, s.size() / 32) + 2; },
                      {"Fehler bei Datenuebertragung"},
                      {"SendZembo :    2", "TestFlashError  0"}}),
    [](const auto& test) { return test.param.name; });

// ---- the window's texts ----

TEST(FlashSaveTexts, EnglishTableAndTextsNotInIt) {
    for (const Translation& t : translations(TextTable::FlashSave)) {
        EXPECT_EQ(fitName(Language::English, TextTable::FlashSave, t.german), t.english);
        EXPECT_EQ(fitName(Language::German, TextTable::FlashSave, t.german), t.german);
        EXPECT_EQ(fitName(languageFromNumber(3), TextTable::FlashSave, t.german), t.german);
    }
    EXPECT_EQ(fitName(Language::English, TextTable::FlashSave, "Daten in Programmer übertragen"),
              "Tranfere data to programmer");
    // Not in the table: unchanged in English too, never a placeholder.
    for (const char* same :
         {"Erase ....", "---", "ProgFlashPageRest hat nicht funktioniert", "Flash prüfen .... "}) {
        EXPECT_EQ(fitName(Language::English, TextTable::FlashSave, same), same);
    }
}

}  // namespace
}  // namespace zembo::testing
