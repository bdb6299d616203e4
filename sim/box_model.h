#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/avr_target.h"
#include "sim/bootloader.h"
#include "sim/box_commands.h"
#include "sim/box_config.h"
#include "sim/dmx.h"
#include "sim/sim_time.h"

namespace zembo::sim {

// Data-flash store of the box.
inline constexpr uint32_t kDataFlashPageBytes = 256;
inline constexpr uint32_t kFlashBlockBytes = 32;
inline constexpr uint32_t kSlotHeaderBytes = 40;
inline constexpr uint8_t kFlashCode2Mbyte = 38;
inline constexpr uint8_t kFlashCode8Mbyte = 40;

// The box's own processor: 64 KiB of flash, 256-byte pages, the bootloader
// in the top 4 KiB.
inline constexpr uint32_t kBoxFlashBytes = 65536;
inline constexpr uint32_t kBoxAppBytes = 0xF000;
inline constexpr uint32_t kBoxPageBytes = 256;

// The box's UART receive buffer: bytes that arrive while it is busy wait
// here; what arrives when it is full is lost.
inline constexpr std::size_t kReceiveBufferBytes = 256;

// RAM the box shows through 224/225 and 195: 14 address bits.
inline constexpr uint32_t kBoxRamBytes = 16384;
inline constexpr uint32_t kRamDmxFrame = 0x0100;      // 512 bytes
inline constexpr uint32_t kRamFlashPage = 0x0300;     // 256 bytes
inline constexpr uint32_t kRamFlashBlock = 0x0400;    // 32 bytes
inline constexpr uint32_t kRamTunnelBuffer = 0x0420;  // 127 bytes, oldest first

// A target taken off the connector of a box that swaps targets, or still on
// it when the box stops.
struct UnitDeparture {
    int number;  // K, counted from the first unit on the connector
    const AvrTarget& target;
    bool released;  // taken away after its reset was released
    bool spoiled;   // a fault made it stop answering
};

// The virtual kZemboFirmware box: its side of the byte link, as a stream of time-
// stamped bytes in and reply bytes out.
//
// The host hands in what it sends with the time it sends it (hostWrite) and
// collects what has reached it by a given time (hostRead). Between these the
// box runs on its own: it parses commands, takes the time real parts need
// (when asked to), drains its DMX tunnel buffer at the DMX rate and drives the
// fixtures. Nothing depends on the wall clock, so a test that feeds the same
// bytes at the same times gets the same answers.
class BoxModel {
  public:
    // The configuration must pass validateConfig.
    explicit BoxModel(const BoxConfig& config);

    const BoxConfig& config() const { return config_; }

    // Host to box: bytes leave the host at `now` (one after another when the
    // line is paced).
    void hostWrite(std::span<const uint8_t> bytes, Micros now);
    // Runs the box up to `now` and returns the first reply byte that has
    // reached the host by then.
    std::optional<uint8_t> hostReadOne(Micros now);
    // Same, all of them.
    std::vector<uint8_t> hostRead(Micros now);
    // When the last byte the host has sent reaches the box; already past
    // when the line is idle.
    Micros hostLineFreeAt() const { return inLineFree_; }
    // A flush of the host's driver at `now`: reply bytes that have arrived
    // are dropped, and so are host bytes still waiting to go out on a paced
    // line. The host's port waits for hostLineFreeAt() first, so that what
    // the program sent is not among them.
    void hostPurge(Micros now);
    // Earliest time at which a reply byte may reach the host; nothing when
    // the box owes no answer at all.
    std::optional<Micros> nextReplyTime() const;
    // Earliest time at which anything happens inside the box.
    std::optional<Micros> nextEventTime() const;
    void runUntil(Micros now);
    Micros now() const { return clock_; }

    // The parts of the box, for tests and for the state files.
    bool inBootloader() const { return inBootloader_; }
    void setInBootloader(bool bootloader);
    int firmwareVersion() const { return firmwareVersion_; }
    void setFirmwareVersion(int version);
    int bootloaderVersion() const { return config_.bootloaderVersion; }
    int slotCount() const { return slotCount_; }
    void setSlotCount(int slots) { slotCount_ = slots & 0x7F; }
    int flashMbyte() const { return config_.flashMbyte; }
    AvrTarget& target() { return target_; }
    const AvrTarget& target() const { return target_; }
    // False while a swapped target is away (or with no target at all).
    bool targetPresent() const { return targetPresent_; }
    // The number of the unit on the connector (or the next one to arrive).
    int unitNumber() const { return unitNumber_; }
    void setUnitNumber(int number) { unitNumber_ = number; }
    // When the next unit arrives, while one is away.
    std::optional<Micros> nextUnitArrival() const { return nextUnitAt_; }
    // Told of every unit as it leaves; the unit is replaced right after.
    void onUnitLeaves(std::function<void(const UnitDeparture&)> hook) {
        unitLeaves_ = std::move(hook);
    }
    // When the box stops: a unit that was written to but never released is
    // reported too (not released), so no worked-on unit goes unrecorded.
    void finishUnits();
    bool targetInProgrammingMode() const { return progMode_; }
    // How often the host asked for programming mode, which holds the
    // target in reset: a test sees whether a command touched the target.
    uint64_t programmingEnables() const { return programmingEnables_; }
    uint32_t targetAddress() const { return address_; }
    std::vector<uint8_t>& dataFlash() { return dataFlash_; }
    const std::vector<uint8_t>& dataFlash() const { return dataFlash_; }
    std::vector<uint8_t>& boxFlash() { return boxFlash_; }
    const std::vector<uint8_t>& boxFlash() const { return boxFlash_; }
    std::vector<Fixture>& fixtures() { return fixtures_; }
    const std::vector<Fixture>& fixtures() const { return fixtures_; }
    const DmxLine& dmx() const { return dmx_; }
    uint16_t dmxChannelPointer() const { return dmxChannel_; }
    uint16_t ramAddress() const { return ramAddress_; }
    uint8_t ramByte(uint32_t address) const;
    // Sector count of the current division of the data flash.
    int sectorCount() const { return slotCount_ == 4 ? 4 : 16; }
    uint32_t sectorBytes() const;
    // True while a command waits for its argument bytes.
    bool commandPending() const { return pending_.has_value(); }
    // Host bytes lost because the receive buffer was full.
    uint64_t receiveOverruns() const { return receiveOverruns_; }
    // Every host byte that comes off the line into the box's UART from now
    // on, in order, for tests that check nothing the host sent was lost on
    // the way. Off by default, as a long session would grow it without end.
    void recordArrivals() { recordArrivals_ = true; }
    const std::vector<uint8_t>& arrivedBytes() const { return arrived_; }

