#pragma once

#include <cstdint>
#include <string>

#include "core/language.h"
#include "dmxnet/bridge.h"

namespace zembo::dmxnet {

// What the terminal and the window show of a running bridge, in the user's
// language.
struct BridgeStatusText {
    std::string source;    // "Source: 127.0.0.1:6454 (Art-Net, priority 100)"
    std::string universe;  // "Universe: Art-Net 0, sACN 1"
    std::string rates;     // "44 packets/s, 3 channels/s, line 1 %"
    std::string dropped;   // "0 bad packets dropped"

    // All of it on one line, for the terminal.
    std::string line() const;
};

BridgeStatusText bridgeStatus(DmxBridge& bridge, int64_t nowUs, Language language);

}  // namespace zembo::dmxnet
