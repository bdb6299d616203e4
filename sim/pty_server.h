#pragma once

#include <string>

#include "sim/box_model.h"

namespace zembo::sim {

struct PtyOptions {
    std::string linkPath;  // symlink to the device, empty for none
    bool verbose = false;  // every byte both ways on standard error
    // Where to write, at exit, how many bytes crossed the line each way, as
    // {"from_host":N,"to_host":M}; empty for nowhere.
    std::string wireCountPath;
    // Where to write, at exit, how the exchanges spent their time, as
    // {"reply_late_us":L,"line_late_us":G,"host_turns":K,"host_turn_us":T};
    // empty for nowhere. L sums how much later than their time the replies
    // went out, G how long the line stood idle because the box looked late
    // for host bytes that were waiting (both the box's own wake-ups; G at
    // most, as a host byte written after the line freed counts too); T sums,
    // over the K times the host wrote again after a reply, the time from the
    // reply's write to the box's read of the host's next bytes (the
    // program's work and waits, plus the pseudo-terminal both ways).
    std::string timingPath;
};

// Creates a pseudo-terminal, prints its device path on standard output and
// serves the box on it until SIGINT or SIGTERM. Returns the exit code; on
// failure the reason is on standard error.
int servePty(BoxModel& model, const PtyOptions& options);

}  // namespace zembo::sim
