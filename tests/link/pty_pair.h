#pragma once

#include <cstdint>
#include <string>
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
    // Hangs up: the master goes away as an unplugged device would.
    void closeMaster();
    void closeSlave();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace zembo::testing
