/*
 * Lets tests block until another process writes a file, ends, or leaves a process group empty.
 * Each wait polls a kernel descriptor (an inotify watch or a pidfd) until it turns readable or one
 * steady-clock deadline passes. Descriptor owns each handle so it is closed on every return.
 * msLeft turns the deadline into each poll's timeout, so a wait made of several polls still keeps
 * its limit.
 */
#include "tests/support/wait_for.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/read_file.h"

namespace zembo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Leaves the source at -1 so only the moved-to object closes the descriptor; watchWrites and
    // openPidfd return through this.
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Milliseconds until `end`, never negative: once the deadline has passed, poll gets 0 and only
// reports what is already pending.
int msLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits for the descriptor to become readable by `end`.
bool readableBy(int fd, Clock::time_point end) {
    pollfd p{fd, POLLIN, 0};
    // Readable means an inotify event is queued or, for a pidfd, that the process has ended; a
    // timeout or poll error gives false.
    return ::poll(&p, 1, msLeft(end)) > 0 && (p.revents & POLLIN);
}

Descriptor watchWrites(const std::filesystem::path& path) {
    Descriptor fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (fd.get() >= 0) {
        ::inotify_add_watch(fd.get(), path.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    }
    return fd;
}

// The watch is non-blocking, so read fails as soon as the queue is empty; emptying it makes the
// next poll wait for a fresh write.
void drain(int fd) {
    char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
}

// Counts overlapping matches, since the search resumes one past each hit: "aa" in "aaa" counts 2.
int occurrences(const std::string& haystack, const std::string& text) {
    int n = 0;
    for (std::size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + 1)) {
        ++n;
    }
    return n;
}

Descriptor openPidfd(pid_t pid) {
    return Descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// The processes whose group is `group`, as /proc shows them now.
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // A process that ended meanwhile makes getpgid return -1, so it is left out.
        if (::getpgid(pid) == group) {
            members.push_back(pid);
        }
    }
    return members;
}

}  // namespace

bool waitForFileText(const std::filesystem::path& path, const std::string& text,
                     std::chrono::milliseconds limit, int times) {
    const auto end = Clock::now() + limit;
    const Descriptor watch = watchWrites(path);
    // Looked at after the watch is set, so that no write goes unnoticed.
    while (occurrences(readFile(path), text) < times) {
        // Without a working watch, or once the deadline passes, the file is read one last time so
        // a write just before the end still counts.
        if (watch.get() < 0 || !readableBy(watch.get(), end)) {
            return occurrences(readFile(path), text) >= times;
        }
        drain(watch.get());
    }
    return true;
}

bool waitForFileChange(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const Descriptor watch = watchWrites(path);
    return watch.get() >= 0 && readableBy(watch.get(), Clock::now() + limit);
}

std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    // A child that has already ended is reaped at once, without opening a pidfd.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        return status;
    }
    const Descriptor ended = openPidfd(pid);
    if (ended.get() < 0 || !readableBy(ended.get(), Clock::now() + limit)) {
        return std::nullopt;
    }
    // The pidfd showed it ended, so this blocking waitpid only collects the status.
    if (::waitpid(pid, &status, 0) != pid) {
        return std::nullopt;
    }
    return status;
}

bool waitForGroupExit(pid_t group, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    // All members share one deadline; a process that joins the group after this list is taken is
    // not waited on, but it makes the final check fail.
    for (const pid_t pid : groupMembers(group)) {
        const Descriptor ended = openPidfd(pid);
        // A member that is gone already has no pidfd.
        if (ended.get() >= 0 && !readableBy(ended.get(), end)) {
            return false;
        }
    }
    // Signal 0 sends nothing; the call fails when no process of the group is left, which gives
    // true.
    return ::kill(-group, 0) != 0;
}

}  // namespace zembo::testing
