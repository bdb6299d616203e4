#pragma once

#include "core/record_files.h"
#include "core/settings.h"
#include "link/link.h"
#include "operations/user_port.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

// What every box command works with: the protocol (and through it the one
// link), the record files (history, log, processor-file table), the person
// in front of it and the settings (the port and baud every command opens
// the link on, and the language, read at each use so that a change in the
// window reaches the next command). What a command works on (the job, the
// box's identity, the slot list) it takes as parameters of its own.
struct OpContext {
    BoxProtocol& box;
    RecordFiles& files;
    UserPort& ui;
    const Settings& settings;

    Link& link() const { return box.link(); }
    Language language() const { return settings.language; }
};

}  // namespace zembo::ops
