// The key-slot list and its menu captions, the erase of all slots, the
// change of the slot count and the connection check, against the virtual
// box.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "operations/key_slot_texts.h"
#include "tests/operations/key_slot_rig.h"

namespace zembo::testing {
namespace {

using e2e::cat;

// Stores a small image named `title` with `version` in slot slot.
void store(SlotRig& rig, int32_t slot, const std::string& title, uint8_t version) {
    // Passes the slot number as plainImage's second argument, then writes a signature at offset
    // 0x80 whose title and major version are what the slot list later reports for this slot, e.g.
    // "LAMPE" and 9 become "P.: 2 --> LAMPE / Vers.: 9".
    Bytes image = plainImage(2000, static_cast<uint32_t>(slot));
    Signature s;
    s.title = title;
    s.major = version;
    putSignature(image, 0x80, s);
    rig.openImage(image, "slot" + std::to_string(slot) + ".bin");
    // ASSERT_TRUE in a void helper only leaves this helper: the failure is recorded, but the
    // calling test goes on after a failed store.
    ASSERT_TRUE(ops::storeInSlot(rig.ctx, rig.job, rig.identity, rig.slots, rig.settings, slot));
}

// Collects the name field of every entry. After a list load this field holds the whole menu
// caption, not the bare name, so the result can be compared with "P.: n --> ..." strings.
std::vector<std::string> captions(const KeySlotList& slots) {
    std::vector<std::string> out;
    for (int i = 0; i < kKeySlotCount; ++i) {
        out.push_back(slots[i].name);
    }
    return out;
}

// Captions are numbered from 1 while the list is indexed from 0, so emptyCaptions("Frei")[0] is
// "P.: 1 --> Frei" and index 15 is "P.: 16 --> Frei".
std::vector<std::string> emptyCaptions(const std::string& word) {
    std::vector<std::string> out;
    for (int n = 1; n <= kKeySlotCount; ++n) {
        out.push_back("P.: " + std::to_string(n) + " --> " + word);
    }
    return out;
}

// ---- captions ----

struct CaptionCase {
    std::string name;
    // The one-based slot number that starts the caption.
    int32_t N;
    std::string slotName;
    // An empty name with version 0 is how the cases below describe a free slot.
    int32_t version;
    Language language;
    std::string caption;
};

// gtest finds this overload and prints only the case name in failure messages, instead of the
// struct's raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.name;
}

class SlotCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(SlotCaption, AsTheMenuShowsIt) {
    const CaptionCase& c = GetParam();
    EXPECT_EQ(ops::slotCaption(c.N, KeySlot{c.slotName, c.version}, c.language), c.caption);
}

// In the cut case, the 11-character prefix "P.: 16 --> ", the 30-character name and the
// 13-character " / Vers.: 255" make 54 characters. The first 50 end just after "Vers.:". The last
// lambda names each test after its case, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Records, SlotCaption,
    ::testing::Values(
        CaptionCase{"Stored", 3, "PUMPE", 7, Language::German, "P.: 3 --> PUMPE / Vers.: 7"},
        CaptionCase{"StoredEnglish", 3, "PUMPE", 7, Language::English,
                    "P.: 3 --> PUMPE / Vers.: 7"},
        CaptionCase{"EmptyGerman", 1, "", 0, Language::German, "P.: 1 --> Frei"},
        CaptionCase{"EmptyEnglish", 12, "", 0, Language::English, "P.: 12 --> Empty"},
        // Only German says "Frei"; any other code says "Empty".
        CaptionCase{"EmptyOtherLanguageCode", 5, "", 0, languageFromNumber(3), "P.: 5 --> Empty"},
        // 20 characters and version 255: 44 characters, not cut.
        CaptionCase{"LongestTheBoxSends", 16, "ABCDEFGHIJKLMNOPQRST", 255, Language::German,
                    "P.: 16 --> ABCDEFGHIJKLMNOPQRST / Vers.: 255"},
        // 54 characters: cut to 50.
        CaptionCase{"CutToFifty", 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 255, Language::German,
                    "P.: 16 --> ABCDEFGHIJKLMNOPQRSTUVWXYZ1234 / Vers.:"}),
    [](const auto& test) { return test.param.name; });

