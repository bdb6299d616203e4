// The box's RAM window, its DMX output and the DMX tunnel to the fixtures'
// bootloaders.

#include "sim/box_model.h"

namespace zembo::sim {

// The address is cut to 14 bits first, so 0x4100 reads as 0x0100; anything outside the four
// windows reads as 0.
uint8_t BoxModel::ramByte(uint32_t address) const {
    address &= kBoxRamBytes - 1;
    if (address >= kRamDmxFrame && address < kRamDmxFrame + kDmxChannels) {
        return dmx_.frame()[address - kRamDmxFrame];
    }
    if (address >= kRamFlashPage && address < kRamFlashPage + kDataFlashPageBytes) {
        return flashPage_[address - kRamFlashPage];
    }
    if (address >= kRamFlashBlock && address < kRamFlashBlock + kFlashBlockBytes) {
        return block_[address - kRamFlashBlock];
    }
    if (address >= kRamTunnelBuffer && address < kRamTunnelBuffer + kTunnelCapacity) {
        const std::size_t i = address - kRamTunnelBuffer;
        // Only bytes now in the tunnel buffer can be read; the rest of the window reads as 0.
        return i < dmx_.tunnelBuffer().size() ? dmx_.tunnelBuffer()[i] : 0;
    }
    return 0;
}

void BoxModel::tunnelByte(uint8_t b, Micros t) {
    if (!dmx_.tunnelMode()) {
        return;
    }
    // A byte below 0x80 right after a prefix counts as data; two data bytes make a word, so data
    // bytes 3 and 4 form word 2 and a GarbleTunnel fault for word 2 flips bit 0 of byte 3.
    if (tunnelPrefix_ && b < 0x80) {
        ++tunnelDataBytes_;
        const int64_t word = (tunnelDataBytes_ + 1) / 2;
        const bool firstOfWord = tunnelDataBytes_ % 2 == 1;
        for (const Fault& f : config_.faults) {
            if (f.kind == FaultKind::GarbleTunnel && f.n == word && firstOfWord) {
                b ^= 0x01;
            }
        }
        // A prefix covers a single data byte.
        tunnelPrefix_.reset();
    } else if (b == kDataPrefixLow || b == kDataPrefixHigh) {
        tunnelPrefix_ = b;
    } else {
        tunnelPrefix_.reset();
    }
    // Every byte, prefixes included and garbled or not, goes into the buffer.
    dmx_.pushTunnel(b, t);
}

bool BoxModel::executeRamCommand(uint8_t command, uint8_t arg, Micros t) {
    switch (command) {
        case cmd::kLowSeven:
            lowSeven_ = arg;
            break;
        case cmd::kRamHigh:
            // Two seven-bit halves, with the low half from an earlier kLowSeven: low 0x05 and
            // argument 0x02 give 0x105.
            ramAddress_ = static_cast<uint16_t>(lowSeven_ | (arg << 7));
            break;
        case cmd::kReadRam:
            reply({ramByte(ramAddress_)}, t);
            // Reads step on and wrap from 0x3FFF back to 0.
            ramAddress_ = static_cast<uint16_t>((ramAddress_ + 1) & (kBoxRamBytes - 1));
            break;
        default:
            return false;
    }
    return true;
}

bool BoxModel::executeDmxCommand(uint8_t command, uint8_t arg, Micros t) {
    switch (command) {
        case cmd::kDmxHigh:
            // Built like the RAM address, from the same low half.
            dmxChannel_ = static_cast<uint16_t>(lowSeven_ | (arg << 7));
            break;
        case cmd::kDmxLevel:
        case cmd::kDmxLevelHigh:
            // Channels past 511 do not exist; the pointer moves on all the same.
            dmx_.setChannel(dmxChannel_,
                            static_cast<uint8_t>(arg | (command == cmd::kDmxLevelHigh ? 0x80 : 0)),
                            t);
            // The pointer wraps at 14 bits, like the RAM address.
            dmxChannel_ = static_cast<uint16_t>((dmxChannel_ + 1) & 0x3FFF);
            break;
        case cmd::kDmxPrepare:
            dmx_.prepare(t);
            break;
        case cmd::kDmxOn:
            dmx_.switchOutput(true, t);
            break;
        case cmd::kDmxOff:
            dmx_.switchOutput(false, t);
            break;
        case cmd::kDmxBufferLevel:
            reply({static_cast<uint8_t>(dmx_.tunnelFill())}, t);
            break;
        case cmd::kDmxTunnel:
            dmx_.openTunnel(t);
            // A prefix seen before the tunnel opened must not mark the next byte as data.
            tunnelPrefix_.reset();
            break;
        case cmd::kTunnelByte:
        case cmd::kTunnelByteHigh:
            // The High variant supplies bit 7, as arguments carry only seven bits.
            tunnelByte(static_cast<uint8_t>(arg | (command == cmd::kTunnelByteHigh ? 0x80 : 0)), t);
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace zembo::sim
