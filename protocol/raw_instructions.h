#pragma once

// Serial-programming instructions of the ATmega and ATtiny families sent
// through the box's raw-instruction commands: 244 byte 1, 241 byte 2,
// 240 byte 3, then 246 byte 4 (a write) or 215 (a read, byte 4 clocked out).
// Commands 240 and 241 are also the box's address registers, so each routine
// here leaves the protocol's address mirror unknown (currentAddress = -1).
//
// Like the rest of the protocol these neither open the link nor show
// anything; they assume the target is in programming mode. The classic AT90S
// codes (< 20) know none of these instructions.

#include <array>
#include <cstdint>
#include <optional>

#include "core/chip_memories.h"
#include "protocol/box_protocol.h"

namespace zembo {

// The instruction bytes the box holds (bytes 1..3), so that a run of
// instructions sends only the bytes that change. One object per run of
// exchanges: any other protocol routine in between (SETAVRADR, PROGFUSEBITS,
// READSIGNATURE...) changes the box's registers behind its back, so call
// forget() after one, or make a new object.
class RawInstructions {
  public:
    explicit RawInstructions(BoxProtocol& box) : box_(box) {}

    // Execute (b1 b2 b3 b4) with 246; the box's reply, or -1 when none came.
    int32_t write(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    // Execute (b1 b2 b3 0) with 215; the byte the target clocked out during
    // byte 4, or -1 when nothing came.
    int32_t read(uint8_t b1, uint8_t b2, uint8_t b3);

    // The same in two halves, so that several instructions can be on their
    // way before the first answer is read: the box answers them in order.
    // Every send must be matched by one reply(), in order.
    void sendWrite(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    void sendRead(uint8_t b1, uint8_t b2, uint8_t b3);
    int32_t reply();

    void forget() { held_ = {-1, -1, -1}; }

  private:
    void setup(uint8_t b1, uint8_t b2, uint8_t b3);

    BoxProtocol& box_;
    std::array<int16_t, 3> held_{-1, -1, -1};
};

// Read Fuse Low 0x50 0x00, High 0x58 0x08, Extended 0x50 0x08, Lock
// 0x58 0x00: the byte, or -1 when the box did not answer.
int32_t readFuseByte(RawInstructions& raw, FuseByte which);
// Write Fuse Low 0xAC 0xA0, High 0xAC 0xA8, Extended 0xAC 0xA4, Lock
// 0xAC 0xE0 (byte 3 = 0, byte 4 = value). False when the box did not answer.
bool writeFuseByte(RawInstructions& raw, FuseByte which, uint8_t value);

// Read EEPROM 0xA0 addr-high addr-low: the byte, or -1.
int32_t readEepromByte(RawInstructions& raw, uint32_t address);
// Read EEPROM sent without waiting for its answer (collect it with reply()).
void sendEepromRead(RawInstructions& raw, uint32_t address);
// Write EEPROM 0xC0 addr-high addr-low data. The chip then needs its write
// time before the byte reads back (see eepromWriteMicros). False when the box
// did not answer.
bool writeEepromByte(RawInstructions& raw, uint32_t address, uint8_t data);
void sendEepromWrite(RawInstructions& raw, uint32_t address, uint8_t data);

}  // namespace zembo
