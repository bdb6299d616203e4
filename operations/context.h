#pragma once

#include "core/record_files.h"
#include "core/state.h"
#include "link/link.h"
#include "operations/user_port.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

// What every box command works with: the protocol (and through it the one
// link), the record files (history, log, processor-file table), the person
// in front of it and the working state the command reads and changes.
struct OpContext {
    BoxProtocol& box;
    RecordFiles& files;
    UserPort& ui;
    State& working;

    Link& link() const { return box.link(); }
    State& state() const { return working; }
    Language language() const { return working.settings.language; }
};

}  // namespace zembo::ops
