// The target processor through the box: the address register and its
// mirror, page and byte programming read back against the image, chip
// erase, fuses, lock bits and the signature.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "sim/avr_target.h"
#include "tests/e2e/session.h"

namespace zembo::e2e {
namespace {

// Sends each address byte, low first, after its own fixed byte: setAddress(0x10203) gives 240,
// 0x03, 241, 0x02, 249, 0x01. The tests compare wire traffic against this.
Bytes setAddress(uint32_t a) {
    return {240, static_cast<uint8_t>(a),      241, static_cast<uint8_t>(a >> 8),
            249, static_cast<uint8_t>(a >> 16)};
}

// One page load is nine bytes: 245, then the first eight block entries, each cut to its low byte.
Bytes loadPage(const Block32& block) {
    Bytes out{245};
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(block[static_cast<std::size_t>(i)]));
    }
    return out;
}

// Starts from the default box configuration and changes only the processor code, so every other
// setting keeps the Session's default.
sim::BoxConfig withProcessor(int32_t processor) {
    sim::BoxConfig config;
    config.processor = processor;
    return config;
}

// ---- the address register and its mirror ----

struct AddressStep {
    // Label shown with every failed expectation of the step.
    std::string name;
    // Runs one protocol call and returns its result as int32_t, so reads, page loads and calls
    // returning nothing (reported as 0) fit in one table.
    std::function<int32_t(BoxProtocol&)> act;
    // The exact bytes this step alone puts on the wire, because the wire is cleared before each
    // step.
    Bytes sent;
    int32_t result;
};