TEST(SlotItems, FiveToSixteenOnlyWithSixteenSlots) {
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    identity.slotCount = 4;
    // One flag per menu item. With a count of 4, only items 1 to 4 are true.
    const auto four = ops::slotsShown(identity);
    for (int i = 0; i < kKeySlotCount; ++i) {
        EXPECT_EQ(four[static_cast<std::size_t>(i)], i < 4) << "item " << i + 1;
    }
    identity.slotCount = 16;
    const auto sixteen = ops::slotsShown(identity);
    EXPECT_TRUE(std::all_of(sixteen.begin(), sixteen.end(), [](bool v) { return v; }));
}

// ---- loading the list ----

// A 4-slot box: all 16 captions are set, the stored one with its name and
// version; the names as the box sent them come back on request.
TEST(LoadFileList, SetsAllSixteenCaptionsAndGivesTheRawList) {
    sim::BoxConfig config;
    config.slots = 4;
    SlotRig rig(config);
    rig.identify();
    store(rig, 2, "LAMPE", 9);
    for (int i = 0; i < kKeySlotCount; ++i) {
        // Every entry gets a stale record first, so the comparison below proves that the load
        // rewrites all 16 entries, not only the 4 slots the box has.
        rig.slots[i] = {"stale", 1};
    }
    // Drops what identify and store sent, so the count of byte 227 below covers only the list
    // load.
    rig.clearWire();
    ops::SlotList raw;
    ASSERT_TRUE(ops::loadSlotList(rig.ctx, rig.identity, rig.slots, &raw));
    std::vector<std::string> expected = emptyCaptions("Frei");
    // Index 1 is slot 2, the one stored above.
    expected[1] = "P.: 2 --> LAMPE / Vers.: 9";
    EXPECT_EQ(captions(rig.slots), expected);
    // raw keeps the name and version as the box sent them, while rig.slots gets the built caption.
    EXPECT_EQ(raw[1], (KeySlot{"LAMPE", 9}));
    EXPECT_EQ(raw[0], (KeySlot{"", 0}));
    EXPECT_EQ(raw[15], (KeySlot{"", 0}));
    EXPECT_FALSE(rig.box.port.isOpen());
    const Bytes sent = rig.sent();
    // Byte 227 must appear 16 times, even though the box was configured with 4 slots.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 227), 16);
}

struct ListFailureCase {
    std::string name;
    // Any value from 0 up is the number of reply bytes the box sends before it falls silent.
    int64_t repliesBeforeSilence;  // -1: no box at all
    Language language;
    // Entries before this index were at least partly overwritten by the box's data. Entries from
    // it on must still hold the old record.
    int recordsRead;  // in part or whole
};

