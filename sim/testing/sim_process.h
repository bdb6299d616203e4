#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zembo::sim::testing {

// zembo-sim started as a child process. The constructor returns once the
// program has printed the path of its pseudo-terminal (or has failed to).
// The destructor stops it with SIGTERM and waits for it. With an error file,
// what it writes to standard error (with --verbose: every byte both ways)
// goes there; the file is made before the program starts.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& options = {},
                        const std::string& executable = ZEMBO_SIM_EXECUTABLE,
                        const std::filesystem::path& errorFile = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return !devicePath_.empty(); }
    // Why it did not start, when it did not.
    const std::string& error() const { return error_; }
    const std::string& devicePath() const { return devicePath_; }
    pid_t pid() const { return pid_; }

    // Sends the signal and waits; returns the exit code, or 128 + the signal
    // number when the program was killed by one, or -1 when it was not running.
    int stop(int signal);

  private:
    pid_t pid_ = -1;
    std::string devicePath_;
    std::string error_;
};

}  // namespace zembo::sim::testing