// Every step sends the address only when the box's register is not already
// there, and after every step the box's register is where the mirror says.
TEST(AddressMirror, FollowsTheBoxThroughReadsLoadsAndRawInstructions) {
    // Same default target as the rest of this test; the page loads at 512 and 520 land in its
    // flash.
    Session s;
    auto& flash = s.target().flash();
    for (std::size_t i = 0; i < 300; ++i) {
        // Known contents: address 5 reads 5*7+3 = 38, and address 256 reads 1795 mod 256 = 3.
        flash[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Two 8-byte blocks, loaded at 512 and 520 and checked in flash at the end.
    const Block32 first = toBlock({1, 2, 3, 4, 5, 6, 7, 8}, 0, 8);
    const Block32 second = toBlock({9, 10, 11, 12, 13, 14, 15, 16}, 0, 8);
    // The outer lambda captures the address by value, so each step's action keeps its own address.
    auto read = [](int32_t a) { return [a](BoxProtocol& p) { return p.READAVRBYTE(a); }; };

    // Order matters: each expected wire content depends on where the previous step left the box's
    // register, so reordering changes which steps must send the address.
    const std::vector<AddressStep> steps = {
        {"read 0", read(0), cat({setAddress(0), {211}}), 3},
        {"read 0 again: address 0 is always sent", read(0), cat({setAddress(0), {211}}), 3},
        {"read 5", read(5), cat({setAddress(5), {211}}), 38},
        {"read 6 follows on", read(6), {211}, 45},
        {"read 256", read(256), {240, 0, 241, 1, 249, 0, 211}, static_cast<uint8_t>(256 * 7 + 3)},
        {"load 512",
         [&](BoxProtocol& p) { return static_cast<int32_t>(p.MOVEAVRPAGE(512, first)); },
         cat({setAddress(512), loadPage(first)}), 1},
        {"load 520 follows on",
         [&](BoxProtocol& p) { return static_cast<int32_t>(p.MOVEAVRPAGE(520, second)); },
         loadPage(second), 1},
        {"page write",
         [](BoxProtocol& p) {
             // The page write sends only 216. The two loads moved the register on to 528, so the
             // next read of 520 has to send the address again.
             p.PROGAVRPAGE();
             return 0;
         },
         {216},
         0},
        {"read 520 goes back", read(520), cat({setAddress(520), {211}}), 9},
        {"fuses move the register",
         [](BoxProtocol& p) {
             // The fuse sequence itself sends 240 and 241 bytes, which are the same bytes that
             // carry address bytes. The register no longer holds a flash address, so the read of
             // 521 sends it in full.
             p.PROGFUSEBITS(kATmega328, 0xFD, 0xD9, 0xE2);
             return 0;
         },
         {244, 172, 241, 160, 240, 0, 246, 0xE2, 241, 168, 246, 0xD9, 241, 164, 246, 0xFD},
         0},
        {"read 521 after the fuses sends the address", read(521), cat({setAddress(521), {211}}),
         10},
        {"signature",
         [](BoxProtocol& p) { return p.READSIGNATURE(); },
         {208, 244, 48, 241, 0, 240, 0, 215, 240, 1, 215, 240, 2, 215},
         0x14951E},
        {"read 522 after the signature sends the address", read(522), cat({setAddress(522), {211}}),
         11},
        {"read 523 follows on", read(523), {211}, 12},
        {"set 600", [](BoxProtocol& p) { return static_cast<int32_t>(p.SETAVRADR(600)); },
         setAddress(600), 1},
        {"set 600 again sends nothing",
         [](BoxProtocol& p) { return static_cast<int32_t>(p.SETAVRADR(600)); },
         {},
         1},
        {"set 0 is always sent",
         [](BoxProtocol& p) {
             // Sends address 0 twice: address 0 goes out even when the mirror already holds 0,
             // unlike 600.
             p.SETAVRADR(0);
             return static_cast<int32_t>(p.SETAVRADR(0));
         },
         cat({setAddress(0), setAddress(0)}), 1},
    };

    // The first step's clearWire drops the traffic of entering programming mode.
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    for (const auto& step : steps) {
        // Clearing before every call is what makes step.sent hold only that step's bytes.
        s.clearWire();
        EXPECT_EQ(step.act(s.proto), step.result) << step.name;
        EXPECT_EQ(s.sent(), step.sent) << step.name;
        // Checked after every step, so a mirror that drifts is caught at the step that caused it.
        s.expectAddressMirrorAgrees(step.name);
    }
    // The loads at 512 and 520, followed by the single page write, put 1..16 into flash 512..527.
    EXPECT_TRUE(std::equal(flash.begin() + 512, flash.begin() + 528,
                           Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}.begin()));
}

// ---- page family ----

// The programming pass of an image with data at 0..99 on 64-byte pages:
// one address, thirteen loads, a page write after the load of 56..63 and
// after the last load; every load's checksum comes back.
TEST(PageWire, HundredByteImage) {
    // ATmega8, programmed with 64-byte pages as passed to programPages below.
    Session s(withProcessor(kATmega8));
    const Bytes image = makeImage(100, 1);
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    s.clearWire();
    // The clearWire just before this call means the captured traffic is this pass alone.
    ASSERT_TRUE(programPages(s.proto, image, 0, 64));

    // Rebuilds the expected traffic: the address 0 once, then eight-byte loads that follow on
    // without any further address.
    Bytes sent = setAddress(0);
    std::vector<std::optional<uint8_t>> replies;  // nothing: read and ignored
    // adr takes the values 0, 8, ..., 96: thirteen loads, and the last one covers 96..103, past
    // the image's end at 99.
    for (std::size_t adr = 0; adr < 104; adr += 8) {
        const Block32 block = toBlock(image, adr, 8);
        sent = cat({sent, loadPage(block)});
        // A load's reply is the 8-bit sum of the eight bytes it carried.
        replies.emplace_back(sum8(Bytes(block.begin(), block.begin() + 8)));
        // 56 is the last load of page 0..63 and 96 is the last load of the pass, so a page write
        // follows each. The write's reply byte must be present but its value is not checked.
        if (adr == 56 || adr == 96) {
            sent.push_back(216);
            replies.emplace_back();
        }
    }
    EXPECT_EQ(s.sent(), sent);
    const Bytes got = s.received();
    // Thirteen load replies plus two page-write replies give 15 bytes.
    ASSERT_EQ(got.size(), replies.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (replies[i]) {
            EXPECT_EQ(got[i], *replies[i]) << "reply " << i;
        }
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), s.target().flash().begin()));
    // Byte 100 stays erased even though the last load covered 96..103.
    EXPECT_EQ(s.target().flash()[100], 0xFF);
}

struct ImageCase {
    std::string name;
    // Processor code the Session's target is built with.
    int32_t processor;
    uint32_t start;  // the pass's start address, a multiple of 256
    // Image length counted from address 0, including the bytes below start.
    std::size_t size;
};

// Gives gtest the case name in failure output instead of a dump of the struct.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class PageProgramming : public ::testing::TestWithParam<ImageCase> {};

