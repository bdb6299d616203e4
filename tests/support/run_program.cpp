/*
 * Runs a program with the given arguments and collects its standard output and standard error
 * through two pipes, within a time limit. The child is started with posix_spawn, and both pipes
 * are polled until each reaches end of file or the deadline passes. After each read from stderr,
 * an optional watch gets the pid and the error text so far. A child still writing at the deadline
 * is killed; the exit code is the child's own only when it closed both pipes and exited normally,
 * and otherwise -1.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// environ hands the test's own environment, PATH included, to the child.
extern char** environ;

namespace zembo::testing {

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::seconds limit, const ErrWatch& watch) {
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps every pipe end out of the child except where dup2 puts the write ends on
    // descriptors 1 and 2, which stay open across the spawn.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return {};
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // posix_spawn wants mutable char pointers, so argv points into the strings of `all`, which
    // must not change while argv is in use; argv[0] is the program path.
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent then closes its copies of the write ends; without that, read would never see end
    // of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ProgramRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // If the spawn failed there is nothing to read, so the loop is skipped and the run comes back
    // without waiting.
    int open = rc == 0 ? 2 : 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms timeout lets the deadline be rechecked even when the child writes nothing;
        // timeouts and poll errors just loop again.
        if (::poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP also leads to a read, which returns 0 on a closed pipe and closes it; poll
            // ignores a descriptor set to -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
                // The watch sees all of stderr so far and the child's pid, so it can act on the
                // child while it runs.
                if (i == 1 && watch) {
                    watch(pid, run.err);
                }
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) {
            ::close(f.fd);
        }
    }
    if (rc != 0) {
        return run;
    }
    // The kill comes before waitpid so that a hung child cannot block the wait.
    if (open > 0) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An open pipe at this point means the deadline passed, so the result is -1 even when the
    // killed child's status reads as an exit.
    run.exitCode = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace zembo::testing
