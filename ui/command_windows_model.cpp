/*
 * Derives the state of a command window's controls from whether a run is active. It also derives
 * the text and colour of the programming window's target line from a read signature.
 */
#include "ui/command_windows_model.h"

#include "core/processors.h"
#include "core/texts.h"

namespace zembo::ui {

// Everything except cancel follows !running. Cancel needs both flags: running=true with
// cancelOffered=false leaves all four controls disabled.
RunControls runControls(bool running, bool cancelOffered) {
    RunControls c;
    c.start = !running;
    c.others = !running;
    c.close = !running;
    c.cancelEnabled = running && cancelOffered;
    return c;
}

TargetLine targetLine(const ops::TargetSignature& signature, int32_t processor, Language language) {
    TargetLine line;
    // Only a read signature goes on to name a processor. A missing box or reply shows "---", and a
    // box whose target does not answer shows the no-answer message.
    switch (signature.kind) {
        case ops::TargetSignature::Kind::NoBox:
        case ops::TargetSignature::Kind::NoReply:
            line.text = "---";
            return line;
        case ops::TargetSignature::Kind::NoTarget:
            line.text = say(language, Msg::TargetNoAnswer);
            return line;
        case ops::TargetSignature::Kind::Read:
            break;
    }
    if (signature.processor) {
        line.text = processorName(*signature.processor);
    } else {
        line.text =
            say(language, Msg::TargetUnknownSignature, {ops::signatureHex(signature.bytes)});
    }
    // The line turns red only on Mismatch, so an unknown signature shows its bytes in red only
    // when matchSignature returns Mismatch.
    line.red = ops::matchSignature(signature, processor) == ops::SignatureMatch::Mismatch;
    return line;
}

TargetLine targetNotReadLine(Language language) {
    return {say(language, Msg::TargetReadAtStart), false};
}

std::string targetCaption(Language language) {
    return say(language, Msg::TargetCaption);
}

}  // namespace zembo::ui
