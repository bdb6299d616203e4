#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "sim/box_config.h"
#include "sim/box_model.h"
#include "sim/sim_time.h"

namespace zembo::sim {

// One byte seen on the virtual line, for tests that compare what went over
// the link byte for byte.
struct WireByte {
    enum class Direction { ToBox, FromBox };
    Direction direction;
    uint8_t byte;
    Micros at;
    bool operator==(const WireByte&) const = default;
};

// A serial port wired straight to a BoxModel, so the program's link and
// protocol can talk to the virtual box without a pseudo-terminal.
//
// With a SteadyClock the box runs in real time (receives and purges really
// wait, the link's own sleeps let the box's time pass). With a ManualClock
// nothing really waits: a receive moves the clock to the moment the reply
// arrives, or to its time-out, and a purge to the moment the last byte sent
// reaches the box; code that sleeps between exchanges has to move the clock
// itself.
class InProcessPort final : public SerialPort {
  public:
    InProcessPort(BoxModel& model, Clock& clock);

    // Only this name connects; by default every name does.
    void acceptOnly(std::string portName) { acceptedName_ = std::move(portName); }

    void close() override;
    bool connect(const std::string& portName) override;
    void configure(int32_t baud) override;
    void sendByte(uint8_t b) override;
    void sendBytes(std::span<const uint8_t> bytes) override;
    int32_t receiveByte(int timeoutMs) override;
    void purge() override;

    bool isOpen() const { return open_; }
    const std::string& portName() const { return portName_; }
    int32_t configuredBaud() const { return baud_; }

    // Everything sent and received while the port was open, in order.
    const std::vector<WireByte>& wire() const { return wire_; }
    std::vector<uint8_t> sentBytes() const;
    std::vector<uint8_t> receivedBytes() const;
    void clearWire() { wire_.clear(); }

  private:
    BoxModel& model_;
    Clock& clock_;
    bool open_ = false;
    std::string portName_;
    std::optional<std::string> acceptedName_;
    int32_t baud_ = 0;
    std::vector<WireByte> wire_;
};

enum class TimeKind { Real, Virtual };

// A virtual box behind a serial port, ready for a link to open it:
//   InProcessBox box;            // the default box: ATmega328 target, 16 slots
//   Link link(box.port);  link.open(1, 115200); ...
struct InProcessBox {
    explicit InProcessBox(const BoxConfig& config = {}, TimeKind time = TimeKind::Real);

    std::unique_ptr<Clock> clock;
    BoxModel model;
    InProcessPort port;

    // The virtual clock, when the box was made with one.
    ManualClock* manualClock() { return dynamic_cast<ManualClock*>(clock.get()); }
};

}  // namespace zembo::sim