// Erase, program, fuses, programming mode again, read back: what comes back
// is the image, and the target holds it and nothing else.
TEST_P(PageProgramming, ReadBackEqualsTheImage) {
    const ImageCase& c = GetParam();
    // Each case runs twice, once with instant timing and once with real timing.
    for (Speed speed : {Speed::Instant, Speed::Real}) {
        SCOPED_TRACE(speedName(speed));
        Session s(at(speed, withProcessor(c.processor)));
        // Seeding with the processor code gives each target different contents.
        Bytes image = makeImage(c.size, static_cast<uint32_t>(c.processor));
        // Bytes below start are set to 0xFF, the erased value, so the whole image can be compared
        // with flash from address 0 even though the pass begins at start.
        std::fill(image.begin(), image.begin() + c.start, 0xFF);
        ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
        s.proto.ERASEAVR();
        ASSERT_TRUE(programPages(s.proto, image, c.start, pageBytesOf(c.processor)));
        s.proto.PROGFUSEBITS(s.job.processor, 0xFF, 0xD9, 0xE2);
        ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
        // The last argument is the inclusive end address, so image.size() - 1.
        const auto back = readBack(s.proto, c.start, static_cast<uint32_t>(image.size() - 1));
        EXPECT_EQ(back, asValues(Bytes(image.begin() + c.start, image.end())));
        s.expectAddressMirrorAgrees("after the read-back");

        const auto& flash = s.target().flash();
        // Flash is exactly the processor's size, so the 0xFF check below covers the rest of the
        // chip.
        ASSERT_EQ(flash.size(), static_cast<std::size_t>(flashBytesOf(c.processor)));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()),
                                flash.end(), [](uint8_t b) { return b == 0xFF; }));
        // A single erase: neither the fuse write nor entering programming mode again erased
        // anything.
        EXPECT_EQ(s.target().eraseCount, 1u);
    }
}

// ATmega16 at 5000 bytes ends on a partial page. ATmega128 runs from 0xFE00 to 0x10308, so the
// third address byte changes from 0 to 1 during the pass.
INSTANTIATE_TEST_SUITE_P(
    Processors, PageProgramming,
    ::testing::Values(ImageCase{"ATtiny13Whole", kATtiny13, 0, 1024},
                      ImageCase{"ATmega8Whole", kATmega8, 0, 8192},
                      ImageCase{"ATmega16PartialLastPage", kATmega16, 0, 5000},
                      ImageCase{"ATmega328FromA256ByteBoundary", kATmega328, 0x200, 0x1234},
                      // Addresses past 64 KiB need the high address byte.
                      ImageCase{"ATmega128Across64K", kATmega128, 0xFE00, 0x10000 + 777}),
    [](const auto& test) { return test.param.name; });

// ---- byte family ----

class ByteProgramming : public ::testing::TestWithParam<int32_t> {};

TEST_P(ByteProgramming, EveryByteEchoedAndReadBack) {
    const int32_t processor = GetParam();
    for (Speed speed : {Speed::Instant, Speed::Real}) {
        SCOPED_TRACE(speedName(speed));
        Session s(at(speed, withProcessor(processor)));
        // The image fills the processor's entire flash.
        const Bytes image = makeImage(static_cast<std::size_t>(flashBytesOf(processor)), 9);
        ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
        s.proto.ERASEAVR();
        // Cleared after the erase, so sent holds only programBytes traffic.
        s.clearWire();
        ASSERT_TRUE(programBytes(s.proto, image));
        const Bytes sent = s.sent();
        // Six address bytes, then 242 followed by one data byte, for each of the first two bytes.
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 10),
                  cat({setAddress(0), {242, image[0], 242, image[1]}}))
            << "the address once, then the data bytes";
        // The address goes out once and the register follows on through every write, so a
        // 2048-byte image would be 6 + 4096 = 4102 bytes.
        EXPECT_EQ(sent.size(), 6 + 2 * image.size());
        s.expectAddressMirrorAgrees("after the byte writes");

        s.clearWire();
        s.proto.PROGFUSEBITS(s.job.processor, 0xFF, 0xD9, 0xE2);
        // A classic processor gets no fuse traffic at all.
        EXPECT_EQ(s.sent(), Bytes{}) << "the classic family takes no fuses";

        ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
        EXPECT_EQ(readBack(s.proto, 0, static_cast<uint32_t>(image.size() - 1)), asValues(image));
        // Flash equals the image byte for byte, with nothing beyond it.
        EXPECT_EQ(s.target().flash(), image);
    }
}

// Only the two classic processors are programmed byte by byte here.
INSTANTIATE_TEST_SUITE_P(Classic, ByteProgramming, ::testing::Values(kAT90S2313, kAT90S8515));

