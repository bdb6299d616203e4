#pragma once

#include <cstdint>

#include "core/box_identity.h"
#include "core/key_slot_list.h"
#include "core/trace_log.h"
#include "link/link.h"

namespace zembo {

// Command bytes of the box's programmer firmware.
namespace cmd {
inline constexpr uint8_t FILLER = 192;
inline constexpr uint8_t IDENTIFY = 193;
inline constexpr uint8_t READ_PARAMETERS = 194;
inline constexpr uint8_t READ_RAM = 195;
inline constexpr uint8_t DMX_OFF = 196;
inline constexpr uint8_t DMX_ON = 197;
inline constexpr uint8_t DMX_BUFFER_LEVEL = 199;
inline constexpr uint8_t START_BOOTLOADER = 202;
inline constexpr uint8_t DMX_PREPARE = 205;
inline constexpr uint8_t DMX_TUNNEL = 206;
inline constexpr uint8_t PROGRAMMING_ENABLE = 208;
inline constexpr uint8_t RELEASE_RESET = 209;
inline constexpr uint8_t CHIP_ERASE = 210;
inline constexpr uint8_t READ_BYTE = 211;
inline constexpr uint8_t CLEAR_SECTOR = 213;
inline constexpr uint8_t READ_FLASH = 214;
inline constexpr uint8_t EXECUTE_READ = 215;
inline constexpr uint8_t WRITE_PAGE = 216;
inline constexpr uint8_t RESET_FLASH_POINTER = 217;
inline constexpr uint8_t MOVE_FLASH_BLOCK = 218;
inline constexpr uint8_t FLASH_PAGE_REST = 220;
inline constexpr uint8_t SKIP_FLASH_BLOCK = 221;
inline constexpr uint8_t LOW_SEVEN_BITS = 224;
inline constexpr uint8_t RAM_HIGH_BITS = 225;
inline constexpr uint8_t READ_SLOT_RECORD = 227;
inline constexpr uint8_t SELECT_SECTOR = 228;
inline constexpr uint8_t SLOT_COUNT = 229;
inline constexpr uint8_t WRITE_FLASH_BLOCK = 231;
inline constexpr uint8_t TEST_SLOT = 232;
inline constexpr uint8_t DMX_HIGH_BITS = 235;
inline constexpr uint8_t DMX_LEVEL = 236;
inline constexpr uint8_t DMX_LEVEL_BIT7 = 237;
inline constexpr uint8_t TUNNEL_BYTE = 238;
inline constexpr uint8_t TUNNEL_BYTE_BIT7 = 239;
inline constexpr uint8_t ADDRESS_LOW = 240;
inline constexpr uint8_t ADDRESS_MIDDLE = 241;
inline constexpr uint8_t WRITE_BYTE = 242;
inline constexpr uint8_t WRITE_LOCK_CLASSIC = 243;
inline constexpr uint8_t INSTRUCTION_BYTE1 = 244;
inline constexpr uint8_t LOAD_PAGE = 245;
inline constexpr uint8_t EXECUTE_WRITE = 246;
inline constexpr uint8_t ADDRESS_HIGH = 249;
// The bootloader's "are you there" command, used as a probe.
inline constexpr uint8_t BOOTLOADER_ONLINE = 241;
}  // namespace cmd

// Replies the routines look for.
inline constexpr int32_t ACK = 6;
inline constexpr int32_t BOOTLOADER_ANSWER = 10;
inline constexpr int32_t PROGRAMMING_ENABLED = 83;

// The box's slot list as the program keeps it (KeySlotList).
using SlotRecords = KeySlotList;

// The box's command protocol: every exchange with its programmer firmware.
// The routines use only the link's operations; none opens or closes the
// link (BOOTLOADERSTARTEN alone reopens it, since the box restarts) and none
// shows a message. They keep nothing of the program: the identification
// fills the BoxIdentity the caller keeps, the key-slot list goes to the
// records the caller hands over, and a routine that needs the processor, the
// port or the device type is handed it. What they do keep are the mirrors of
// the box's target address and DMX channel, so the program keeps one instance
// beside its one link for the whole run.
class BoxProtocol {
  public:
    BoxProtocol(Link& link, TraceLog& log);

