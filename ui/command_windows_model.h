#pragma once

// The rules of the command windows that do not need a toolkit: which
// controls a run leaves usable and what the target line of the programming
// window says.

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "operations/signature.h"

namespace zembo::ui {

// Every command window refuses to close and disables whatever would start
// a second conversation with the box while its run is active; only the
// cancel control stays usable, and only while the run offers it.
struct RunControls {
    bool start = true;           // the start button
    bool others = true;          // further command buttons and the check boxes
    bool close = true;           // the close button, and closing at all
    bool cancelEnabled = false;  // the cancel button
};
RunControls runControls(bool running, bool cancelOffered);

// What the programming window shows beside the job's processor before a
// run: the processor the target's signature names.
struct TargetLine {
    std::string text;
    bool red = false;  // the target is a different processor than the job's
};
TargetLine targetLine(const ops::TargetSignature& signature, int32_t processor, Language language);
// The line before the signature is read: the window reads it as a run
// starts, since reading holds the target in reset.
TargetLine targetNotReadLine(Language language);
// The heading of that line.
std::string targetCaption(Language language);

}  // namespace zembo::ui