// Flash bits only go from 1 to 0: without an erase the echo differs and the
// pass stops.
TEST(ByteWithoutErase, EchoDiffersAndThePassStops) {
    Session s(withProcessor(kAT90S2313));
    // Every cell holds 0x0F, as if it were programmed and not erased.
    std::fill(s.target().flash().begin(), s.target().flash().end(), 0x0F);
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    // Writing can only clear bits, so 0x0F & 0xF0 = 0x00 comes back as the echo.
    EXPECT_EQ(s.proto.PROGAVRBYTE(0, 0xF0), 0x00);
    // programBytes compares the echo 0x00 with 0xF0 and returns false.
    EXPECT_FALSE(programBytes(s.proto, Bytes{0xF0}));
    s.proto.ERASEAVR();
    // After the erase the cell reads 0xFF, so 0xF0 is kept and echoed.
    EXPECT_EQ(s.proto.PROGAVRBYTE(0, 0xF0), 0xF0);
}

// ---- chip erase ----

TEST(ChipErase, EverythingReadsErasedAfterwards) {
    Session s(withProcessor(kATmega8));
    const Bytes image = makeImage(600, 3);
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    // 600 bytes are programmed first so that the erase has something to clear.
    ASSERT_TRUE(programPages(s.proto, image, 0, 64));
    s.clearWire();
    s.proto.ERASEAVR();
    // The erase is the single byte 210.
    EXPECT_EQ(s.sent(), Bytes{210});
    EXPECT_EQ(s.received().size(), 1u) << "its reply is read, not left in the input";
    EXPECT_EQ(s.target().eraseCount, 1u);
    const auto back = readBack(s.proto, 0, 599);
    // All of 0..599 reads 0xFF.
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](int32_t b) { return b == 0xFF; }));
}

// ---- fuses ----

struct FuseCase {
    int32_t processor;
    // Exact wire bytes expected from the fuse call.
    Bytes sent;
    uint8_t low, high, ext;  // in the target afterwards
};

class Fuses : public ::testing::TestWithParam<FuseCase> {};

// Passes the same fuse values to every processor and checks the wire bytes and the fuses stored in
// the target.
TEST_P(Fuses, WrittenLowHighThenExtended) {
    const FuseCase& c = GetParam();
    Session s(withProcessor(c.processor));
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    s.clearWire();
    s.proto.PROGFUSEBITS(s.job.processor, 0xFD, 0xDE, 0xE4);  // extended, high, low
    EXPECT_EQ(s.sent(), c.sent);
    // Lets the target finish before its fuse fields are read.
    s.settle();
    EXPECT_EQ(s.target().fuseLow, c.low);
    EXPECT_EQ(s.target().fuseHigh, c.high);
    EXPECT_EQ(s.target().fuseExt, c.ext);
    // A leftover reply in the input would be read in place of this byte's value.
    EXPECT_EQ(s.proto.READAVRBYTE(0), 0xFF) << "the input holds no stray reply";
}

// Write Fuse Low Bits and Write Fuse High Bits; bytes 1 and 3 of the
// instruction stay in the box for the second.
Bytes lowAndHighFuse() {
    // Low fuse 0xE4, then high fuse 0xDE. The 244, 172 and 240, 0 pairs go out only once.
    return {244, 172, 241, 160, 240, 0, 246, 0xE4, 241, 168, 246, 0xDE};
}
Bytes extendedFuse() {
    // Appended only for a processor with an extended fuse. The others leave fuseExt at 0xFF.
    return {241, 164, 246, 0xFD};
}

// AT90S8515 gets nothing on the wire, so its fuses stay at the target's own 0x62, 0xD9, 0xFF.
INSTANTIATE_TEST_SUITE_P(Processors, Fuses,
                         ::testing::Values(FuseCase{kATmega328,
                                                    cat({lowAndHighFuse(), extendedFuse()}), 0xE4,
                                                    0xDE, 0xFD},
                                           FuseCase{kATmega8, lowAndHighFuse(), 0xE4, 0xDE, 0xFF},
                                           FuseCase{kATtiny13, lowAndHighFuse(), 0xE4, 0xDE, 0xFF},
                                           FuseCase{kAT90S8515, Bytes{}, 0x62, 0xD9, 0xFF}));

// ---- lock bits ----

