// The AVR on the programming connector as the box drives it: page and byte
// programming, erase, fuses, lock bits, signature, and a locked target.

#include <gtest/gtest.h>

#include "core/processors.h"
#include "sim/avr_target.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

BoxConfig withProcessor(int32_t code) {
    BoxConfig c;
    c.processor = code;
    return c;
}

Bytes pattern(std::size_t n, uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return b;
}

// Loads `data` from `address` on in 8-byte loads and checks each checksum.
void loadPages(Wire& wire, uint32_t address, const Bytes& data) {
    EXPECT_EQ(wire.send(setAddress(address)), Bytes{});
    for (std::size_t i = 0; i < data.size(); i += 8) {
        const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(i),
                          data.begin() + static_cast<std::ptrdiff_t>(i + 8));
        EXPECT_EQ(wire.send(cat({{245}, chunk})), Bytes{sum8(chunk)}) << "load at " << address + i;
    }
}

Bytes readBack(Wire& wire, uint32_t address, std::size_t n) {
    Bytes out = wire.send(setAddress(address));
    for (std::size_t i = 0; i < n; ++i) {
        const Bytes r = wire.send({211});
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(PageTarget, PageWrittenWhenTheLoadsHaveFilledItIsThePageJustLoaded) {
    Wire wire;  // ATmega328, 64-byte pages
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send({210}), Bytes{13});
    const Bytes page = pattern(64, 3);
    loadPages(wire, 512, page);
    // Nothing reaches the flash before the page write.
    EXPECT_EQ(readBack(wire, 512, 4), repeat(0xFF, 4));
    // The box's address now stands at 576, the start of the next page.
    EXPECT_EQ(wire.send(setAddress(576)), Bytes{});
    EXPECT_EQ(wire.send({216}), Bytes{13});
    EXPECT_EQ(readBack(wire, 512, 64), page);
    EXPECT_EQ(readBack(wire, 576, 8), repeat(0xFF, 8));
}

TEST(PageTarget, LastPartialPageIsWrittenToo) {
    // 100 data bytes: 13 loads up to address 103, pages at 0 and 64.
    Wire wire;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    const Bytes image = pattern(104, 9);
    EXPECT_EQ(wire.send(setAddress(0)), Bytes{});
    for (std::size_t i = 0; i < image.size(); i += 8) {
        const Bytes chunk(image.begin() + static_cast<std::ptrdiff_t>(i),
                          image.begin() + static_cast<std::ptrdiff_t>(i + 8));
        EXPECT_EQ(wire.send(cat({{245}, chunk})), Bytes{sum8(chunk)});
        if ((i + 8) % 64 == 0) {
            EXPECT_EQ(wire.send({216}), Bytes{13});
        }
    }
    EXPECT_EQ(wire.send({216}), Bytes{13});
    const auto& flash = wire.box.target().flash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 104), image);
    EXPECT_EQ(flash[104], 0xFF);
}

