// A box that swaps its target like an operator on a production line: which
// releases take the unit away, what the host sees while it is away, the fresh
// unit that follows, the spoiled unit, and the unit files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/processors.h"
#include "sim/box_state.h"
#include "state_dir_fixture.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

namespace fs = std::filesystem;

constexpr Micros kGap = millis(1000);

BoxConfig swapping(std::initializer_list<Fault> faults = {}) {
    BoxConfig c;
    c.swapTargets = true;
    c.swapGapMs = 1000;
    c.faults = faults;
    return c;
}

// What a unit looked like when it left; the model hands out only a
// reference that is gone once the next unit arrives.
struct Left {
    int number;
    std::vector<uint8_t> flash;
    uint8_t fuseLow;
    uint8_t lock;
    bool released;
    bool spoiled;
};

struct SwapWire : Wire {
    explicit SwapWire(const BoxConfig& c) : Wire(c) {
        box.onUnitLeaves([this](const UnitDeparture& u) {
            left.push_back({u.number, u.target.flash(), u.target.fuseLow, u.target.lock, u.released,
                            u.spoiled});
        });
    }
    std::vector<Left> left;
};

const Bytes kSignatureRead = {244, 48, 241, 0, 240, 0, 215, 240, 1, 215, 240, 2, 215};

// READSIGNATURE on the wire: the programming-mode echo and the three bytes.
Bytes readSignature(Wire& wire) {
    return cat({wire.send({208}, millis(60)), wire.send(kSignatureRead)});
}

const Bytes kAtmega328Present = {83, 0x1E, 0x95, 0x14};
const Bytes kNobodyThere = {255, 255, 255, 255};

Bytes page(uint8_t seed) {
    Bytes b(64);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 3);
    }
    return b;
}

// A programming run on the wire as far as the target goes: programming
// mode, erase, one page at 0, low fuse, lock bits; then the reset released.
void programUnit(Wire& wire, const Bytes& data, uint8_t fuseLow) {
    ASSERT_EQ(wire.send({208}, millis(30)), Bytes{83});
    EXPECT_EQ(wire.send({210}, millis(20)), Bytes{13});
    EXPECT_EQ(wire.send(setAddress(0)), Bytes{});
    for (std::size_t i = 0; i < data.size(); i += 8) {
        const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(i),
                          data.begin() + static_cast<std::ptrdiff_t>(i + 8));
        EXPECT_EQ(wire.send(cat({{245}, chunk})), Bytes{sum8(chunk)});
    }
    EXPECT_EQ(wire.send({216}, millis(10)), Bytes{13});
    EXPECT_EQ(wire.send({244, 172, 241, 160, 240, 0, 246, fuseLow}, millis(10)).size(), 1u);
    EXPECT_EQ(wire.send({244, 172, 241, 224, 240, 0, 246, 0xFC}, millis(10)).size(), 1u);
    EXPECT_EQ(wire.send({209}), Bytes{});
}

