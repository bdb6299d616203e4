#pragma once

#include "core/record_files.h"
#include "core/state.h"
#include "link/link.h"
#include "operations/user_port.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

// What every box command works with: the protocol (and through it the one
// link and the shared state), the record files (history, log, processor-file
// table) and the person in front of it.
struct OpContext {
    BoxProtocol& box;
    RecordFiles& files;
    UserPort& ui;

    Link& link() const { return box.link(); }
    State& state() const { return box.state(); }
};

}  // namespace zembo::ops
