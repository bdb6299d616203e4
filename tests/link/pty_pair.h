#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zembo::testing {

// A pseudo-terminal pair: the program's serial port opens the slave by its
// path, the test plays the box on the master. The slave is put in raw mode
// and one descriptor of it is kept open, so the line stays up while the
// port under test closes and reopens.
class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void write(const std::vector<uint8_t>& bytes) const;
    // Reads what arrives within timeoutMs, up to `max` bytes, in one read.
    std::vector<uint8_t> readSome(int timeoutMs, std::size_t max = 4096) const;
    // Reads exactly n bytes unless timeoutMs passes first.
    std::vector<uint8_t> readExactly(std::size_t n, int timeoutMs) const;
    // Waits until bytes written to the master are in the slave's input
    // queue, where the port under test reads them, timeoutMs at the most;
    // false when none came. Reads nothing.
    bool waitForSlaveInput(int timeoutMs) const;
    // Hangs up: the master goes away as an unplugged device would.
    void closeMaster();
    void closeSlave();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Plays the box on the master side of a pair, in a thread of its own: every
// byte that arrives is recorded and handed to `answer`, whose bytes go back
// at once.
class PtyPeer {
  public:
    using Answer = std::function<std::vector<uint8_t>(uint8_t)>;

    PtyPeer(const PtyPair& pty, Answer answer);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    std::vector<uint8_t> received() const;
    // Waits until `count` bytes have arrived, `limit` at the most; what has
    // arrived by then.
    std::vector<uint8_t> waitForReceived(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    void run();

    const PtyPair& pty_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<uint8_t> received_;
    std::thread thread_;
};

// A box that answers identification: 164 to 193, the four parameters to
// 194, and nothing else.
std::vector<uint8_t> programmerAnswer(uint8_t command);

}  // namespace zembo::testing