void PrintTo(const ListFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ListFailure : public ::testing::TestWithParam<ListFailureCase> {};

// No box, or a box that stops in the middle of the list: false, the error
// box in the user's language, and the captions are not rebuilt.
TEST_P(ListFailure, ErrorBoxAndNoCaptionsBuilt) {
    const ListFailureCase& c = GetParam();
    sim::BoxConfig config;
    if (c.repliesBeforeSilence < 0) {
        config.faults = {{sim::FaultKind::Silent, 0}};
    } else {
        config.faults = {{sim::FaultKind::SilentAfter, c.repliesBeforeSilence}};
    }
    SlotRig rig(config, c.language);
    for (int i = 0; i < kKeySlotCount; ++i) {
        rig.slots[i] = {"P.: old", 1};
    }
    // On failure readSlotList shows the error box in the user's language, and returns false.
    EXPECT_FALSE(ops::readSlotList(rig.ctx, rig.identity, rig.slots));
    EXPECT_EQ(rig.ui.boxes(),
              std::vector<std::string>{c.language == Language::English
                                           ? "Error in routine : ReadFileListFromZembo"
                                           : "Fehler in Routine : ReadFileListFromZembo"});
    for (int i = 0; i < kKeySlotCount; ++i) {
        const KeySlot& rec = rig.slots[i];
        if (i < c.recordsRead) {
            // rfind(prefix, 0) == 0 is a prefix test: an overwritten entry holds raw box data with
            // version 0, never a rebuilt "P.: " caption.
            EXPECT_NE(rec.name.rfind("P.: ", 0), 0u) << "index " << i << " holds what the box sent";
            EXPECT_EQ(rec.version, 0) << "index " << i;
        } else {
            EXPECT_EQ(rec, (KeySlot{"P.: old", 1})) << "index " << i;
        }
    }
    EXPECT_FALSE(rig.box.port.isOpen());
}

// The middle case lets through 5 + 63 + 5 = 73 reply bytes. The fourth record arrives in part, so
// four entries count as touched and the remaining twelve keep "P.: old".
INSTANTIATE_TEST_SUITE_P(
    Boxes, ListFailure,
    ::testing::Values(ListFailureCase{"NoBox", -1, Language::German, 0},
                      ListFailureCase{"NoBoxEnglish", -1, Language::English, 0},
                      // Identification, three whole records and
                      // part of the fourth.
                      ListFailureCase{"StopsInTheMiddle", 5 + 3 * 21 + 5, Language::German, 4}),
    [](const auto& test) { return test.param.name; });

// ---- erasing every slot ----

Bytes eraseAllWire(int32_t division) {
    // Gives the expected tail of what is sent: 229 and 16, then four bytes per sector 0 to 15,
    // then 229 and the given division. That is 2 + 64 + 2 = 68 bytes, e.g. ending 229, 4 for a
    // 4-slot box.
    Bytes w{229, 16};
    for (uint8_t i = 0; i < 16; ++i) {
        w.insert(w.end(), {228, i, 213, 217});
    }
    w.insert(w.end(), {229, static_cast<uint8_t>(division)});
    return w;
}

// All 16 sectors, whatever the slot count, then back to the box's
// division; the bar climbs in sixteenths.
TEST(EraseAll, ConfirmedErasesEverySectorByteForByte) {
    sim::BoxConfig config;
    config.slots = 4;
    SlotRig rig(config);
    // The flash is zeroed first, so an all-0xFF result proves that every byte was erased, not just
    // left blank.
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    // The single queued answer says yes to the confirmation question.
    rig.ui.answers = {true};
    rig.ui.recordProgress = true;
    ASSERT_EQ(ops::eraseAllSlots(rig.ctx, rig.identity), ops::Outcome::Done);
    EXPECT_EQ(rig.ui.texts(Event::Kind::Question), std::vector<std::string>{"Sind Sie sicher ?"});
    EXPECT_EQ(rig.ui.texts(Event::Kind::WindowTitle),
              std::vector<std::string>{"Zembo-Speicher loeschen"});
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0xFF; }));
    const Bytes sent = rig.sent();
    const Bytes erase = eraseAllWire(4);
    ASSERT_GE(sent.size(), erase.size());
    // Only the tail is compared, because identification bytes come before the erase sequence.
    EXPECT_EQ(Bytes(sent.end() - static_cast<long>(erase.size()), sent.end()), erase);
    const std::vector<int32_t> bar = rig.ui.values(Event::Kind::Progress);
    // There are 17 values: 0, then one step of 16 per sector, up to 256 after the sixteenth
    // sector.
    EXPECT_EQ(bar, (std::vector<int32_t>{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192,
                                         208, 224, 240, 256}));
    // Erasing every sector leaves the box's slot count unchanged.
    EXPECT_EQ(rig.box.model.slotCount(), 4);
    EXPECT_FALSE(rig.box.port.isOpen());
    EXPECT_FALSE(rig.ui.windowShown);
}