TEST(SwapTargets, ReleasedUnitLeavesAndAFreshErasedOneArrivesAfterTheGap) {
    SwapWire wire(swapping());
    EXPECT_EQ(readSignature(wire), kAtmega328Present);
    programUnit(wire, page(5), 0xE2);

    ASSERT_EQ(wire.left.size(), 1u);
    EXPECT_EQ(wire.left[0].number, 1);
    EXPECT_TRUE(wire.left[0].released);
    EXPECT_FALSE(wire.left[0].spoiled);
    EXPECT_EQ(Bytes(wire.left[0].flash.begin(), wire.left[0].flash.begin() + 64), page(5));
    EXPECT_EQ(wire.left[0].fuseLow, 0xE2);
    EXPECT_EQ(wire.left[0].lock, 0xFC);

    // Away: the box is there, the target is not, as with no target at all.
    const Micros leftAt = wire.t;
    EXPECT_FALSE(wire.box.targetPresent());
    EXPECT_EQ(readSignature(wire), kNobodyThere);
    wire.pass(leftAt + kGap - millis(2) - wire.t);
    EXPECT_FALSE(wire.box.targetPresent());
    EXPECT_EQ(wire.send({208}), Bytes{255}) << "still away just before the gap ends";
    wire.pass(millis(1));

    // The next one: the same processor, erased, unlocked, factory fuses.
    EXPECT_EQ(readSignature(wire), kAtmega328Present);
    EXPECT_TRUE(wire.box.targetPresent());
    EXPECT_EQ(wire.box.unitNumber(), 2);
    EXPECT_EQ(wire.box.target().flash(), Bytes(32768, 0xFF));
    EXPECT_EQ(wire.box.target().lock, 0xFF);
    EXPECT_EQ(wire.box.target().fuseLow, 0x62);
    EXPECT_EQ(wire.box.target().eraseCount, 0u);
    EXPECT_EQ(wire.box.target().written, false);
    EXPECT_EQ(wire.left.size(), 1u);

    wire.pass(kGap);
    programUnit(wire, page(9), 0xE3);
    ASSERT_EQ(wire.left.size(), 2u);
    EXPECT_EQ(wire.left[1].number, 2);
    EXPECT_EQ(Bytes(wire.left[1].flash.begin(), wire.left[1].flash.begin() + 64), page(9));
}

// Only a unit that was written to leaves: a station polls the signature and
// releases the reset many times while it waits, and a box without the swap
// never lets its target go.
TEST(SwapTargets, OnlyAReleaseAfterAWriteTakesTheUnitAway) {
    struct Case {
        const char* what;
        bool swap;
        Bytes session;  // after 208, before 209
        bool leaves;
    };
    const Case cases[] = {
        {"signature read", true, kSignatureRead, false},
        {"flash read", true, cat({setAddress(0), {211, 211}}), false},
        {"fuse and lock read", true, {244, 0x50, 241, 0, 240, 0, 215, 244, 0x58, 215}, false},
        {"page loaded, not written", true, cat({{245}, repeat(0, 8)}), false},
        {"nothing at all", true, {}, false},
        {"chip erase", true, {210}, true},
        {"page write", true, cat({{245}, repeat(0, 8), {216}}), true},
        {"fuse write", true, {244, 172, 241, 168, 240, 0, 246, 0xD8}, true},
        {"lock write", true, {244, 172, 241, 224, 240, 0, 246, 0xFC}, true},
        {"EEPROM write", true, {244, 0xC0, 241, 0, 240, 5, 246, 0x42}, true},
        {"chip erase, no swapping", false, {210}, false},
    };
    for (const auto& c : cases) {
        BoxConfig config = swapping();
        config.swapTargets = c.swap;
        SwapWire wire(config);
        ASSERT_EQ(wire.send({208}, millis(30)), Bytes{83}) << c.what;
        wire.send(c.session, millis(20));
        wire.send({209});
        EXPECT_EQ(wire.left.size(), c.leaves ? 1u : 0u) << c.what;
        EXPECT_EQ(readSignature(wire), c.leaves ? kNobodyThere : kAtmega328Present) << c.what;
    }
}

TEST(SwapTargets, ClassicByteWriteCountsAsWritten) {
    BoxConfig config = swapping();
    config.processor = kAT90S8515;
    SwapWire wire(config);
    ASSERT_EQ(wire.send({208}, millis(30)), Bytes{83});
    EXPECT_EQ(wire.send(cat({setAddress(0), {242, 0x12}}), millis(10)), Bytes{0x12});
    wire.send({209});
    EXPECT_EQ(wire.left.size(), 1u);
}

