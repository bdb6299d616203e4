#include "ui/command_windows_model.h"

#include "core/processors.h"

namespace zembo::ui {

RunControls runControls(bool running, bool cancelOffered) {
    RunControls c;
    c.start = !running;
    c.others = !running;
    c.close = !running;
    c.cancelEnabled = running && cancelOffered;
    return c;
}

TargetLine targetLine(const ops::TargetSignature& signature, int32_t PROZTYP, int32_t LANGUAGE) {
    const bool english = LANGUAGE == ENGLISH;
    TargetLine line;
    switch (signature.kind) {
        case ops::TargetSignature::Kind::NoBox:
        case ops::TargetSignature::Kind::NoReply:
            line.text = "---";
            return line;
        case ops::TargetSignature::Kind::NoTarget:
            line.text = english ? "no processor answers" : "kein Prozessor antwortet";
            return line;
        case ops::TargetSignature::Kind::Read:
            break;
    }
    if (signature.processor) {
        line.text = GETPROZNAME(*signature.processor);
    } else {
        line.text = (english ? "unknown signature " : "unbekannte Signatur ") +
                    ops::signatureHex(signature.bytes);
    }
    line.red = ops::matchSignature(signature, PROZTYP) == ops::SignatureMatch::Mismatch;
    return line;
}

std::string targetCaption(int32_t LANGUAGE) {
    return LANGUAGE == ENGLISH ? "Target" : "Ziel-Prozessor";
}

SlotRecords slotRecords(const State& state) {
    SlotRecords out;
    for (int i = 0; i < FLNMREC_COUNT; ++i) {
        out[static_cast<std::size_t>(i)] = state.FLNMRECARY[i];
    }
    return out;
}

std::optional<std::array<std::string, FLNMREC_COUNT>> reloadedSlotCaptions(
    const SlotRecords& before, const SlotRecords& after) {
    if (before == after) {
        return std::nullopt;
    }
    std::array<std::string, FLNMREC_COUNT> captions;
    for (std::size_t i = 0; i < after.size(); ++i) {
        // A list read only in part leaves the box's bare names in the
        // records read so far; those are no captions.
        const std::string head = "P.: " + std::to_string(i + 1) + " --> ";
        if (after[i].FN.rfind(head, 0) != 0) {
            return std::nullopt;
        }
        captions[i] = after[i].FN;
    }
    return captions;
}

}  // namespace zembo::ui
