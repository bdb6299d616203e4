#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "link/serial_port_loader.h"
#include "ui/program_serial_port.h"

namespace zembo::ui {

namespace {

// Stands in when the system's port cannot be had: every open fails with the
// loader's reason, which the program shows as it shows any port that does
// not open, and the USB chip stays usable.
class UnavailableSerialPort : public DeviceSerialPort {
  public:
    explicit UnavailableSerialPort(std::string reason) : reason_(std::move(reason)) {}

    void close() override {}
    bool connect(const std::string& portName) override {
        device_ = portName;
        return false;
    }
    void configure(int32_t /*baud*/) override {}
    void sendByte(uint8_t /*b*/) override {}
    void sendBytes(std::span<const uint8_t> /*bytes*/) override {}
    int32_t receiveByte(int /*timeoutMs*/) override { return -1; }
    void purge() override {}

    bool isOpen() const override { return false; }
    const std::string& device() const override { return device_; }
    const std::string& lastError() const override { return reason_; }

  private:
    std::string reason_;
    std::string device_;
};

}  // namespace

std::unique_ptr<DeviceSerialPort> makeProgramSerialPort(DeviceSerialPort::Resolver resolve) {
    LoadedSerialPort loaded = loadSerialPort(std::move(resolve));
    if (loaded.port) {
        return std::move(loaded.port);
    }
    return std::make_unique<UnavailableSerialPort>(std::move(loaded.error));
}

}  // namespace zembo::ui