  private:
    struct TimedByte {
        uint8_t byte;
        Micros at;
    };
    struct Pending {
        uint8_t command;
        int need;
        int have = 0;
        std::array<uint8_t, 32> args{};
        Micros lastArrival = 0;
    };
    enum class ReplyKind { Plain, Checksum, ChecksumLast };

    Micros byteTime() const;
    Micros interByteTimeout() const;
    Micros processingTime(const TimedByte& in) const;
    void processByte(uint8_t b, Micros arrival, Micros t);
    void processFirmwareByte(uint8_t b, Micros arrival, Micros t);
    void processBootloaderByte(uint8_t b, Micros t);
    void execute(uint8_t command, const uint8_t* args, Micros t);
    // The command groups; each says whether the byte was one of its commands.
    // Identification and the bootloader are in box_model.cpp, the target in
    // box_target.cpp, the data flash in box_data_flash.cpp, RAM and DMX in
    // box_dmx.cpp.
    bool executeBoxCommand(uint8_t command, Micros t);
    bool executeAddressCommand(uint8_t command, uint8_t arg);
    bool executeTargetCommand(uint8_t command, const uint8_t* args, Micros t);
    bool executeDataFlashCommand(uint8_t command, const uint8_t* args, Micros t);
    bool executeRamCommand(uint8_t command, uint8_t arg, Micros t);
    bool executeDmxCommand(uint8_t command, uint8_t arg, Micros t);
    void reply(std::vector<uint8_t> bytes, Micros readyAt, ReplyKind kind = ReplyKind::Plain);
    void busyFor(Micros t, Micros realDuration);
    Micros realistic(Micros d) const { return config_.realistic ? d : 0; }
    void enterFirmware(Micros t);
    void enterBootloader(Micros t);

    // Target (box_target.cpp).
    bool unitSpoiled() const;
    bool targetAnswers() const;
    void takeUnitAway(Micros t);
    void bringNextUnitBy(Micros t);
    AvrTarget::Transfer spi(const std::array<uint8_t, 4>& instruction);
    void writeTargetByte(uint8_t data, Micros t);
    void loadTargetPage(const uint8_t* data, Micros t);
    // Data flash (box_data_flash.cpp).
    uint32_t sectorBase(int sector) const;
    void storeInFlashPage(uint32_t address, uint8_t b);
    Micros advanceWritePointer();
    Micros programFlashPage();
    std::vector<uint8_t> slotRecord(int slot) const;
    bool checkSlot(int slot, Micros* duration) const;
    // DMX tunnel (box_dmx.cpp).
    void tunnelByte(uint8_t b, Micros t);

    BoxConfig config_;
    Micros clock_ = 0;
    std::deque<TimedByte> line_;      // sent by the host, not yet arrived
    std::deque<TimedByte> received_;  // arrived, waiting for the firmware
    uint64_t receiveOverruns_ = 0;
    bool recordArrivals_ = false;
    std::vector<uint8_t> arrived_;
    std::deque<TimedByte> output_;
    Micros inLineFree_ = 0;
    Micros outLineFree_ = 0;
    Micros busyUntil_ = 0;
    Micros deafUntil_ = 0;

    // Box.
    bool inBootloader_ = false;
    int firmwareVersion_;
    int slotCount_;
    std::vector<uint8_t> boxFlash_;
    BootloaderCore bootloader_;

    // Firmware state.
    std::optional<Pending> pending_;
    bool progMode_ = false;
    uint64_t programmingEnables_ = 0;
    uint32_t address_ = 0;
    std::array<uint8_t, 3> instruction_{};  // bytes 1..3 of the raw instruction
    Micros spiNow_ = 0;                     // when the command being run started
    std::optional<uint32_t> lastLoad_;
    uint8_t lowSeven_ = 0;
    uint16_t ramAddress_ = 0;
    uint16_t dmxChannel_ = 0;
    int sector_ = 0;
    uint32_t writePointer_ = 0;
    uint32_t readPointer_ = 0;
    std::array<uint8_t, kFlashBlockBytes> block_{};
    std::array<uint8_t, kDataFlashPageBytes> flashPage_{};
    uint32_t flashPageBase_ = 0;
    bool flashPageDirty_ = false;

    AvrTarget target_;
    bool targetPresent_;
    int unitNumber_ = 1;
    std::optional<Micros> nextUnitAt_;
    std::function<void(const UnitDeparture&)> unitLeaves_;
    std::vector<uint8_t> dataFlash_;
    std::vector<Fixture> fixtures_;
    DmxLine dmx_;

    // Fault counters.
    int64_t answeredCommands_ = 0;
    int64_t checksumReplies_ = 0;
    int64_t sentBytes_ = 0;
    int64_t tunnelDataBytes_ = 0;
    std::optional<uint8_t> tunnelPrefix_;
};

}  // namespace zembo::sim