TEST(PageTarget, ProgrammingWithoutEraseOnlyClearsBits) {
    Wire wire;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    loadPages(wire, 0, repeat(0xF0, 64));
    EXPECT_EQ(wire.send({216}), Bytes{13});
    loadPages(wire, 0, repeat(0x0F, 64));
    EXPECT_EQ(wire.send({216}), Bytes{13});
    EXPECT_EQ(readBack(wire, 0, 2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(wire.send({210}), Bytes{13});
    EXPECT_EQ(readBack(wire, 0, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(wire.box.target().eraseCount, 1u);
}

TEST(PageTarget, ByteWriteOnlyFillsThePageBufferSoItReadsBackErased) {
    Wire wire;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send(cat({setAddress(10), {242, 0x42}})), Bytes{0xFF});
}

TEST(ClassicTarget, ByteWritesAreReadBack) {
    Wire wire(withProcessor(kAT90S8515));
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send({210}), Bytes{13});
    EXPECT_EQ(wire.send(cat({setAddress(0), {242, 0x12}})), Bytes{0x12});
    EXPECT_EQ(wire.send({242, 0xC3}), Bytes{0xC3});
    EXPECT_EQ(readBack(wire, 0, 2), (Bytes{0x12, 0xC3}));
}

TEST(ClassicTarget, EightByteLoadsWriteStraightIntoFlashAndPageWriteDoesNothing) {
    Wire wire(withProcessor(kAT90S2313));
    ASSERT_EQ(wire.send({208}), Bytes{83});
    const Bytes data = pattern(8, 40);
    loadPages(wire, 16, data);
    EXPECT_EQ(readBack(wire, 16, 8), data);
    EXPECT_EQ(wire.send({216}), Bytes{13});
    EXPECT_EQ(readBack(wire, 16, 8), data);
}

TEST(Target, NothingHappensOutsideProgrammingMode) {
    Wire wire;
    wire.box.target().flash()[0] = 0x5A;
    EXPECT_EQ(wire.send(cat({setAddress(0), {211}})), Bytes{0xFF});
    EXPECT_EQ(wire.send({210}), Bytes{13});
    EXPECT_EQ(wire.box.target().flash()[0], 0x5A);
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send(cat({setAddress(0), {211}})), Bytes{0x5A});
    EXPECT_EQ(wire.send({209}), Bytes{});
    EXPECT_EQ(wire.send(cat({setAddress(0), {211}})), Bytes{0xFF});
}

// PROGFUSEBITS(FE, FH, FL) on the wire: low, high and (where the processor
// has one) extended fuse, bytes 1 and 3 of the instruction kept between.
TEST(Fuses, WrittenThroughRawInstructions) {
    struct Case {
        int32_t processor;
        bool extended;
    };
    for (const Case c : {Case{kATmega328, true}, Case{kATmega16, false}}) {
        Wire wire(withProcessor(c.processor));
        ASSERT_EQ(wire.send({208}), Bytes{83});
        EXPECT_EQ(wire.send({244, 172, 241, 160, 240, 0, 246, 225}), Bytes{0});
        EXPECT_EQ(wire.send({241, 168, 246, 217}), Bytes{0});
        EXPECT_EQ(wire.send({241, 164, 246, 0xFD}), Bytes{0});
        const AvrTarget& t = wire.box.target();
        EXPECT_EQ(t.fuseLow, 225) << c.processor;
        EXPECT_EQ(t.fuseHigh, 217) << c.processor;
        EXPECT_EQ(t.fuseExt, c.extended ? 0xFD : 0xFF) << c.processor;
        // Read Fuse bits (0x50 0x00), Read Fuse High (0x58 0x08), Read Extended (0x50 0x08).
        EXPECT_EQ(wire.send({244, 0x50, 241, 0x00, 240, 0, 215}), Bytes{225});
        EXPECT_EQ(wire.send({244, 0x58, 241, 0x08, 215}), Bytes{217});
        EXPECT_EQ(wire.send({244, 0x50, 241, 0x08, 215}),
                  Bytes{static_cast<uint8_t>(c.extended ? 0xFD : 0xFF)});
    }
}

TEST(Signature, ReadsTheProcessorsOwnSignatureBytes) {
    struct Case {
        int32_t processor;
        Bytes signature;
    };
    const Case cases[] = {{kATmega328, {0x1E, 0x95, 0x14}},
                          {kATmega16, {0x1E, 0x94, 0x03}},
                          {kATmega128, {0x1E, 0x97, 0x02}},
                          {kAT90S8515, {0x1E, 0x93, 0x01}},
                          {kATtiny45, {0x1E, 0x92, 0x06}}};
    for (const auto& c : cases) {
        Wire wire(withProcessor(c.processor));
        // READSIGNATURE: 208, then Read Signature Byte for 0, 1, 2.
        EXPECT_EQ(wire.send({208}), Bytes{83});
        Bytes sig = wire.send({244, 48, 241, 0, 240, 0, 215});
        const Bytes b1 = wire.send({240, 1, 215});
        const Bytes b2 = wire.send({240, 2, 215});
        sig.insert(sig.end(), b1.begin(), b1.end());
        sig.insert(sig.end(), b2.begin(), b2.end());
        EXPECT_EQ(sig, c.signature) << c.processor;
    }
}

TEST(Signature, EveryAvrOfTheCatalogueHasOne) {
    for (const auto& p : processorCatalogue()) {
        if (p.code <= kTinyLast) {
            EXPECT_TRUE(avrSignature(p.code).has_value()) << p.constant;
        }
    }
}

TEST(Signature, WithoutTargetAllBytesRead255) {
    BoxConfig c;
    c.targetPresent = false;
    Wire wire(c);
    EXPECT_EQ(wire.send({208}), Bytes{255});
    EXPECT_EQ(wire.send({244, 48, 241, 0, 240, 0, 215, 240, 1, 215, 240, 2, 215}),
              (Bytes{255, 255, 255}));
}

// PROGAVRLOCK(252) on an ATmega, PROGAVRLOCK(224) likewise, 243 on a classic.
TEST(Lock, LockedTargetReadsBackWrongDataAndRefusesProgramming) {
    struct Case {
        int32_t processor;
        Bytes lockCommand;
    };
    const Case cases[] = {{kATmega328, {244, 172, 241, 224, 240, 0, 246, 252}},
                          {kATmega328, {244, 172, 241, 224, 240, 0, 246, 224}},
                          {kAT90S8515, {243, 252}}};
    for (const auto& c : cases) {
        Wire wire(withProcessor(c.processor));
        wire.box.target().flash()[0] = 0x0C;
        ASSERT_EQ(wire.send({208}), Bytes{83});
        EXPECT_EQ(wire.send(cat({setAddress(0), {211}})), Bytes{0x0C});
        EXPECT_EQ(wire.send(c.lockCommand).size(), 1u);
        EXPECT_TRUE(wire.box.target().readingLocked()) << c.processor;
        EXPECT_NE(wire.send(cat({setAddress(0), {211}})), Bytes{0x0C}) << c.processor;
        // Signature and programming mode still answer.
        EXPECT_EQ(wire.send({208}), Bytes{83});
        EXPECT_EQ(wire.send({244, 48, 241, 0, 240, 0, 215}), Bytes{0x1E});
        // Chip erase is the only way back.
        EXPECT_EQ(wire.send({210}), Bytes{13});
        EXPECT_FALSE(wire.box.target().readingLocked());
        EXPECT_EQ(wire.send(cat({setAddress(0), {211}})), Bytes{0xFF});
    }
}

TEST(Lock, ClassicLockCommandDoesNothingToAnAtmega) {
    Wire wire;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_EQ(wire.send({243, 252}), Bytes{13});
    EXPECT_EQ(wire.box.target().lock, 0xFF);
}

TEST(Lock, LockedAtStartFailsACompareUntilErased) {
    BoxConfig c;
    c.targetLocked = true;
    Wire wire(c);
    wire.box.target().flash()[0] = 0x0C;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    EXPECT_NE(wire.send(cat({setAddress(0), {211}})), Bytes{0x0C});
    loadPages(wire, 0, repeat(0x00, 64));
    EXPECT_EQ(wire.send({216}), Bytes{13});
    EXPECT_EQ(wire.box.target().flash()[1], 0xFF) << "a locked target must not be programmed";
}

TEST(Realistic, RepliesWaitForThePartsTimes) {
    BoxConfig c;
    c.realistic = true;
    Wire wire(c);
    EXPECT_EQ(wire.send({208}, millis(19)), Bytes{});
    EXPECT_EQ(wire.pass(millis(2)), Bytes{83});
    EXPECT_EQ(wire.send({210}, millis(8)), Bytes{});
    EXPECT_EQ(wire.pass(millis(2)), Bytes{13});
    loadPages(wire, 0, repeat(0, 64));
    EXPECT_EQ(wire.send({216}, 4000), Bytes{});
    EXPECT_EQ(wire.pass(600), Bytes{13});
}

// ---- EEPROM ----

TEST(Eeprom, WrittenAndReadThroughRawInstructions) {
    Wire wire(withProcessor(kATmega328));
    ASSERT_EQ(wire.box.target().eeprom().size(), 1024u);
    ASSERT_EQ(wire.send({208}), Bytes{83});
    // Write EEPROM 0xC0 addr-high addr-low data, Read EEPROM 0xA0 addr-high addr-low.
    EXPECT_EQ(wire.send({244, 0xC0, 241, 0x03, 240, 0xFF, 246, 0x5A}).size(), 1u);
    EXPECT_EQ(wire.box.target().eeprom()[0x3FF], 0x5A);
    EXPECT_EQ(wire.send({244, 0xA0, 215}), Bytes{0x5A});
    // A byte is erased and written in one cycle: bits also go back to 1.
    EXPECT_EQ(wire.send({244, 0xC0, 246, 0xA5}).size(), 1u);
    EXPECT_EQ(wire.send({244, 0xA0, 215}), Bytes{0xA5});
    EXPECT_EQ(wire.send({240, 0x00, 215}), Bytes{0xFF});
}

// A chip erase keeps the EEPROM only when EESAVE is programmed; where EESAVE
// sits differs per chip.
TEST(Eeprom, ChipEraseKeepsItOnlyWithEesave) {
    struct Case {
        int32_t processor;
        uint8_t AvrTarget::*fuse;
        uint8_t eesave;  // the fuse value with EESAVE programmed
        uint8_t plain;
    };
    const Case cases[] = {
        {kATmega328, &AvrTarget::fuseHigh, 0xD1, 0xD9},
        {kATtiny13, &AvrTarget::fuseLow, 0x2A, 0x6A},
        {kATtiny2313, &AvrTarget::fuseHigh, 0x9F, 0xDF},
    };
    for (const auto& c : cases) {
        for (const bool keep : {true, false}) {
            Wire wire(withProcessor(c.processor));
            AvrTarget& t = wire.box.target();
            t.eeprom()[3] = 0x11;
            t.*c.fuse = keep ? c.eesave : c.plain;
            ASSERT_EQ(wire.send({208}), Bytes{83});
            EXPECT_EQ(wire.send({210}), Bytes{13});
            EXPECT_EQ(t.eeprom()[3], keep ? 0x11 : 0xFF) << c.processor << " " << keep;
        }
    }
}

TEST(Eeprom, LockBitsHideItAndStopWrites) {
    Wire wire(withProcessor(kATmega328));
    AvrTarget& t = wire.box.target();
    t.eeprom()[0] = 0x33;
    ASSERT_EQ(wire.send({208}), Bytes{83});
    // Mode 2 (LB1 programmed): reading still works, writing does not.
    t.lock = 0xFE;
    EXPECT_EQ(wire.send({244, 0xA0, 241, 0, 240, 0, 215}), Bytes{0x33});
    EXPECT_EQ(wire.send({244, 0xC0, 246, 0x44}).size(), 1u);
    EXPECT_EQ(t.eeprom()[0], 0x33);
    // Mode 3: reading gives nothing of the content either.
    t.lock = 0xFC;
    EXPECT_EQ(wire.send({244, 0xA0, 215}), Bytes{0x00});
}

// The chip is busy for its write time after each byte: a read of it in the
// meantime gives 0xFF and a write is lost. The box itself answers 246 only
// once the chip is done, so a host that waits for the reply never sees it.
TEST(Eeprom, WriteTakesTheChipsWriteTime) {
    AvrTarget t(kATmega328);
    t.setRealTimes(true);
    const auto w = t.execute({0xC0, 0, 7, 0x12}, 1000);
    EXPECT_EQ(w.busy, 3600);
    EXPECT_EQ(t.execute({0xA0, 0, 7, 0}, 2000).out[3], 0xFF);
    t.execute({0xC0, 0, 8, 0x34}, 3000);
    EXPECT_EQ(t.eeprom()[8], 0xFF);
    EXPECT_EQ(t.execute({0xA0, 0, 7, 0}, 4600).out[3], 0x12);

    BoxConfig c = withProcessor(kATmega328);
    c.realistic = true;
    Wire wire(c);
    ASSERT_EQ(wire.send({208}, millis(19)), Bytes{});
    ASSERT_EQ(wire.pass(millis(2)), Bytes{83});
    EXPECT_EQ(wire.send({244, 0xC0, 241, 0, 240, 7, 246, 0x12}, 3500), Bytes{});
    EXPECT_EQ(wire.pass(200).size(), 1u);
    EXPECT_EQ(wire.send({244, 0xA0, 215}), Bytes{0x12});
}

}  // namespace
}  // namespace zembo::sim::test
