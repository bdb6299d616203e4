#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace zembo::sim {

// The virtual box counts time in microseconds from an arbitrary start. Every
// byte that goes in or comes out carries such a time stamp, so the same model
// runs against the wall clock (the pseudo-terminal) and against a clock that
// a test moves by hand.
using Micros = int64_t;

inline constexpr Micros kMicrosPerMs = 1000;

constexpr Micros millis(int64_t ms) {
    return ms * kMicrosPerMs;
}

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Micros now() const = 0;
    // Returns at once when t has already passed.
    virtual void sleepUntil(Micros t) = 0;
};

// Wall-clock time since the clock was made.
class SteadyClock final : public Clock {
  public:
    Micros now() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }
    void sleepUntil(Micros t) override {
        const Micros wait = t - now();
        if (wait > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Time that passes only when someone waits for it, so a test that waits five
// virtual seconds for a DMX frame costs no real time.
class ManualClock final : public Clock {
  public:
    Micros now() const override { return now_; }
    void sleepUntil(Micros t) override {
        if (t > now_) {
            now_ = t;
        }
    }
    void advance(Micros d) {
        if (d > 0) {
            now_ += d;
        }
    }

  private:
    Micros now_ = 0;
};

}  // namespace zembo::sim
