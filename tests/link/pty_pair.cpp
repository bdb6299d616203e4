/*
 * Opens a pseudo-terminal pair and gives the test byte-level access to its master side: writes
 * that loop until every byte is out, single timed reads, and an exact-count read built on those
 * with one shared deadline. PtyPeer runs its own thread that polls the master in 10 ms slices,
 * records each incoming byte under a mutex, wakes any waiter and writes back whatever the answer
 * function returns for that byte. The peer keeps only a reference to the pair, so the pair has to
 * outlive the peer.
 */
#include "tests/link/pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zembo::testing {

PtyPair::PtyPair() {
    // openpty fills this buffer with the slave's path, which is kept as slavePath_.
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slavePath_ = name;
    // cfmakeraw switches off echo, line buffering and character translation on the slave, so every
    // byte value crosses unchanged and is readable at once.
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
    closeMaster();
    closeSlave();
}

// -1 marks a closed descriptor, so each close runs at most once even when a test closes by hand
// before the destructor runs.
void PtyPair::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyPair::closeSlave() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

// Partial writes carry on from where they stopped; a failed or zero-byte write drops the rest
// without a report.
void PtyPair::write(const std::vector<uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// One poll, then at most one read of up to max bytes; a time-out, an error or a hang-up without
// POLLIN gives an empty vector.
std::vector<uint8_t> PtyPair::readSome(int timeoutMs, std::size_t max) const {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) {
        return {};
    }
    std::vector<uint8_t> buf(max);
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

// Polls the slave without reading it, so the bytes stay queued for the port under test.
bool PtyPair::waitForSlaveInput(int timeoutMs) const {
    pollfd p{slave_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

// The deadline is fixed once, so the whole call is bounded by timeoutMs across many reads; each
// read asks only for what is still missing, e.g. n = 3 with 2 bytes got asks for 1 more, so no
// more than n bytes are ever taken.
std::vector<uint8_t> PtyPair::readExactly(std::size_t n, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        const auto got = readSome(static_cast<int>(left), n - out.size());
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

// thread_ is the last member, so pty_, answer_, stop_ and the mutex all exist before run() starts
// on the new thread.
PtyPeer::PtyPeer(const PtyPair& pty, Answer answer)
    : pty_(pty), answer_(std::move(answer)), thread_([this] { run(); }) {}

// run() checks stop_ between 10 ms polls, so the join waits for at most one poll slice plus any
// answer in progress.
PtyPeer::~PtyPeer() {
    stop_ = true;
    thread_.join();
}

std::vector<uint8_t> PtyPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// The predicate guards against spurious wake-ups; on time-out the call returns what arrived, which
// may be fewer than count bytes.
std::vector<uint8_t> PtyPeer::waitForReceived(std::size_t count,
                                              std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return received_;
}

void PtyPeer::run() {
    while (!stop_) {
        const auto bytes = pty_.readSome(10);
        for (uint8_t b : bytes) {
            {
                // The lock covers only the push, so waiters can wake and the reply is written
                // without holding the mutex.
                std::lock_guard lock(mutex_);
                received_.push_back(b);
            }
            arrived_.notify_all();
            const auto reply = answer_(b);
            if (!reply.empty()) {
                pty_.write(reply);
            }
        }
    }
}

// Commands other than 193 and 194 get no reply.
std::vector<uint8_t> programmerAnswer(uint8_t command) {
    switch (command) {
        case 193:
            return {164};
        case 194:
            return {30, 5, 38, 4};
        default:
            return {};
    }
}

}  // namespace zembo::testing
