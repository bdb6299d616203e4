#pragma once

// Which processor sits on the box's programming connector: its three
// signature bytes, and the catalogue processor they belong to.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <string>

#include "core/processors.h"
#include "operations/context.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

// The catalogue processor that reports these bytes, if any.
std::optional<int32_t> processorOfSignature(const std::array<uint8_t, 3>& bytes);

struct TargetSignature {
    enum class Kind {
        NoBox,     // the box did not answer
        NoReply,   // the box answered, a signature byte did not come
        NoTarget,  // three bytes 255: no target answering
        Read,      // bytes hold the signature
    };
    Kind kind = Kind::NoBox;
    std::array<uint8_t, 3> bytes{};
    std::optional<int32_t> processor;  // when the bytes name a catalogue processor
};

// Reads the signature with READSIGNATURE; the link must be open and the box
// identified. The target is left in programming mode.
TargetSignature readTargetSignature(BoxProtocol& box);

enum class SignatureMatch {
    Match,             // the target is the job's processor
    Mismatch,          // the target is a different catalogue processor
    UnknownSignature,  // no signature, or bytes no table entry holds
    JobWithoutEntry,   // the target is known, but the job's processor has no
                       // signature to compare with (generic CPUs, codes
                       // outside the catalogue)
};
SignatureMatch matchSignature(const TargetSignature& signature, int32_t processor);

// The job's processor as the warnings name it: its catalogue name, or
// "code N" ("Code N") for a code the catalogue does not have.
std::string jobProcessorName(int32_t processor, Language language);

// Why a read signature could not be checked against the job, in the
// language given: for UnknownSignature and JobWithoutEntry a warning that
// names the bytes and what is known of both sides; empty otherwise.
std::string uncheckedSignatureWarning(const TargetSignature& signature, int32_t processor,
                                      Language language);

// "1E 95 14": the bytes as the data sheets write them.
std::string signatureHex(const std::array<uint8_t, 3>& bytes);

// The whole check as one command: opens the link, identifies the box, reads
// the signature, lets the target run again and closes the link. Shows
// nothing; `boxAnswered` false means the identification failed (the caller
// shows the main window's "no connection" message).
struct SignatureCheck {
    bool boxAnswered = false;
    TargetSignature signature;
};
SignatureCheck checkTargetSignature(OpContext& ctx, BoxIdentity& identity);

}  // namespace zembo::ops
