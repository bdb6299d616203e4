#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/processors.h"

namespace zembo::sim {

// Faults the virtual box can be told to show, to exercise the program's
// error paths. Counts start at 1.
enum class FaultKind {
    Silent,        // never sends a byte
    DropReply,     // the whole answer to the Nth answered command is lost
    BadChecksum,   // the Nth checksum reply (245, 231, 214) arrives wrong
    SilentAfter,   // sends nothing more once N reply bytes have gone out
    GarbleTunnel,  // one byte of the Nth data word passing the DMX tunnel is garbled
    UnitSilent,    // with swapped targets: unit N stops answering once it is first written to
};

struct Fault {
    FaultKind kind = FaultKind::Silent;
    int64_t n = 0;
    bool operator==(const Fault&) const = default;
};

// "silent", "drop-reply:N", "bad-checksum:N", "silent-after:N",
// "garble-tunnel:N", "unit-silent:N". Sets *error and returns nothing on a bad text.
std::optional<Fault> parseFault(std::string_view text, std::string* error);
std::string faultText(const Fault& fault);

struct BoxConfig {
    // Target processor behind the box's programming connector.
    int32_t processor = kATmega328;
    bool targetPresent = true;
    bool targetLocked = false;

    int firmwareVersion = 30;
    int bootloaderVersion = 12;
    int flashMbyte = 2;  // 2 or 8
    // What the box answers as its slot count; it divides its data flash into
    // 4 sectors when this is 4 and into 16 otherwise.
    int slots = 16;
    bool startInBootloader = false;
    bool oldProgrammer = false;  // answers 162 to the identification

    int fixtures = 0;
    int fixtureType = 0;
    int32_t fixtureProcessor = kATmega328;

    // Plays the operator at a production line: each time a target that has
    // been written to is released from reset, it is taken away, nothing
    // answers for swapGapMs, and then a fresh erased target of the same
    // processor sits on the connector.
    bool swapTargets = false;
    int64_t swapGapMs = 1000;

    // Times of real parts (page writes, erases, DMX frames) instead of none.
    bool realistic = false;
    // Paces every byte both ways at this rate, 10 bits a byte; 0 = unpaced.
    int32_t baud = 0;

    std::vector<Fault> faults;
};

// Empty when the configuration describes a box the model can run; otherwise
// the reason, as a sentence for the user.
std::string validateConfig(const BoxConfig& config);

// Processors that can sit on the programming connector or in a fixture: the
// AVR codes of the catalogue.
bool isAvrProcessor(int32_t code);

}  // namespace zembo::sim
