#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_time.h"

namespace zembo::sim {

// The signature bytes a processor of the catalogue reports, or nothing for a
// code that is not an AVR of the catalogue.
std::optional<std::array<uint8_t, 3>> avrSignature(int32_t code);

// An AVR on the box's programming connector, seen through its serial
// programming interface: four-byte instructions in, one byte out per byte in.
// The box turns its commands into these instructions, so what happens to the
// target follows from the instruction set alone: a classic AT90S writes every
// "load" straight into flash and knows no page write, an ATmega or ATtiny
// only fills its page buffer until a page write comes; flash bits only go
// from 1 to 0 until a chip erase; lock bits stop programming and reading.
class AvrTarget {
  public:
    explicit AvrTarget(int32_t processor);

    int32_t processor() const { return processor_; }
    uint32_t flashBytes() const { return static_cast<uint32_t>(flash_.size()); }
    uint32_t pageBytes() const { return pageBytes_; }
    bool pageProgrammed() const;  // ATmega and ATtiny; the AT90S family writes bytes

    std::vector<uint8_t>& flash() { return flash_; }
    const std::vector<uint8_t>& flash() const { return flash_; }
    // Empty for a chip whose EEPROM is not reached this way (AT90S).
    std::vector<uint8_t>& eeprom() { return eeprom_; }
    const std::vector<uint8_t>& eeprom() const { return eeprom_; }

    uint8_t fuseLow = 0x62;
    uint8_t fuseHigh = 0xD9;
    uint8_t fuseExt = 0xFF;
    // Lock bits: bit 0 = LB1, bit 1 = LB2 (0 = programmed), the boot lock
    // bits above them; 0xFF = unlocked.
    uint8_t lock = 0xFF;
    uint32_t eraseCount = 0;
    // Set by the first instruction that erases or writes anything (flash,
    // EEPROM, fuses, lock bits): a production line takes only such a target
    // off the connector.
    bool written = false;

    // EESAVE programmed: a chip erase keeps the EEPROM.
    bool eesaveProgrammed() const;

    bool programmingLocked() const { return (lock & 3) != 3; }
    bool readingLocked() const { return (lock & 3) == 0 || (lock & 3) == 1; }

    struct Transfer {
        std::array<uint8_t, 4> out{};  // byte clocked out during each instruction byte
        Micros busy = 0;               // how long the target needs (real parts)
    };
    // Runs one serial programming instruction on a target held in reset,
    // at time `now` (only the EEPROM's write cycle looks at it).
    Transfer execute(const std::array<uint8_t, 4>& in, Micros now = 0);

    // Whether the chip's EEPROM takes its real write time; without it every
    // byte is written at once.
    void setRealTimes(bool real) { realTimes_ = real; }

    // What a page write (0x4C) needs as its address: the word address of the
    // page that holds byteAddress.
    uint16_t pageWordAddress(uint32_t byteAddress) const;

  private:
    uint32_t flashIndex(uint32_t wordAddress, bool high) const;
    void chipErase();
    // The steps of execute(), one per instruction family.
    void eraseOrWriteFusesAndLock(const std::array<uint8_t, 4>& in, bool classic, Transfer& t);
    void loadFlashByte(const std::array<uint8_t, 4>& in, uint32_t word, bool classic, Transfer& t);
    void writeFlashPage(uint32_t word, bool classic, Transfer& t);
    void accessEeprom(const std::array<uint8_t, 4>& in, uint32_t word, bool classic, Micros now,
                      Transfer& t);

    int32_t processor_;
    uint32_t pageBytes_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> pageBuffer_;
    std::vector<uint8_t> eeprom_;
    bool realTimes_ = false;
    // When the EEPROM write under way ends.
    Micros eepromBusyUntil_ = 0;
};

}  // namespace zembo::sim
