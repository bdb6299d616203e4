// The memory kinds against the in-process virtual box, one table of kinds
// for an ATmega and an ATtiny: each kind's write, verify and read agree
// with what the chip holds, a difference names its first address with both
// bytes, and a box that falls silent never gives a pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chip_memories.h"
#include "core/processors.h"
#include "operations/fuses.h"
#include "operations/memory_kinds.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ops::MemoryEnd;
using ops::MemoryKind;
using ops::MemoryOutcome;

constexpr int32_t kProcessors[] = {kATmega328, kATtiny45};

sim::BoxConfig boxWith(int32_t processor, std::vector<sim::Fault> faults = {}) {
    sim::BoxConfig c;
    c.processor = processor;
    c.faults = std::move(faults);
    return c;
}

// What a test writes into each kind: a program, EEPROM bytes with an erased
// one among them, the factory fuses with CKDIV8 turned round, the lock bits
// LB1 and LB2 programmed.
Bytes sample(MemoryKind kind, int32_t processor) {
    switch (kind) {
        case MemoryKind::Flash:
            return makeImage(300, 7);
        case MemoryKind::Eeprom:
            return {0x12, 0x34, 0xFF, 0x56, 0x78, 0x9A, 0x00, 0xBC};
        case MemoryKind::Fuses: {
            const ChipMemories& chip = *chipMemories(processor);
            Bytes fuses(chip.fuseDefaults.begin(), chip.fuseDefaults.begin() + chip.fuseBytes);
            fuses[0] ^= 0x80;
            return fuses;
        }
        case MemoryKind::Lock:
            break;
    }
    return {0xFC};
}

// The bits of a byte the chip keeps: all but in the lock byte.
uint8_t kept(MemoryKind kind, int32_t processor) {
    return kind == MemoryKind::Lock ? ops::lockBitsMask(*chipMemories(processor)) : 0xFF;
}

// The byte the virtual chip holds at a kind's address, and a way to set it.
uint8_t& chipByte(Rig& r, MemoryKind kind, uint32_t address) {
    sim::AvrTarget& t = r.target();
    switch (kind) {
        case MemoryKind::Flash:
            return t.flash()[address];
        case MemoryKind::Eeprom:
            return t.eeprom()[address];
        case MemoryKind::Fuses:
            return address == 0 ? t.fuseLow : address == 1 ? t.fuseHigh : t.fuseExt;
        case MemoryKind::Lock:
            break;
    }
    return t.lock;
}

void putOnChip(Rig& r, MemoryKind kind, const Bytes& data) {
    for (std::size_t a = 0; a < data.size(); ++a) {
        chipByte(r, kind, static_cast<uint32_t>(a)) = data[a];
    }
}

// The bytes as a write takes them; the flash goes through the rig's image.
ops::MemoryBytes bytesFor(Rig& r, MemoryKind kind, const Bytes& data) {
    if (kind != MemoryKind::Flash) {
        return ops::memoryBytes(data);
    }
    r.putImage(data);
    ops::MemoryBytes bytes;
    bytes.image = &r.job.image;
    return bytes;
}

void enterProgrammingMode(Rig& r) {
    r.link.open(1, 115200);
    r.proto.INITPROGMODE(r.identity);
}

std::string named(const ops::MemoryKindRow& row, int32_t processor) {
    return std::string(row.name) + " of " + processorName(processor);
}

TEST(MemoryKinds, WriteVerifyReadRoundTripOfEveryKind) {
    for (const int32_t processor : kProcessors) {
        Rig r(boxWith(processor));
        enterProgrammingMode(r);
        // In the table's order: the lock byte last, as on a real chip.
        for (const ops::MemoryKindRow& row : ops::memoryKinds()) {
            const Bytes data = sample(row.kind, processor);
            ASSERT_GE(row.size(processor), data.size()) << named(row, processor);
            ops::MemoryPass pass{r.ctx, processor};
            const ops::MemoryBytes bytes = bytesFor(r, row.kind, data);

            if (row.write) {
                EXPECT_TRUE(row.write(pass, bytes).done()) << named(row, processor);
            } else {
                putOnChip(r, row.kind, data);
            }
            EXPECT_TRUE(row.verify(pass, bytes).done()) << named(row, processor);
            std::vector<int16_t> read;
            EXPECT_TRUE(row.read(pass, read).done()) << named(row, processor);
            ASSERT_EQ(read.size(), row.size(processor)) << named(row, processor);
            const uint8_t bits = kept(row.kind, processor);
            for (std::size_t a = 0; a < data.size(); ++a) {
                EXPECT_EQ(read[a] & bits, data[a] & bits) << named(row, processor) << " at " << a;
                r.settle();
                EXPECT_EQ(chipByte(r, row.kind, static_cast<uint32_t>(a)) & bits, data[a] & bits)
                    << named(row, processor) << " at " << a;
            }
        }
    }
}

