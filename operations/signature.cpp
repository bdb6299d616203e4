/*
 * Reads the target's three signature bytes through the box and relates them to the job's
 * processor. readTargetSignature turns the single integer from READSIGNATURE into a kind and three
 * bytes, then looks the bytes up in the catalogue. matchSignature compares that result with the
 * job's processor code, and uncheckedSignatureWarning turns its two unchecked outcomes into a
 * localized warning. checkTargetSignature wraps the read in its own link opening and UI pumping.
 */
#include "operations/signature.h"

#include <cstdio>

#include "core/box_identity.h"
#include "core/processors.h"
#include "core/texts.h"
#include "operations/guards.h"
#include "operations/pump_during_waits.h"

namespace zembo::ops {

std::optional<int32_t> processorOfSignature(const std::array<uint8_t, 3>& bytes) {
    return zembo::processorOfSignature(bytes);
}

// The reply is mapped as -2 to NoBox, other negatives to NoReply and zero to NoTarget; any
// positive value holds the bytes.
TargetSignature readTargetSignature(BoxProtocol& box) {
    TargetSignature s;
    const int32_t value = box.READSIGNATURE();
    if (value == -2) {
        s.kind = TargetSignature::Kind::NoBox;
    } else if (value < 0) {
        s.kind = TargetSignature::Kind::NoReply;
    } else if (value == 0) {
        s.kind = TargetSignature::Kind::NoTarget;
        s.bytes = {0xFF, 0xFF, 0xFF};
    } else {
        s.kind = TargetSignature::Kind::Read;
        // Byte 0 is the lowest byte: a value of 0x14951E gives 1E 95 14.
        s.bytes = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                   static_cast<uint8_t>(value >> 16)};
        s.processor = processorOfSignature(s.bytes);
    }
    return s;
}

SignatureMatch matchSignature(const TargetSignature& signature, int32_t processor) {
    if (signature.kind != TargetSignature::Kind::Read || !signature.processor) {
        return SignatureMatch::UnknownSignature;
    }
    // This runs after the target-side check, so an unknown target yields UnknownSignature even
    // when the job's processor also has no entry.
    if (signaturesOf(processor).empty()) {
        return SignatureMatch::JobWithoutEntry;
    }
    return *signature.processor == processor ? SignatureMatch::Match : SignatureMatch::Mismatch;
}

std::string jobProcessorName(int32_t processor, Language language) {
    const std::string name = processorName(processor);
    if (!name.empty()) {
        return name;
    }
    return say(language, Msg::ProcessorCode, {std::to_string(processor)});
}

std::string uncheckedSignatureWarning(const TargetSignature& signature, int32_t processor,
                                      Language language) {
    const std::string bytes = signatureHex(signature.bytes);
    const std::string job = jobProcessorName(processor, language);
    switch (matchSignature(signature, processor)) {
        case SignatureMatch::UnknownSignature:
            // NoBox, NoReply and NoTarget give no warning; only read bytes that no entry holds do.
            if (signature.kind != TargetSignature::Kind::Read) {
                return {};
            }
            return say(language, Msg::SignatureInNoEntry, {bytes, job});
        case SignatureMatch::JobWithoutEntry: {
            // JobWithoutEntry comes only for Kind::Read with a processor, so the optional holds a
            // value here.
            const std::string target = processorName(*signature.processor);
            return say(language, Msg::SignatureJobWithoutEntry, {bytes, target, job});
        }
        case SignatureMatch::Match:
        case SignatureMatch::Mismatch:
            break;
    }
    return {};
}

std::string signatureHex(const std::array<uint8_t, 3>& bytes) {
    // Eight characters of "XX XX XX" plus the terminator.
    char text[9];
    std::snprintf(text, sizeof text, "%02X %02X %02X", bytes[0], bytes[1], bytes[2]);
    return text;
}

SignatureCheck checkTargetSignature(OpContext& ctx, BoxIdentity& identity) {
    PumpDuringWaits pumping(ctx);
    SignatureCheck check;
    OpenLink open(ctx);
    if (ctx.box.TESTPROGRAMMERREADY(identity)) {
        check.boxAnswered = true;
        check.signature = readTargetSignature(ctx.box);
        // Reading held the target in reset; let it run as before.
        ctx.box.RELEASERESET();
    }
    return check;
}

}  // namespace zembo::ops
