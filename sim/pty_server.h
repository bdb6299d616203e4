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
};

// Creates a pseudo-terminal, prints its device path on standard output and
// serves the box on it until SIGINT or SIGTERM. Returns the exit code; on
// failure the reason is on standard error.
int servePty(BoxModel& model, const PtyOptions& options);

}  // namespace zembo::sim