    // Mirror of the box's target address; -1 = unknown, send it.
    int32_t currentAddress = -1;
    // Mirror of the box's DMX channel pointer; -1 = unknown, send it.
    int32_t currentDmxChannel = -1;

    // ---- identification and working modes ----
    // The identification fills `identity` with what the box reports.
    bool TESTPROGRAMMERREADY(BoxIdentity& identity);
    bool INITPROGRAMMER(BoxIdentity& identity);
    bool INITPROGMODE(BoxIdentity& identity);
    void RELEASERESET();
    void STOPAVR();
    // Reopens the link on `port` at `baud` once the box has restarted.
    void BOOTLOADERSTARTEN(int32_t port, int32_t baud);

    // ---- in-system programming of the target ----
    bool SETAVRADR(int32_t address);
    int32_t READAVRBYTE(int32_t address);
    int32_t PROGAVRBYTE(int32_t address, int32_t data);
    bool MOVEAVRPAGE(int32_t address, const Block32& payload);
    // True when the box answered the page write.
    bool PROGAVRPAGE();
    void ERASEAVR();
    // Both write the way the target `processor` is written.
    void PROGAVRLOCK(int32_t processor, int32_t data);
    void PROGFUSEBITS(int32_t processor, int32_t extended, int32_t high, int32_t low);
    int32_t READSIGNATURE();
    // The lock byte of a target of code 20 or above (raw instruction Read
    // Lock Bits, 0x58 0x00 0x00 0x00): bit 0 LB1, bit 1 LB2, 0 = programmed.
    // -1 when nothing came.
    int32_t READAVRLOCK();

    // ---- the box's flash store and RAM ----
    void SENDPRFILEANZ(int32_t count);
    void SENDFLASHSECT(int32_t sector);
    // True when the box answered at all; the answer itself says nothing
    // about the erase and is not looked at.
    bool CLRFLASHSEKTOR();
    bool RESETFLASHPROG();
    bool WRITEZEMBOBYTEINFLASH(const Block32& payload);
    bool MOVEDATINFLASHPAGEPROG();
    bool PROGFLASHPAGEREST();
    bool TESTFLASH(int32_t slot);
    bool READBYTEFROMFLASH(Block32& payload);
    void SETRAMADR(int32_t address);
    int32_t READZEMBORAM();
    // Reads the box's 16 slot records (version and name) into `records`,
    // the one place the list goes. Stops at the first byte that does not
    // come: the records read so far, and the part of the record in
    // progress, are kept there; the rest keep what they held.
    bool READFILELISTFROMZEMBO(SlotRecords& records);

    // ---- DMX output and the tunnel ----
    void DMXONOFF(bool on);
    void SETDMXDATABYTE(int32_t data, int32_t channel);
    // `deviceType` is the device type of the image (deviceType) the fixtures check.
    void STARTBLOVERDMX(int32_t deviceType);
    void STOPBLOVERDMX(int32_t deviceType);
    void OPENDMXTUNNEL();
    void SENDBYTEOVERTUNNEL(int32_t value);
    void SEND4BYTEOVERTUNNEL(int32_t value1, int32_t value2, int32_t value3, int32_t value4);
    int32_t GETPGDMXBUFFERLEVEL();

    Link& link() { return link_; }

  private:
    void sendResync();
    void writeInstruction(uint8_t byte2, int32_t byte4, bool full);
    void bootloaderFrames(int32_t code, int32_t deviceType, uint16_t firstWaitMs,
                          uint16_t offWaitMs, uint16_t secondWaitMs, uint16_t lastWaitMs);
    void clearDmxFrame();

    Link& link_;
    TraceLog& log_;
};

}  // namespace zembo
