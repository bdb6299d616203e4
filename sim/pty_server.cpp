#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_time.h"

namespace zembo::sim {

namespace {

volatile sig_atomic_t gStop = 0;

void onStopSignal(int) {
    gStop = 1;
}

// A client that stops reading must not make the box's memory grow without end.
constexpr std::size_t kMaxUnsent = 65536;

// How long before a paced line frees the box looks for more host bytes;
// it covers the lateness of a timed wake-up.
constexpr Micros kListenAhead = 40;

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Makes `link` point at `target`, replacing an older link but never a file
// that is not a link.
bool makeLink(const std::string& target, const std::string& link, std::string* error) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = link + " exists and is not a symbolic link";
        return false;
    }
    const std::string temp = link + ".new";
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        *error = systemError("cannot create " + temp);
        return false;
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        *error = systemError("cannot create " + link);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void removeLinkIfOurs(const std::string& target, const std::string& link) {
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec) &&
        std::filesystem::read_symlink(link, ec).string() == target) {
        ::unlink(link.c_str());
    }
}

void logBytes(const char* direction, const uint8_t* bytes, std::size_t n) {
    std::string line = direction;
    for (std::size_t i = 0; i < n; ++i) {
        line += ' ' + std::to_string(bytes[i]);
    }
    std::cerr << line << '\n';
}

struct Pty {
    int master = -1;
    int keeper = -1;
    std::string device;
};

bool openPty(Pty* pty) {
    pty->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->master < 0 || ::grantpt(pty->master) != 0 || ::unlockpt(pty->master) != 0) {
        std::cerr << "zembo-sim: " << systemError("cannot create a pseudo-terminal") << '\n';
        return false;
    }
    const char* name = ::ptsname(pty->master);
    if (name == nullptr) {
        std::cerr << "zembo-sim: " << systemError("cannot name the pseudo-terminal") << '\n';
        return false;
    }
    pty->device = name;
    // Our own handle on the device keeps the line up while no client has it
    // open, so a client may close and reopen it as often as it likes.
    pty->keeper = ::open(pty->device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->keeper < 0) {
        std::cerr << "zembo-sim: " << systemError("cannot open " + pty->device) << '\n';
        return false;
    }
    termios tio{};
    if (::tcgetattr(pty->keeper, &tio) == 0) {
        // Raw bytes from the start: no echo, no line editing, no CR/LF games.
        ::cfmakeraw(&tio);
        ::tcsetattr(pty->keeper, TCSANOW, &tio);
    }
    ::fcntl(pty->master, F_SETFL, ::fcntl(pty->master, F_GETFL) | O_NONBLOCK);
    return true;
}

// SIGINT and SIGTERM are held back except while the loop waits, so a stop
// never lands in the middle of an exchange. Returns the mask to wait with.
sigset_t catchStopSignals() {
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return waitMask;
}

// What crossed the line and how the exchanges spent their time (see
// PtyOptions for the meaning of each).
struct LineStats {
    uint64_t fromHost = 0;
    uint64_t toHost = 0;
    Micros replyLate = 0;
    Micros lineLate = 0;
    Micros hostTurn = 0;
    uint64_t hostTurns = 0;
};

// Passes bytes between the pseudo-terminal and the box at the box's times.
class PtyLoop {
  public:
    PtyLoop(BoxModel& model, const PtyOptions& options, int master, const sigset_t& waitMask)
        : model_(model), options_(options), master_(master), waitMask_(waitMask) {}

    // Serves until a stop signal or a failing wait.
    void run() {
        while (!gStop) {
            sendReplies();
            if (!waitAndListen()) {
                break;
            }
        }
    }

    // What the host sent last may still be unread, as the box does not look
    // while its line is busy; the box's state and the count include it.
    void drainHost() {
        while (takeHostBytes()) {
        }
    }

    const LineStats& stats() const { return stats_; }

  private:
    // Reads what the host has written so far into the box; false when there
    // was nothing.
    bool takeHostBytes() {
        const ssize_t n = ::read(master_, buffer_.data(), buffer_.size());
        if (n <= 0) {
            return false;
        }
        stats_.fromHost += static_cast<uint64_t>(n);
        if (lastReplyWrite_ >= 0) {
            stats_.hostTurn += clock_.now() - lastReplyWrite_;
            ++stats_.hostTurns;
            lastReplyWrite_ = -1;
        }
        if (options_.verbose) {
            logBytes(">", buffer_.data(), static_cast<std::size_t>(n));
        }
        model_.hostWrite(std::span<const uint8_t>(buffer_.data(), static_cast<std::size_t>(n)),
                         clock_.now());
        // Whatever the host sends from now on reaches the box after these
        // bytes, so the box may work them off at once; their replies keep
        // their own times. Otherwise it would have to wake for every byte's
        // arrival to see whether it answers.
        model_.runUntil(model_.hostLineFreeAt());
        return true;
    }

