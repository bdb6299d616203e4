/*
 * Sends the target's four-byte serial instructions through the box, sending only those of bytes
 * 1..3 that differ from what the box last received. RawInstructions tracks these held bytes across
 * calls and forgets them when a reply is missing. The free functions only choose the instruction
 * bytes for fuse and EEPROM access, then call write or read, or only the send half.
 */
#include "protocol/raw_instructions.h"

namespace zembo {

namespace {

struct Instruction {
    uint8_t b1;
    uint8_t b2;
};

// Lock, like any value the switch does not list, falls through to the lock read.
constexpr Instruction readOf(FuseByte which) {
    switch (which) {
        case FuseByte::Low:
            return {0x50, 0x00};
        case FuseByte::High:
            return {0x58, 0x08};
        case FuseByte::Extended:
            return {0x50, 0x08};
        case FuseByte::Lock:
            break;
    }
    return {0x58, 0x00};
}

constexpr uint8_t writeByte2Of(FuseByte which) {
    switch (which) {
        case FuseByte::Low:
            return 0xA0;
        case FuseByte::High:
            return 0xA8;
        case FuseByte::Extended:
            return 0xA4;
        case FuseByte::Lock:
            break;
    }
    return 0xE0;
}

}  // namespace

void RawInstructions::setup(uint8_t b1, uint8_t b2, uint8_t b3) {
    // Bytes 2 and 3 travel through the box's address registers.
    box_.currentAddress = -1;
    Link& link = box_.link();
    const uint8_t commands[3] = {cmd::INSTRUCTION_BYTE1, cmd::ADDRESS_MIDDLE, cmd::ADDRESS_LOW};
    const uint8_t bytes[3] = {b1, b2, b3};
    for (int i = 0; i < 3; ++i) {
        // held_ starts at -1, which no byte equals, so the first instruction sends all three
        // bytes. Example: EEPROM reads of 0x0100 and then 0x0101 send 0xA0, 0x01 and 0x00 first,
        // and then only 240 with 0x01.
        if (held_[i] != bytes[i]) {
            link.send(commands[i]);
            link.send(bytes[i]);
            held_[i] = bytes[i];
        }
    }
}

void RawInstructions::sendWrite(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    setup(b1, b2, b3);
    box_.link().send(cmd::EXECUTE_WRITE);
    box_.link().send(b4);
}

void RawInstructions::sendRead(uint8_t b1, uint8_t b2, uint8_t b3) {
    setup(b1, b2, b3);
    box_.link().send(cmd::EXECUTE_READ);
}

int32_t RawInstructions::reply() {
    const int32_t value = box_.link().receive();
    if (value < 0) {
        // A box that missed a byte may hold anything now.
        forget();
    }
    return value;
}

int32_t RawInstructions::write(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    sendWrite(b1, b2, b3, b4);
    return reply();
}

int32_t RawInstructions::read(uint8_t b1, uint8_t b2, uint8_t b3) {
    sendRead(b1, b2, b3);
    return reply();
}

int32_t readFuseByte(RawInstructions& raw, FuseByte which) {
    const Instruction i = readOf(which);
    return raw.read(i.b1, i.b2, 0x00);
}

bool writeFuseByte(RawInstructions& raw, FuseByte which, uint8_t value) {
    return raw.write(0xAC, writeByte2Of(which), 0x00, value) >= 0;
}

// Byte 2 is the high byte of the address and byte 3 its low byte; the casts drop bits above 15.
// Example: 0x1234 gives 0x12 and 0x34.
int32_t readEepromByte(RawInstructions& raw, uint32_t address) {
    return raw.read(0xA0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address));
}

void sendEepromRead(RawInstructions& raw, uint32_t address) {
    raw.sendRead(0xA0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address));
}

void sendEepromWrite(RawInstructions& raw, uint32_t address, uint8_t data) {
    raw.sendWrite(0xC0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), data);
}

bool writeEepromByte(RawInstructions& raw, uint32_t address, uint8_t data) {
    return raw.write(0xC0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                     data) >= 0;
}

}  // namespace zembo
