#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zembo {

// Which device each of the port names "COM1" … "COM10" opens. On Windows a
// port name is the device itself. On Linux and macOS the names come from
// the text file kPortMapFileName beside the settings, one line per port:
//
//     # comment
//     COM1=/dev/ttyUSB0
//
// Lines that are empty, start with '#' or do not name COM1 … COM10 are
// ignored; a port the file does not name keeps its default. The file is
// written with the defaults when it does not exist yet, so a user finds
// something to edit. A device path ("/dev/…") passes through unchanged.
class PortMap {
  public:
    static constexpr const char* kPortMapFileName = "ComPorts.txt";
    static constexpr int kPortCount = 10;

    // The defaults alone; nothing is read or written.
    PortMap();
    // What a missing file gets.
    enum class Missing {
        // Written with the defaults, for the user to edit (a failure to
        // write is silent: the defaults still apply).
        Create,
        // Nothing: a run that changes nothing leaves no file behind.
        Leave,
    };
    // Reads `file`; where it does not exist, the defaults apply.
    explicit PortMap(const std::filesystem::path& file, Missing missing = Missing::Create);

    // The device for a port name: "COMn" (any letter case) through the
    // table, anything else unchanged.
    std::string deviceFor(const std::string& portName) const;
    // The device of port n (1…10).
    const std::string& device(int port) const;
    // Points port n at another device, for this run only.
    void setDevice(int port, std::string device);

    // The port number a name "COMn" stands for, if it is one of COM1…COM10.
    static std::optional<int> portNumber(const std::string& portName);
    static std::string defaultDevice(int port);
    // The text of a file holding the defaults.
    static std::string defaultFileText();

  private:
    std::array<std::string, kPortCount> devices_;
};

}  // namespace zembo
