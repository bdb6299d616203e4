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

}  // namespace

int servePty(BoxModel& model, const PtyOptions& options) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::cerr << "zembo-sim: " << systemError("cannot create a pseudo-terminal") << '\n';
        return 1;
    }
    const char* name = ::ptsname(master);
    if (name == nullptr) {
        std::cerr << "zembo-sim: " << systemError("cannot name the pseudo-terminal") << '\n';
        return 1;
    }
    const std::string device = name;
    // Our own handle on the device keeps the line up while no client has it
    // open, so a client may close and reopen it as often as it likes.
    const int keeper = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper < 0) {
        std::cerr << "zembo-sim: " << systemError("cannot open " + device) << '\n';
        return 1;
    }
    termios tio{};
    if (::tcgetattr(keeper, &tio) == 0) {
        // Raw bytes from the start: no echo, no line editing, no CR/LF games.
        ::cfmakeraw(&tio);
        ::tcsetattr(keeper, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    if (!options.linkPath.empty()) {
        std::string error;
        if (!makeLink(device, options.linkPath, &error)) {
            std::cerr << "zembo-sim: " << error << '\n';
            return 1;
        }
    }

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

    std::cout << device << std::endl;

    // A reply is due a fraction of a millisecond after the command's last
    // byte; the kernel's default slack of 50 us on every timed wait would
    // add up to a noticeable share of a paced line's time.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    SteadyClock clock;
    uint64_t fromHost = 0;
    uint64_t toHost = 0;
    std::deque<uint8_t> unsent;
    std::vector<uint8_t> buffer(4096);
    Micros replyLate = 0;
    Micros lineLate = 0;
    Micros hostTurn = 0;
    uint64_t hostTurns = 0;
    Micros lastReplyWrite = -1;  // none since the host last wrote
    // Reads what the host has written so far into the box; false when there
    // was nothing.
    auto takeHostBytes = [&] {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n <= 0) {
            return false;
        }
        fromHost += static_cast<uint64_t>(n);
        if (lastReplyWrite >= 0) {
            hostTurn += clock.now() - lastReplyWrite;
            ++hostTurns;
            lastReplyWrite = -1;
        }
        if (options.verbose) {
            logBytes(">", buffer.data(), static_cast<std::size_t>(n));
        }
        model.hostWrite(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n)),
                        clock.now());
        // Whatever the host sends from now on reaches the box after these
        // bytes, so the box may work them off at once; their replies keep
        // their own times. Otherwise it would have to wake for every byte's
        // arrival to see whether it answers.
        model.runUntil(model.hostLineFreeAt());
        return true;
    };
    while (!gStop) {
        const std::optional<Micros> due = model.nextReplyTime();
        const Micros readAt = clock.now();
        const auto replies = model.hostRead(readAt);
        if (!replies.empty()) {
            replyLate += readAt - std::min(readAt, due.value_or(readAt));
        }
        if (options.verbose && !replies.empty()) {
            logBytes("<", replies.data(), replies.size());
        }
        unsent.insert(unsent.end(), replies.begin(), replies.end());
        while (unsent.size() > kMaxUnsent) {
            unsent.pop_front();
        }
        while (!unsent.empty()) {
            const std::size_t n = std::min(unsent.size(), buffer.size());
            std::copy(unsent.begin(), unsent.begin() + static_cast<std::ptrdiff_t>(n),
                      buffer.begin());
            const ssize_t written = ::write(master, buffer.data(), n);
            if (written <= 0) {
                break;  // the client is not reading; try again when it does
            }
            unsent.erase(unsent.begin(), unsent.begin() + written);
            toHost += static_cast<uint64_t>(written);
            lastReplyWrite = clock.now();
        }

        // While the line is still busy with what the host sent, bytes read
        // now or just before it frees get the same time stamps, so there is
        // no need to wake for each byte the host writes; the box wakes
        // shortly before the line frees instead.
        const Micros now = clock.now();
        const Micros listenFrom = model.hostLineFreeAt() - kListenAhead;
        const bool listen = now >= listenFrom;
        std::optional<Micros> wakeAt = model.nextReplyTime();
        if (!listen) {
            wakeAt = wakeAt ? std::min(*wakeAt, listenFrom) : listenFrom;
        }
        pollfd pfd{master, static_cast<short>(listen ? POLLIN : 0), 0};
        if (!unsent.empty()) {
            pfd.events |= POLLOUT;
        }
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (wakeAt) {
            const Micros wait = std::max<Micros>(0, *wakeAt - now);
            timeout.tv_sec = static_cast<time_t>(wait / 1'000'000);
            timeout.tv_nsec = static_cast<long>((wait % 1'000'000) * 1000);
            timeoutPtr = &timeout;
        } else if (!unsent.empty()) {
            timeout.tv_nsec = 10'000'000;
            timeoutPtr = &timeout;
        }
        const int ready = ::ppoll(&pfd, 1, timeoutPtr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::cerr << "zembo-sim: " << systemError("poll") << '\n';
            break;
        }
        if (ready == 0) {
            if (!listen) {
                // The look before the line frees. Bytes waiting now had
                // followed on the line at once had the box looked in time;
                // a late look leaves the line idle (counted as the box's,
                // though a host that wrote after the line freed adds to it).
                const Micros freeAt = model.hostLineFreeAt();
                const Micros lookAt = clock.now();
                if (takeHostBytes()) {
                    lineLate += std::max<Micros>(0, lookAt - freeAt);
                }
            }
            continue;
        }
        if ((pfd.revents & POLLIN) && takeHostBytes()) {
            continue;
        }
        if (pfd.revents & (POLLHUP | POLLERR)) {
            // Cannot normally happen while we hold the device open ourselves;
            // do not spin if it does.
            ::usleep(10'000);
        }
    }

    // What the host sent last may still be unread, as the box does not look
    // while its line is busy; the box's state and the count include it.
    while (takeHostBytes()) {
    }

    if (!options.wireCountPath.empty()) {
        std::ofstream(options.wireCountPath)
            << "{\"from_host\":" << fromHost << ",\"to_host\":" << toHost << "}\n";
    }
    if (!options.timingPath.empty()) {
        std::ofstream(options.timingPath)
            << "{\"reply_late_us\":" << replyLate << ",\"line_late_us\":" << lineLate
            << ",\"host_turns\":" << hostTurns << ",\"host_turn_us\":" << hostTurn << "}\n";
    }
    if (!options.linkPath.empty()) {
        removeLinkIfOurs(device, options.linkPath);
    }
    ::close(keeper);
    ::close(master);
    return 0;
}

}  // namespace zembo::sim
