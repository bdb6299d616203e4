/*
 * Starts zembo-sim as a child process with its standard output on a pipe, reads the device path
 * from the first line it prints, and later stops it with a signal and reaps it. On any failure the
 * constructor sets error_ and leaves devicePath_ empty, which is what started() tests. Both stop()
 * and the destructor act only while pid_ holds a child.
 */
#include "sim/testing/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace zembo::sim::testing {

namespace {

// After this long the constructor gives up, but the child keeps running until stop or the
// destructor.
constexpr int kStartTimeoutMs = 10000;

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& options, const std::string& executable,
                       const std::filesystem::path& errorFile) {
    // Creating and truncating the file here lets the child open it for appending without O_CREAT.
    if (!errorFile.empty() && !std::ofstream(errorFile)) {
        error_ = "cannot write " + errorFile.string();
        return;
    }
    int out[2];
    // O_CLOEXEC keeps both ends out of the executed program; dup2 onto standard output gives a
    // copy without the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> args{executable};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into args, so args must stay unchanged until execv.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // Only the child takes this branch. When execv fails, _exit(127) ends it without running the
    // parent's destructors or atexit handlers.
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (!errorFile.empty()) {
            const int fd = ::open(errorFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    // The first line on standard output is the device path.
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            error_ = "zembo-sim printed no device path in time";
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        // A timeout or an interrupted poll just goes round again to recheck the deadline.
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char c;
        // One byte at a time, so the read stops exactly at the first newline.
        const ssize_t n = ::read(out[0], &c, 1);
        if (n <= 0) {
            error_ = "zembo-sim ended before printing its device path";
            break;
        }
        // The newline itself is not part of the path.
        if (c == '\n') {
            devicePath_ = line;
            break;
        }
        line += c;
    }
    ::close(out[0]);
}

SimProcess::~SimProcess() {
    // Does nothing after an earlier stop, since stop resets pid_.
    stop(SIGTERM);
}

int SimProcess::stop(int signal) {
    // Also covers a failed fork, which leaves pid_ negative.
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared whatever waitpid returned, so a second stop returns -1.
    pid_ = -1;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // The same 128 + N convention a shell uses; SIGTERM (15) gives 143.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace zembo::sim::testing
