#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zembo::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Called whenever the running program's standard error grew, with its
// process id and everything it wrote there so far; lets a test act on what
// the program shows (send it a signal, say).
using ErrWatch = std::function<void(pid_t pid, const std::string& errSoFar)>;

// Runs `program` with `args` and collects both outputs. A program that
// cannot be started, or that runs longer than `limit` and is killed, gives
// exit code -1.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::seconds limit = std::chrono::seconds(20),
                      const ErrWatch& watch = {});

}  // namespace zembo::testing
