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

}  // namespace zembo::ui