TEST(EraseAll, EnglishQuestionAndTitle) {
    SlotRig rig({}, Language::English);
    rig.ui.answers = {true};
    ASSERT_EQ(ops::eraseAllSlots(rig.ctx, rig.identity), ops::Outcome::Done);
    EXPECT_EQ(rig.ui.texts(Event::Kind::Question), std::vector<std::string>{"Are you sure ?"});
    EXPECT_EQ(rig.ui.texts(Event::Kind::WindowTitle),
              std::vector<std::string>{"Erase flash of Zembo"});
    // The status line is first cleared, then set to the erase text.
    EXPECT_EQ(rig.ui.statuses(), (std::vector<std::string>{"", "Erase ...."}));
}

struct EraseRefusalCase {
    std::string name;
    // Changes the default box for each case before the rig is built.
    std::function<void(sim::BoxConfig&)> box;
    bool answer;
    ops::Outcome outcome;
    // Every message box shown, in order. An empty question list would mean the question was never
    // asked.
    std::vector<std::string> boxes;
};

void PrintTo(const EraseRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseRefusal : public ::testing::TestWithParam<EraseRefusalCase> {};

TEST_P(EraseRefusal, NothingIsErased) {
    const EraseRefusalCase& c = GetParam();
    sim::BoxConfig config;
    c.box(config);
    SlotRig rig(config);
    // Zeroed flash means any sector erase would leave 0xFF bytes behind and fail the check below.
    std::fill(rig.flash().begin(), rig.flash().end(), 0x00);
    rig.ui.answers = {c.answer};
    EXPECT_EQ(ops::eraseAllSlots(rig.ctx, rig.identity), c.outcome);
    EXPECT_EQ(rig.ui.boxes(), c.boxes);
    const Bytes sent = rig.sent();
    // Byte 213 occurs once in each sector's group in eraseAllWire, so a count of zero means no
    // sector was erased.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 213), 0);
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(rig.box.port.isOpen());
}

// The boxes fix the order of checks. With no box or old firmware, the error comes before any
// question. In bootloader mode, the question is asked first and only then is the command refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EraseRefusal,
    ::testing::Values(EraseRefusalCase{"AnsweredNo",
                                       [](sim::BoxConfig&) {},
                                       false,
                                       ops::Outcome::Declined,
                                       {"Sind Sie sicher ?"}},
                      EraseRefusalCase{"NoBox",
                                       [](sim::BoxConfig& b) {
                                           b.faults = {{sim::FaultKind::Silent, 0}};
                                       },
                                       true,
                                       ops::Outcome::Failed,
                                       {"Keine Verbindung zum Programmer --> COM-Port pruefen"}},
                      EraseRefusalCase{"Bootloader",
                                       [](sim::BoxConfig& b) { b.startInBootloader = true; },
                                       true,
                                       ops::Outcome::Failed,
                                       {"Sind Sie sicher ?", "Funktion nur für Zembo"}},
                      EraseRefusalCase{"FirmwareTooOld",
                                       [](sim::BoxConfig& b) { b.firmwareVersion = 24; },
                                       true,
                                       ops::Outcome::Failed,
                                       {" Update Zembo. on Vers.>=25 / Akt.Vers.: 24 "}}),
    [](const auto& test) { return test.param.name; });

// A cancel skips the remaining sectors; the box still goes back to its
// division.
TEST(EraseAll, CancelSkipsTheRemainingSectors) {
    SlotRig rig;
    rig.ui.answers = {true};
    // onPump runs while the command pumps the user interface. Cancel is raised once the main bar
    // reaches 80, five sixteenths of 256.
    rig.ui.onPump = [](RecordingUserPort& ui) {
        if (ui.mainPosition >= 80) {
            ui.cancel = true;
        }
    };
    EXPECT_EQ(ops::eraseAllSlots(rig.ctx, rig.identity), ops::Outcome::Failed);
    const Bytes sent = rig.sent();
    // Only four sector commands are sent before the cancel takes effect.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 213), 4);
    // Ends with 229, 16: the default 16-slot box still gets its division back after the cancel.
    EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{229, 16}));
    EXPECT_FALSE(rig.ui.windowShown);
}

