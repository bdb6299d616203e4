// The one flash pass against the in-process virtual box: write, verify and
// read of both families, the first difference, a stop between pages and a
// box that goes silent part way.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/processors.h"
#include "core/shared_values.h"
#include "operations/flash_pass.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ops::FlashPass;
using ops::FlashRange;
using ops::PassEnd;
using ops::PassOutcome;

sim::BoxConfig boxWith(int32_t processor, std::vector<sim::Fault> faults = {}) {
    sim::BoxConfig c;
    c.processor = processor;
    c.faults = std::move(faults);
    return c;
}

// A rig with the link open, the target in programming mode and `image` as
// the memory image.
void prepare(Rig& r, const Bytes& image) {
    r.putImage(image);
    r.link.open(1, 115200);
    r.proto.INITPROGMODE(r.identity);
}

bool goOn(int32_t) {
    return true;
}

FlashRange wholeImage(const Rig& r) {
    return ops::flashCompareRange(r.job.processor, r.job.image);
}

TEST(FlashPass, WriteVerifyReadRoundTripOfEachFamily) {
    for (const int32_t processor : {kATmega328, kATtiny45, kAT90S8515}) {
        Rig r(boxWith(processor));
        const Bytes image = makeImage(700, 3);
        prepare(r, image);
        FlashPass pass(r.proto, processor, goOn);

        EXPECT_TRUE(pass.write(r.job.image, ops::flashWriteRange(processor, r.job.image)).done())
            << processorName(processor);
        EXPECT_TRUE(pass.verify(r.job.image, wholeImage(r)).done()) << processorName(processor);
        std::vector<int16_t> read;
        EXPECT_TRUE(pass.read(wholeImage(r), read, shared::kReadbackMissingLimit).done());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin(), read.end()))
            << processorName(processor);
        r.settle();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), r.target().flash().begin()))
            << processorName(processor);
    }
}

TEST(FlashPass, VerifyNamesTheFirstDifferenceWithBothBytes) {
    Rig r(boxWith(kATmega328));
    const Bytes image = makeImage(1000, 5);
    std::copy(image.begin(), image.end(), r.target().flash().begin());
    r.target().flash()[0x123] = static_cast<uint8_t>(image[0x123] ^ 0x5A);
    r.target().flash()[0x200] = static_cast<uint8_t>(image[0x200] ^ 0x01);
    prepare(r, image);

    const PassOutcome outcome =
        FlashPass(r.proto, kATmega328, goOn).verify(r.job.image, wholeImage(r));
    ops::CompareDifference first;
    ops::noteDifference(outcome, &first);

    EXPECT_EQ(outcome.end, PassEnd::Different);
    EXPECT_EQ(first.address, 0x123);
    EXPECT_EQ(first.target, image[0x123] ^ 0x5A);
    EXPECT_EQ(first.image, image[0x123]);
}

// A stop inside the second page leaves the first page written and the
// second one erased, although part of it was already loaded into the chip's
// page buffer.
TEST(FlashPass, AStopWritesNoHalfPage) {
    Rig r(boxWith(kATmega328));
    const int32_t page = pageBytesOf(kATmega328);
    const Bytes image = makeImage(static_cast<std::size_t>(4 * page), 8);
    prepare(r, image);
    const int32_t stopAt = page + page / 2;

    const PassOutcome outcome =
        FlashPass(r.proto, kATmega328, [stopAt](int32_t address) {
            return address < stopAt;
        }).write(r.job.image, ops::flashWriteRange(kATmega328, r.job.image));
    r.settle();

    EXPECT_EQ(outcome.end, PassEnd::Stopped);
    EXPECT_EQ(outcome.address, stopAt);
    const auto& flash = r.target().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + page, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + page, flash.begin() + 4 * page,
                            [](uint8_t b) { return b == 0xFF; }));
}

// The box stops answering after every possible number of reply bytes: each
// pass ends as a failure until the box has answered all of it. The last
// failing write is the one whose final page write got no answer: a page the
// box may not have written is no pass either.
TEST(FlashPass, ABoxFallingSilentIsNeverAPass) {
    const Bytes image = makeImage(100, 11);  // a partial last page
    enum Kind { Write, Verify, Read };
    for (const Kind kind : {Write, Verify, Read}) {
        PassOutcome lastFailure;
        bool passed = false;
        for (int silentAfter = 0; silentAfter < 400 && !passed; ++silentAfter) {
            Rig r(boxWith(kATmega328, {{sim::FaultKind::SilentAfter, silentAfter}}));
            if (kind != Write) {
                std::copy(image.begin(), image.end(), r.target().flash().begin());
            }
            prepare(r, image);
            FlashPass pass(r.proto, kATmega328, goOn);
            std::vector<int16_t> read;
            const PassOutcome outcome =
                kind == Write    ? pass.write(r.job.image, wholeImage(r))
                : kind == Verify ? pass.verify(r.job.image, wholeImage(r))
                                 : pass.read(wholeImage(r), read, shared::kReadbackMissingLimit);
            passed = outcome.done();
            if (!passed) {
                EXPECT_EQ(outcome.end, PassEnd::BoxSilent)
                    << kind << " silent after " << silentAfter;
                lastFailure = outcome;
            }
        }
        EXPECT_TRUE(passed) << kind;
        if (kind == Write) {
            EXPECT_EQ(lastFailure.address, static_cast<int32_t>(image.size()) - 1)
                << "the final page write";
        }
    }
}

}  // namespace
}  // namespace zembo::testing
