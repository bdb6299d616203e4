#pragma once

#include <string>

#include "sim/box_model.h"

namespace zembo::sim {

struct PtyOptions {
    std::string linkPath;  // symlink to the device, empty for none
    bool verbose = false;  // every byte both ways on standard error
};

// Creates a pseudo-terminal, prints its device path on standard output and
// serves the box on it until SIGINT or SIGTERM. Returns the exit code; on
// failure the reason is on standard error.
int servePty(BoxModel& model, const PtyOptions& options);

}  // namespace zembo::sim