// A box that stops answering is not waited for sector after sector.
TEST(EraseAll, SilentBoxCostsOneErasesWait) {
    sim::BoxConfig config;
    // After 5 + 6 = 11 reply bytes the box falls silent, in the middle of the sector erases.
    config.faults = {{sim::FaultKind::SilentAfter, 5 + 2 * 3}};
    SlotRig rig(config);
    rig.ui.answers = {true};
    EXPECT_EQ(ops::eraseAllSlots(rig.ctx, rig.identity), ops::Outcome::Failed);
    const Bytes sent = rig.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 213), 4);
    // The simulated clock runs in microseconds. At most 10.5 s may pass after the last reply, so
    // the command gives up after one sector's wait instead of waiting for each remaining sector.
    EXPECT_LE((rig.now() - rig.lastReplyAt()) / sim::kMicrosPerMs, 10500);
    EXPECT_FALSE(rig.box.port.isOpen());
}

// ---- the slot count ----

// 16 to 4 and back: every image goes both times, the box reports the new
// count, the list shows every slot empty and the menu shows items 5 to 16
// only with 16 slots.
TEST(SlotCount, SixteenToFourAndBackErasesEverything) {
    SlotRig rig;
    rig.identify();
    store(rig, 1, "EINS", 1);
    store(rig, 9, "NEUN", 9);
    // Clearing the events limits the question and information checks to the slot-count change.
    rig.ui.events.clear();
    rig.ui.answers = {true};
    ASSERT_EQ(ops::useFourSlots(rig.ctx, rig.identity, rig.slots), ops::Outcome::Done);
    EXPECT_EQ(rig.ui.texts(Event::Kind::Question),
              std::vector<std::string>{"Sind Sie sicher ?   Der Speicher wird geloescht !!!"});
    EXPECT_EQ(rig.ui.texts(Event::Kind::Information),
              std::vector<std::string>{"Programmer ist bereit"});
    EXPECT_EQ(rig.box.model.slotCount(), 4);
    EXPECT_EQ(rig.identity.slotCount, 4);
    // After the change the list is reloaded, so both stored slots now show as free.
    EXPECT_EQ(captions(rig.slots), emptyCaptions("Frei"));
    EXPECT_EQ(ops::slotsShown(rig.identity)[4], false);
    // All flash is 0xFF, so both stored images were erased, not just hidden.
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0xFF; }));

    // A fresh image in slot 4 gives the switch back to 16 something to erase.
    store(rig, 4, "VIER", 4);
    rig.ui.answers = {true};
    ASSERT_EQ(ops::useSixteenSlots(rig.ctx, rig.identity, rig.slots), ops::Outcome::Done);
    EXPECT_EQ(rig.box.model.slotCount(), 16);
    EXPECT_EQ(rig.identity.slotCount, 16);
    EXPECT_EQ(captions(rig.slots), emptyCaptions("Frei"));
    EXPECT_EQ(ops::slotsShown(rig.identity)[15], true);
    EXPECT_TRUE(
        std::all_of(rig.flash().begin(), rig.flash().end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(SlotCount, AnsweredNoSendsNothing) {
    SlotRig rig({}, Language::English);
    rig.ui.answers = {false};
    EXPECT_EQ(ops::useFourSlots(rig.ctx, rig.identity, rig.slots), ops::Outcome::Declined);
    EXPECT_EQ(rig.ui.boxes(),
              std::vector<std::string>{"Are you sure ?  The memory will be erased !!!"});
    // Nothing at all is sent, not even identification, so the question comes before any contact
    // with the box.
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.box.model.slotCount(), 16);
}

TEST(SlotCount, OnlyFourOrSixteen) {
    SlotRig rig;
    // A count other than 4 or 16 is refused before any question, status or byte.
    EXPECT_EQ(ops::changeSlotCount(rig.ctx, rig.identity, rig.slots, 8), ops::Outcome::Failed);
    EXPECT_TRUE(rig.ui.events.empty());
    EXPECT_TRUE(rig.sent().empty());
}

// A cancel of the erase still sets the new count.
TEST(SlotCount, CancelledEraseStillSendsTheCount) {
    SlotRig rig;
    rig.ui.answers = {true};
    rig.ui.onPump = [](RecordingUserPort& ui) {
        // Cancel is raised only while the progress window is up and past two sixteenths, so it
        // lands inside the erase itself.
        if (ui.windowShown && ui.mainPosition >= 32) {
            ui.cancel = true;
        }
    };
    EXPECT_EQ(ops::useFourSlots(rig.ctx, rig.identity, rig.slots), ops::Outcome::Failed);
    // Even after the cancelled erase, both the box and the identity hold the new count of 4.
    EXPECT_EQ(rig.box.model.slotCount(), 4);
    EXPECT_EQ(rig.identity.slotCount, 4);
}

// ---- the connection check ----

struct CheckCase {
    std::string name;
    bool box;
    Language language;
    std::string status;
    Event::Kind kind;
    std::string text;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionCheck : public ::testing::TestWithParam<CheckCase> {};

// A box without a target is ready all the same; the list is reloaded on
// the way.
TEST_P(ConnectionCheck, StatusLineAndBox) {
    const CheckCase& c = GetParam();
    sim::BoxConfig config;
    // No target is attached. The check only needs the box, so the ready cases must still pass.
    config.targetPresent = false;
    if (!c.box) {
        config.faults = {{sim::FaultKind::Silent, 0}};
    }
    SlotRig rig(config, c.language);
    // Returns true exactly when the box answers.
    EXPECT_EQ(ops::checkConnection(rig.ctx, rig.identity, rig.slots), c.box);
    EXPECT_EQ(rig.ui.lastStatus, c.status);
    std::vector<std::string> boxes;
    for (const auto& e : rig.ui.events) {
        // Only information and error boxes are collected: there must be one, and of the case's
        // kind.
        if (e.kind == Event::Kind::Information || e.kind == Event::Kind::Error) {
            EXPECT_EQ(e.kind, c.kind);
            boxes.push_back(e.text);
        }
    }
    EXPECT_EQ(boxes, std::vector<std::string>{c.text});
    // A status update opens the check, and the busy cursor is set and reset once each.
    EXPECT_EQ(rig.ui.events.front().kind, Event::Kind::Status);
    EXPECT_EQ(countOf(rig.ui.events, Event::Kind::Busy), 2);
    EXPECT_EQ(rig.ui.events.back().kind, c.kind) << "the box comes last";
    // With a box, the list is reloaded on the way, so every caption reads free in the user's
    // language: "Frei" in German, "Empty" otherwise.
    if (c.box) {
        EXPECT_EQ(captions(rig.slots),
                  emptyCaptions(c.language == Language::German ? "Frei" : "Empty"));
    }
    EXPECT_FALSE(rig.box.port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionCheck,
    ::testing::Values(CheckCase{"Ready", true, Language::German, "Bereit", Event::Kind::Information,
                                "Programmer ist bereit"},
                      CheckCase{"ReadyEnglish", true, Language::English, "Ready",
                                Event::Kind::Information, "Programmer ready"},
                      CheckCase{"NotFound", false, Language::German, "Nicht bereit",
                                Event::Kind::Error, "Programmer nicht erkannt"},
                      CheckCase{"NotFoundEnglish", false, Language::English, "Not Ready",
                                Event::Kind::Error, "Programmer not found"}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace zembo::testing
