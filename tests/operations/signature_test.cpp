// Naming the processor on the programming connector from its signature.

#include <gtest/gtest.h>

#include "core/processors.h"
#include "operations/signature.h"
#include "sim/avr_target.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ops::SignatureMatch;
using Kind = ops::TargetSignature::Kind;

// Only the processor is set; every other field keeps its BoxConfig default, so the box answers,
// has a target present and injects no faults.
sim::BoxConfig boxWith(int32_t processor) {
    sim::BoxConfig c;
    c.processor = processor;
    return c;
}

// A fresh rig per call: the link opens at 115200, the box is identified, then the signature is
// read through the protocol. The rig is destroyed on return, so only the returned value survives.
ops::TargetSignature readOn(const sim::BoxConfig& config) {
    Rig r(config);
    r.link.open(1, 115200);
    r.proto.TESTPROGRAMMERREADY(r.identity);
    return ops::readTargetSignature(r.proto);
}

// One processor per family, each paired with the three bytes the virtual box reports for it. A
// correct read must give kind Read, those bytes, the same processor code, and a Match.
TEST(Signature, EachFamilysTargetIsNamed) {
    struct Case {
        int32_t processor;
        std::array<uint8_t, 3> bytes;
    };
    const Case cases[] = {
        {kAT90S8515, {0x1E, 0x93, 0x01}},
        {kATmega328, {0x1E, 0x95, 0x14}},
        {kATtiny45, {0x1E, 0x92, 0x06}},
    };
    for (const auto& c : cases) {
        const auto s = readOn(boxWith(c.processor));
        EXPECT_EQ(s.kind, Kind::Read) << c.processor;
        EXPECT_EQ(s.bytes, c.bytes) << c.processor;
        ASSERT_TRUE(s.processor.has_value()) << c.processor;
        EXPECT_EQ(*s.processor, c.processor);
        EXPECT_EQ(ops::matchSignature(s, c.processor), SignatureMatch::Match);
    }
}

// Every AVR of the catalogue that the virtual box can carry is recognised
// as itself and as no other.
TEST(Signature, WholeCatalogueRoundTrips) {
    // Processors for which avrSignature gives no bytes cannot be carried by the virtual box, so
    // they are skipped rather than counted as failures.
    for (const auto& p : processorCatalogue()) {
        const auto bytes = sim::avrSignature(p.code);
        if (!bytes) {
            continue;
        }
        EXPECT_EQ(ops::processorOfSignature(*bytes), p.code) << p.name;
    }
}

TEST(Signature, MismatchUnknownAndMissing) {
    const auto mega8 = readOn(boxWith(kATmega8));
    EXPECT_EQ(ops::matchSignature(mega8, kATmega328), SignatureMatch::Mismatch);
    // The target is recognised here, but a generic job code has no entry, so the answer is
    // JobWithoutEntry rather than Mismatch.
    EXPECT_EQ(ops::matchSignature(mega8, kCpuGen64kb), SignatureMatch::JobWithoutEntry)
        << "a job for a generic CPU has no signature to compare";

    // Built by hand because no simulated processor reports bytes outside the catalogue. The lookup
    // finds nothing, and matchSignature then answers UnknownSignature.
    ops::TargetSignature unknown;
    unknown.kind = Kind::Read;
    unknown.bytes = {0x1E, 0x98, 0x01};
    unknown.processor = ops::processorOfSignature(unknown.bytes);
    EXPECT_FALSE(unknown.processor.has_value());
    EXPECT_EQ(ops::matchSignature(unknown, kATmega328), SignatureMatch::UnknownSignature);

    // A second byte triple also maps to kATmega328, so two different signatures name the same job
    // processor.
    EXPECT_EQ(ops::processorOfSignature({0x1E, 0x95, 0x0F}), kATmega328) << "328P";

    sim::BoxConfig noTarget = boxWith(kATmega328);
    noTarget.targetPresent = false;
    const auto none = readOn(noTarget);
    EXPECT_EQ(none.kind, Kind::NoTarget);
    // No target gives kind NoTarget, and matching treats it like unreadable bytes:
    // UnknownSignature, not Mismatch.
    EXPECT_EQ(ops::matchSignature(none, kATmega328), SignatureMatch::UnknownSignature);

    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    // A box that never replies gives NoBox, which is kept apart from a box that answers without a
    // target.
    EXPECT_EQ(readOn(silent).kind, Kind::NoBox);
}