    // Takes the replies that are due and writes as many as the client reads.
    void sendReplies() {
        const std::optional<Micros> due = model_.nextReplyTime();
        const Micros readAt = clock_.now();
        const auto replies = model_.hostRead(readAt);
        if (!replies.empty()) {
            stats_.replyLate += readAt - std::min(readAt, due.value_or(readAt));
        }
        if (options_.verbose && !replies.empty()) {
            logBytes("<", replies.data(), replies.size());
        }
        unsent_.insert(unsent_.end(), replies.begin(), replies.end());
        while (unsent_.size() > kMaxUnsent) {
            unsent_.pop_front();
        }
        while (!unsent_.empty()) {
            const std::size_t n = std::min(unsent_.size(), buffer_.size());
            std::copy(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(n),
                      buffer_.begin());
            const ssize_t written = ::write(master_, buffer_.data(), n);
            if (written <= 0) {
                break;  // the client is not reading; try again when it does
            }
            unsent_.erase(unsent_.begin(), unsent_.begin() + written);
            stats_.toHost += static_cast<uint64_t>(written);
            lastReplyWrite_ = clock_.now();
        }
    }

    // Waits for host bytes, the next reply's time or room to write, and takes
    // in what the host sent. False when the wait itself failed.
    bool waitAndListen() {
        // While the line is still busy with what the host sent, bytes read
        // now or just before it frees get the same time stamps, so there is
        // no need to wake for each byte the host writes; the box wakes
        // shortly before the line frees instead.
        const Micros now = clock_.now();
        const Micros listenFrom = model_.hostLineFreeAt() - kListenAhead;
        const bool listen = now >= listenFrom;
        std::optional<Micros> wakeAt = model_.nextReplyTime();
        if (!listen) {
            wakeAt = wakeAt ? std::min(*wakeAt, listenFrom) : listenFrom;
        }
        pollfd pfd{master_, static_cast<short>(listen ? POLLIN : 0), 0};
        if (!unsent_.empty()) {
            pfd.events |= POLLOUT;
        }
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (wakeAt) {
            const Micros wait = std::max<Micros>(0, *wakeAt - now);
            timeout.tv_sec = static_cast<time_t>(wait / 1'000'000);
            timeout.tv_nsec = static_cast<long>((wait % 1'000'000) * 1000);
            timeoutPtr = &timeout;
        } else if (!unsent_.empty()) {
            timeout.tv_nsec = 10'000'000;
            timeoutPtr = &timeout;
        }
        const int ready = ::ppoll(&pfd, 1, timeoutPtr, &waitMask_);
        if (ready < 0) {
            if (errno == EINTR) {
                return true;
            }
            std::cerr << "zembo-sim: " << systemError("poll") << '\n';
            return false;
        }
        if (ready == 0) {
            if (!listen) {
                // The look before the line frees. Bytes waiting now had
                // followed on the line at once had the box looked in time;
                // a late look leaves the line idle (counted as the box's,
                // though a host that wrote after the line freed adds to it).
                const Micros freeAt = model_.hostLineFreeAt();
                const Micros lookAt = clock_.now();
                if (takeHostBytes()) {
                    stats_.lineLate += std::max<Micros>(0, lookAt - freeAt);
                }
            }
            return true;
        }
        if ((pfd.revents & POLLIN) && takeHostBytes()) {
            return true;
        }
        if (pfd.revents & (POLLHUP | POLLERR)) {
            // Cannot normally happen while we hold the device open ourselves;
            // do not spin if it does.
            ::usleep(10'000);
        }
        return true;
    }

    BoxModel& model_;
    const PtyOptions& options_;
    const int master_;
    const sigset_t waitMask_;
    SteadyClock clock_;
    LineStats stats_;
    std::deque<uint8_t> unsent_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4096);
    Micros lastReplyWrite_ = -1;  // none since the host last wrote
};

void writeReports(const PtyOptions& options, const LineStats& stats) {
    if (!options.wireCountPath.empty()) {
        std::ofstream(options.wireCountPath)
            << "{\"from_host\":" << stats.fromHost << ",\"to_host\":" << stats.toHost << "}\n";
    }
    if (!options.timingPath.empty()) {
        std::ofstream(options.timingPath)
            << "{\"reply_late_us\":" << stats.replyLate << ",\"line_late_us\":" << stats.lineLate
            << ",\"host_turns\":" << stats.hostTurns << ",\"host_turn_us\":" << stats.hostTurn
            << "}\n";
    }
}

}  // namespace

int servePty(BoxModel& model, const PtyOptions& options) {
    Pty pty;
    if (!openPty(&pty)) {
        return 1;
    }
    if (!options.linkPath.empty()) {
        std::string error;
        if (!makeLink(pty.device, options.linkPath, &error)) {
            std::cerr << "zembo-sim: " << error << '\n';
            return 1;
        }
    }
    const sigset_t waitMask = catchStopSignals();

    std::cout << pty.device << std::endl;

    // A reply is due a fraction of a millisecond after the command's last
    // byte; the kernel's default slack of 50 us on every timed wait would
    // add up to a noticeable share of a paced line's time.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    PtyLoop loop(model, options, pty.master, waitMask);
    loop.run();
    loop.drainHost();

    writeReports(options, loop.stats());
    if (!options.linkPath.empty()) {
        removeLinkIfOurs(pty.device, options.linkPath);
    }
    ::close(pty.keeper);
    ::close(pty.master);
    return 0;
}

}  // namespace zembo::sim
