#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zembo::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` and collects both outputs. A program that
// cannot be started, or that runs longer than `limit` and is killed, gives
// exit code -1.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace zembo::testing