// Each reason a signature goes unchecked is named as what it is: bytes no
// entry holds, or a known target (1E 93 07 is an ATmega8) beside a job
// processor without an entry, named by its code when the catalogue has no
// name for it.
TEST(Signature, UncheckedWarningsSayWhichSideIsUnknown) {
    // The lambda fills processor with the same lookup a real read uses, so the cases below differ
    // only in their bytes.
    auto read = [](std::array<uint8_t, 3> bytes) {
        ops::TargetSignature s;
        s.kind = Kind::Read;
        s.bytes = bytes;
        s.processor = ops::processorOfSignature(bytes);
        return s;
    };
    struct Case {
        const char* name;
        ops::TargetSignature signature;
        int32_t job;
        Language language;
        std::string text;
    };
    const Case cases[] = {
        {"unknown bytes", read({0x1E, 0x98, 0x01}), kATmega328, Language::German,
         "Warnung: die Signatur 1E 98 01 des Zielprozessors steht in keinem Tabelleneintrag; "
         "nicht geprueft, ob er ein ATMEGA 328 ist"},
        {"unknown bytes, en", read({0x1E, 0x98, 0x01}), kATmega328, Language::English,
         "Warning: the target's signature 1E 98 01 is in no table entry; not checked against the "
         "job's processor ATMEGA 328"},
        {"generic job", read({0x1E, 0x93, 0x07}), kCpuGen64kb, Language::English,
         "Warning: the target's signature 1E 93 07 belongs to ATMEGA 8, but the job's processor "
         "Generic CPU 64KB has no signature entry; not checked"},
        {"code outside the catalogue", read({0x1E, 0x93, 0x07}), 35, Language::German,
         "Warnung: die Signatur 1E 93 07 des Zielprozessors gehoert zu ATMEGA 8, fuer den "
         "Prozessor des Auftrags (Code 35) gibt es keinen Signatureintrag; nicht geprueft"},
        {"code outside the catalogue, unknown bytes", read({0x1E, 0x98, 0x01}), 35,
         Language::English,
         "Warning: the target's signature 1E 98 01 is in no table entry; not checked against the "
         "job's processor code 35"},
        {"match", read({0x1E, 0x93, 0x07}), kATmega8, Language::English, ""},
        {"mismatch", read({0x1E, 0x93, 0x07}), kATmega328, Language::English, ""},
    };
    // Match and Mismatch give an empty text, since the warning covers only signatures left
    // unchecked.
    for (const Case& c : cases) {
        EXPECT_EQ(ops::uncheckedSignatureWarning(c.signature, c.job, c.language), c.text) << c.name;
    }
}

// The command leaves the target running and the link closed; the bytes go
// over the wire exactly as the protocol reads them.
TEST(Signature, CommandReadsReleasesAndCloses) {
    const auto config = boxWith(kATtiny45);
    Rig r(config);
    // The command opens the link itself: no open or identification happens before this call.
    const auto check = ops::checkTargetSignature(r.ctx, r.identity);
    EXPECT_TRUE(check.boxAnswered);
    EXPECT_EQ(ops::signatureHex(check.signature.bytes), "1E 92 06");
    // The wire starts with close then connect, and the identification follows as the protocol
    // would send it.
    Tokens expected{"close", "connect"};
    expected += reference(config, [](BoxProtocol& p) {
        BoxIdentity identity;
        p.TESTPROGRAMMERREADY(identity);
    });
    // Inside this exchange, 240 n followed by 215 repeats with n rising 0, 1, 2, one round per
    // signature byte.
    expected += tokens({208, 244, 48, 241, 0, 240, 0, 215, 240, 1, 215, 240, 2, 215, 209});
    expected.push_back("close");
    EXPECT_EQ(r.wire, expected);
    // settle lets the simulated box finish handling what was sent before its target state is
    // checked.
    r.settle();
    EXPECT_FALSE(r.box.model.targetInProgrammingMode());
    EXPECT_TRUE(r.ui.events.empty());

    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    Rig quiet(silent);
    // With a silent box the result reports no answer, and the link is still closed afterwards.
    EXPECT_FALSE(ops::checkTargetSignature(quiet.ctx, quiet.identity).boxAnswered);
    EXPECT_FALSE(quiet.link.isOpen());
}

}  // namespace
}  // namespace zembo::testing