// unit-silent:2 spoils the second unit: it answers until it is erased and
// then nothing comes from it, as if its cable had come off. It still leaves
// on its release, and the third unit is sound again.
TEST(SwapTargets, SpoiledUnitStopsAnsweringOnceErased) {
    SwapWire wire(swapping({{FaultKind::UnitSilent, 2}}));
    programUnit(wire, page(1), 0xE2);
    wire.pass(kGap);

    EXPECT_EQ(readSignature(wire), kAtmega328Present) << "unit 2 answers before its erase";
    EXPECT_EQ(wire.send({210}, millis(20)), Bytes{13});
    EXPECT_EQ(wire.send(cat({setAddress(0), {211}})), Bytes{255});
    EXPECT_EQ(readSignature(wire), kNobodyThere);
    wire.send({209});
    ASSERT_EQ(wire.left.size(), 2u);
    EXPECT_TRUE(wire.left[1].spoiled);
    EXPECT_EQ(wire.left[1].number, 2);
    EXPECT_FALSE(wire.left[0].spoiled);

    wire.pass(kGap);
    programUnit(wire, page(3), 0xE2);
    ASSERT_EQ(wire.left.size(), 3u);
    EXPECT_FALSE(wire.left[2].spoiled);
    EXPECT_EQ(Bytes(wire.left[2].flash.begin(), wire.left[2].flash.begin() + 64), page(3));
}

TEST(SwapTargets, UnitStillOnTheConnectorAtTheEndIsReportedOnlyWhenWritten) {
    SwapWire wire(swapping());
    wire.box.finishUnits();
    EXPECT_TRUE(wire.left.empty()) << "an untouched unit is no unit";
    ASSERT_EQ(wire.send({208}, millis(30)), Bytes{83});
    wire.send({210}, millis(20));
    wire.box.finishUnits();
    ASSERT_EQ(wire.left.size(), 1u);
    EXPECT_FALSE(wire.left[0].released);
}

class UnitFiles : public StateDirFixture {
  protected:
    void touch(const std::string& name) const {
        fs::create_directories(dir);
        std::ofstream(dir / name) << "{}";
    }
};

TEST_F(UnitFiles, NamesAndRecordAreThoseAgreed) {
    AvrTarget t(kATmega328);
    t.flash()[0x7FF0] = 0xE8;
    t.eeprom()[3] = 0x07;
    t.fuseLow = 0xE2;
    t.fuseExt = 0xFD;
    t.lock = 0xFC;
    t.eraseCount = 1;
    ASSERT_EQ(saveUnit(dir, {7, t, true, false}), "");
    EXPECT_EQ(text("unit-7.json"),
              "{\n  \"erase_count\": 1,\n  \"fuse_ext\": 253,\n  \"fuse_high\": 217,\n"
              "  \"fuse_low\": 226,\n  \"lock\": 252,\n  \"processor\": 34,\n"
              "  \"released\": true,\n  \"spoiled\": false,\n  \"unit\": 7\n}\n");
    const std::string flash = text("unit-7-flash.bin");
    ASSERT_EQ(flash.size(), 32768u);
    EXPECT_EQ(static_cast<uint8_t>(flash[0x7FF0]), 0xE8);
    const std::string eeprom = text("unit-7-eeprom.bin");
    ASSERT_EQ(eeprom.size(), 1024u);
    EXPECT_EQ(eeprom[3], 0x07);
}

TEST_F(UnitFiles, NumberingGoesOnAfterTheHighestRecord) {
    struct Case {
        std::vector<std::string> files;
        int next;
    };
    const Case cases[] = {
        {{}, 1},
        {{"unit-1.json"}, 2},
        {{"unit-3.json", "unit-12.json", "unit-4.json"}, 13},
        {{"unit-5-flash.bin", "unit-5-eeprom.bin"}, 1},
        {{"unit-x.json", "unit-.json", "unit-2.json.~tmp", "target.json"}, 1},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        for (const auto& f : c.files) {
            touch(f);
        }
        EXPECT_EQ(nextUnitNumber(dir), c.next) << ::testing::PrintToString(c.files);
    }
}

}  // namespace
}  // namespace zembo::sim::test