struct LockCase {
    std::string name;
    int32_t processor;
    // Value passed to PROGAVRLOCK. Each case's wire bytes end with it.
    int32_t lockByte;
    Bytes sent;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class LockBits : public ::testing::TestWithParam<LockCase> {};

// A locked target reads back other data than it holds, so a compare after
// the lock fails; a chip erase lifts the lock.
TEST_P(LockBits, ReadBackDiffersUntilTheNextErase) {
    const LockCase& c = GetParam();
    Session s(withProcessor(c.processor));
    const Bytes image = makeImage(256, 4);
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    s.proto.ERASEAVR();
    // The programming method follows the target's family: page loads or byte writes.
    if (s.target().pageProgrammed()) {
        ASSERT_TRUE(programPages(s.proto, image, 0, pageBytesOf(c.processor)));
    } else {
        ASSERT_TRUE(programBytes(s.proto, image));
    }
    // Establishes that the read-back matches the image before the lock is applied.
    ASSERT_EQ(readBack(s.proto, 0, 255), asValues(image));

    s.clearWire();
    // The lock write gets exactly one reply, which is read.
    s.proto.PROGAVRLOCK(s.job.processor, c.lockByte);
    EXPECT_EQ(s.sent(), c.sent);
    EXPECT_EQ(s.received().size(), 1u);
    s.expectAddressMirrorAgrees("after the lock");

    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    // Once locked, reading back no longer yields the image.
    EXPECT_NE(readBack(s.proto, 0, 255), asValues(image));
    // Only the read-back changes; the flash contents are untouched.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), s.target().flash().begin()))
        << "the target still holds the image";

    s.proto.ERASEAVR();
    // The erase resets the lock byte to 0xFF and clears flash, so everything reads 0xFF.
    EXPECT_EQ(s.target().lock, 0xFF);
    const auto erased = readBack(s.proto, 0, 255);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](int32_t b) { return b == 0xFF; }));
}

// The classic target takes two bytes, 243 and the lock byte. The ATmegas take eight bytes that end
// in the lock byte.
INSTANTIATE_TEST_SUITE_P(
    Targets, LockBits,
    ::testing::Values(
        LockCase{"ATmegaProgrammingRun", kATmega328, 252, {244, 172, 241, 224, 240, 0, 246, 252}},
        LockCase{"ATmegaLockCommand", kATmega8, 224, {244, 172, 241, 224, 240, 0, 246, 224}},
        LockCase{"ClassicProgrammingRun", kAT90S8515, 252, {243, 252}}),
    [](const auto& test) { return test.param.name; });

TEST(LockedTarget, FailsTheCompare) {
    sim::BoxConfig config;
    // The target starts out locked, and the default processor is used.
    config.targetLocked = true;
    Session s(config);
    // 64 bytes of 0x5A, none of which may come back as 0x5A.
    std::fill(s.target().flash().begin(), s.target().flash().begin() + 64, 0x5A);
    ASSERT_TRUE(s.proto.INITPROGMODE(s.identity));
    const auto back = readBack(s.proto, 0, 63);
    EXPECT_TRUE(std::none_of(back.begin(), back.end(), [](int32_t b) { return b == 0x5A; }));
}

// ---- signature ----

struct SignatureCase {
    std::string name;
    // Edits the default configuration before the Session is built.
    std::function<void(sim::BoxConfig&)> shape;
    int32_t signature;
};

void PrintTo(const SignatureCase& c, std::ostream* os) {
    *os << c.name;
}

class Signature : public ::testing::TestWithParam<SignatureCase> {};

// READSIGNATURE enters programming mode by itself: only the identification
// comes before it.
TEST_P(Signature, TheTargetsOwnBytes) {
    const SignatureCase& c = GetParam();
    sim::BoxConfig config;
    c.shape(config);
    Session s(config);
    // Only identification; no INITPROGMODE call.
    s.proto.TESTPROGRAMMERREADY(s.identity);
    EXPECT_EQ(s.proto.READSIGNATURE(), c.signature);
    // After READSIGNATURE the mirror holds -1 in every case, including the ones with no target and
    // no box.
    EXPECT_EQ(s.proto.currentAddress, -1);
}

// Returns a lambda that captures the code by value, used as a case's shape.
auto processor(int32_t code) {
    return [code](sim::BoxConfig& c) { c.processor = code; };
}
void noTarget(sim::BoxConfig& c) {
    c.targetPresent = false;
}
void noBox(sim::BoxConfig& c) {
    // A Silent fault at 0; this case expects READSIGNATURE to return -2.
    c.faults = {{sim::FaultKind::Silent, 0}};
}

// The bytes of the data sheets: 0x1E, then size and part.
INSTANTIATE_TEST_SUITE_P(
    Targets, Signature,
    ::testing::Values(SignatureCase{"ATmega328", processor(kATmega328), 0x14951E},
                      SignatureCase{"ATmega8", processor(kATmega8), 0x07931E},
                      SignatureCase{"ATmega128", processor(kATmega128), 0x02971E},
                      SignatureCase{"ATtiny13", processor(kATtiny13), 0x07901E},
                      SignatureCase{"AT90S2313", processor(kAT90S2313), 0x01911E},
                      SignatureCase{"NoTarget", noTarget, 0}, SignatureCase{"NoBox", noBox, -2}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace zembo::e2e