TEST(MemoryKinds, AVerifyNamesTheFirstDifferenceWithBothBytes) {
    for (const int32_t processor : kProcessors) {
        for (const ops::MemoryKindRow& row : ops::memoryKinds()) {
            Rig r(boxWith(processor));
            const Bytes data = sample(row.kind, processor);
            // Two differences, the first the one named; the lock byte has
            // only the one address. A memory that cannot be written differs
            // from the bytes it is compared with instead.
            Bytes onChip = data;
            Bytes expected = data;
            Bytes& spoiled = row.write ? onChip : expected;
            const uint32_t first = data.size() > 1 ? 1 : 0;
            spoiled[first] ^= 0x03;
            if (data.size() > 2) {
                spoiled[2] ^= 0x01;
            }
            putOnChip(r, row.kind, onChip);
            enterProgrammingMode(r);
            ops::MemoryPass pass{r.ctx, processor};

            const MemoryOutcome outcome = row.verify(pass, bytesFor(r, row.kind, expected));

            EXPECT_EQ(outcome.end, MemoryEnd::Different) << named(row, processor);
            EXPECT_EQ(outcome.address, first) << named(row, processor);
            const uint8_t bits = kept(row.kind, processor);
            EXPECT_EQ(outcome.chip & bits, onChip[first] & bits) << named(row, processor);
            EXPECT_EQ(outcome.wanted, expected[first]) << named(row, processor);
        }
    }
}

// Whenever the box stops answering, a pass either ends BoxSilent or was
// answered in full and the chip holds what it says; once the box answers
// long enough, every pass goes through.
TEST(MemoryKinds, ABoxFallingSilentIsNeverAPass) {
    enum Step { Write, Verify, Read };
    for (const int32_t processor : kProcessors) {
        for (const ops::MemoryKindRow& row : ops::memoryKinds()) {
            for (const Step step : {Write, Verify, Read}) {
                if (step == Write && !row.write) {
                    continue;
                }
                if (row.kind == MemoryKind::Flash && step == Read) {
                    continue;  // the whole flash: FlashPass's own test covers its read
                }
                const Bytes data = sample(row.kind, processor);
                bool passed = false;
                // A read takes the whole memory: a reply for each byte.
                const int limit = 600 + 2 * static_cast<int>(row.size(processor));
                for (int silentAfter = 0; silentAfter < limit && !passed; silentAfter += 3) {
                    Rig r(boxWith(processor, {{sim::FaultKind::SilentAfter, silentAfter}}));
                    if (step != Write) {
                        putOnChip(r, row.kind, data);
                    }
                    enterProgrammingMode(r);
                    ops::MemoryPass pass{r.ctx, processor};
                    const ops::MemoryBytes bytes = bytesFor(r, row.kind, data);
                    std::vector<int16_t> read;
                    const MemoryOutcome outcome = step == Write    ? row.write(pass, bytes)
                                                  : step == Verify ? row.verify(pass, bytes)
                                                                   : row.read(pass, read);
                    passed = outcome.done();
                    const std::string what = named(row, processor) + " step " +
                                             std::to_string(step) + " silent after " +
                                             std::to_string(silentAfter);
                    if (!passed) {
                        EXPECT_EQ(outcome.end, MemoryEnd::BoxSilent) << what;
                        continue;
                    }
                    r.settle();
                    const uint8_t bits = kept(row.kind, processor);
                    for (std::size_t a = 0; a < data.size(); ++a) {
                        EXPECT_EQ(chipByte(r, row.kind, static_cast<uint32_t>(a)) & bits,
                                  data[a] & bits)
                            << what;
                        if (step == Read) {
                            EXPECT_EQ(read[a] & bits, data[a] & bits) << what;
                        }
                    }
                }
                EXPECT_TRUE(passed) << named(row, processor) << " step " << step;
            }
        }
    }
}

}  // namespace
}  // namespace zembo::testing
