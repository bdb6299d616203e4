/*
 * Speaks the box's one-byte command protocol over the link: each routine sends command bytes,
 * mostly each followed by one data byte, and reads the box's replies, where a negative reply means
 * nothing came in time. INITPROGMODE runs INITPROGRAMMER itself, and TESTPROGRAMMERREADY also
 * clears the reported type and version and both mirrors before identifying. The mirrors
 * currentAddress and currentDmxChannel are shared across calls so that sequential accesses skip
 * resending the address or channel. Any routine that moves the box's registers another way sets
 * its mirror to -1.
 */
#include "protocol/box_protocol.h"

#include <algorithm>

#include "core/byte_parts.h"
#include "core/processors.h"
#include "core/shared_values.h"

namespace zembo {

namespace {

// Keeps the low seven bits. Values split into 7-bit groups (RAM address, DMX channel) send a
// second group for the higher bits, and level and tunnel bytes carry bit 7 in the command byte
// instead. Example: 300 gives 44, and 300 >> 7 gives 2 for the high group.
uint8_t low7(int32_t v) {
    return static_cast<uint8_t>(v & 0x7F);
}

constexpr int kIdentifyAttempts = 4;
constexpr int kFlashBlockTries = 5;
constexpr int kSlotNameBytes = 20;
constexpr int kDmxChannels = 512;
constexpr int32_t kDmxStartCode = 10;
constexpr int32_t kDmxStopCode = 11;

}  // namespace

BoxProtocol::BoxProtocol(Link& link, TraceLog& log) : link_(link), log_(log) {}

// ---- identification and working modes ----

void BoxProtocol::sendResync() {
    for (uint8_t b : shared::kResyncPattern) {
        link_.send(b);
    }
}

// bootloaderVersion is not touched here, and INITPROGRAMMER sets it only when the programmer
// firmware answers.
bool BoxProtocol::TESTPROGRAMMERREADY(BoxIdentity& identity) {
    identity.firmwareType = 0;
    identity.firmwareVersion = 0;
    currentAddress = -1;
    currentDmxChannel = -1;
    return INITPROGRAMMER(identity);
}

bool BoxProtocol::INITPROGRAMMER(BoxIdentity& identity) {
    currentAddress = -1;
    identity.flashCode = 0;
    identity.slotCount = 16;
    // Up to four rounds: each empties the input, sends fillers, the resync pattern and more
    // fillers with pauses, then asks the box to identify. The loop stops as soon as the programmer
    // firmware answers, so after four failures firmwareType holds the last round's reply.
    for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        link_.clearInput();
        for (int i = 0; i < 4; ++i) {
            link_.send(cmd::FILLER);
        }
        link_.delayMs(10);
        sendResync();
        for (int i = 0; i < 5; ++i) {
            link_.send(cmd::FILLER);
        }
        link_.delayMs(10);
        link_.clearInput();
        link_.send(cmd::IDENTIFY);
        identity.firmwareType = link_.receiveFast();
        if (identity.firmwareType == kZemboFirmware) {
            break;
        }
    }
    // Four parameter bytes follow in fixed order. A slot count other than 4 is taken as 16, so a
    // missing (negative) byte there also gives 16.
    if (identity.firmwareType == kZemboFirmware) {
        link_.send(cmd::READ_PARAMETERS);
        identity.firmwareVersion = link_.receiveFast();
        identity.bootloaderVersion = link_.receiveFast();
        identity.flashCode = link_.receiveFast();
        identity.slotCount = link_.receiveFast();
        if (identity.slotCount != 4) {
            identity.slotCount = 16;
        }
        return true;
    }
    // No programmer firmware answered, so probe for the bootloader. Its answer marks the box as
    // running the bootloader and leaves the version fields as they were.
    link_.send(cmd::BOOTLOADER_ONLINE);
    if (link_.receiveFast() == BOOTLOADER_ANSWER) {
        identity.firmwareType = kZemboBootloader;
        return true;
    }
    return false;
}

bool BoxProtocol::INITPROGMODE(BoxIdentity& identity) {
    if (!INITPROGRAMMER(identity)) {
        return false;
    }
    // Fillers and an emptied input come before the enable command so that only its own answer is
    // read, within 500 ms.
    for (int i = 0; i < 3; ++i) {
        link_.send(cmd::FILLER);
    }
    link_.delayMs(10);
    link_.clearInput();
    link_.send(cmd::PROGRAMMING_ENABLE);
    if (link_.receiveWithin(500) == PROGRAMMING_ENABLED) {
        return true;
    }
    // After a failed enable, the wait and the second clear discard an answer that arrives late, so
    // it is not taken as the reply to the next command.
    link_.delayMs(100);
    link_.clearInput();
    return false;
}

void BoxProtocol::RELEASERESET() {
    currentAddress = -1;
    link_.send(cmd::RELEASE_RESET);
    link_.delayMs(10);
}

void BoxProtocol::STOPAVR() {
    currentAddress = -1;
    link_.send(cmd::PROGRAMMING_ENABLE);
    link_.receive();
}

// The link is reopened at the caller's port and baud before the start command is sent. The closing
// three-second wait comes before anything else may be sent.
void BoxProtocol::BOOTLOADERSTARTEN(int32_t port, int32_t baud) {
    currentAddress = -1;
    link_.close();
    link_.delayMs(200);
    link_.open(port, baud);
    link_.delayMs(200);
    link_.clearInput();
    link_.send(cmd::FILLER);
    link_.delayMs(20);
    link_.send(cmd::FILLER);
    link_.delayMs(20);
    link_.send(cmd::START_BOOTLOADER);
    link_.delayMs(3000);
}

// ---- in-system programming of the target ----

bool BoxProtocol::SETAVRADR(int32_t address) {
    // The address is sent only when it differs from the mirror, and address 0 is always sent. Its
    // three bytes go in the order address, address >> 8, address >> 16, each through low8.
    if (address == currentAddress && address != 0) {
        return true;
    }
    link_.send(cmd::ADDRESS_LOW);
    link_.send(low8(address));
    link_.send(cmd::ADDRESS_MIDDLE);
    link_.send(low8(address >> 8));
    link_.send(cmd::ADDRESS_HIGH);
    link_.send(low8(address >> 16));
    currentAddress = address;
    return true;
}

// After a reply that never came the box may or may not have advanced its
// address; the next access must send it again rather than trust the mirror.
int32_t BoxProtocol::READAVRBYTE(int32_t address) {
    SETAVRADR(address);
    link_.send(cmd::READ_BYTE);
    const int32_t value = link_.receive();
    // Each answered byte advances the mirror by one. So reading address 100 and then 101 sends the
    // address only for the first read.
    currentAddress = value < 0 ? -1 : currentAddress + 1;
    return value;
}

int32_t BoxProtocol::PROGAVRBYTE(int32_t address, int32_t data) {
    SETAVRADR(address);
    link_.send(cmd::WRITE_BYTE);
    link_.send(low8(data));
    const int32_t value = link_.receive();
    currentAddress = value < 0 ? -1 : currentAddress + 1;
    return value;
}

// Eight payload bytes follow the address, and the box answers with their sum. The mirror moves by
// eight whenever any reply came, even one that does not match. Example: bytes summing to 520
// expect a reply of 8 (520 & 0xFF).
bool BoxProtocol::MOVEAVRPAGE(int32_t address, const Block32& payload) {
    SETAVRADR(address);
    link_.send(cmd::LOAD_PAGE);
    int32_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        link_.send(low8(payload[i]));
        sum += low8(payload[i]);
    }
    const int32_t reply = link_.receive();
    currentAddress = reply < 0 ? -1 : currentAddress + 8;
    return reply == (sum & 0xFF);
}

bool BoxProtocol::PROGAVRPAGE() {
    link_.send(cmd::WRITE_PAGE);
    return link_.receive() >= 0;
}

// A fixed 100 ms pause follows the reply before anything else is sent.
void BoxProtocol::ERASEAVR() {
    link_.send(cmd::CHIP_ERASE);
    link_.receive();
    link_.delayMs(100);
}

// One write instruction of the target ($AC, byte2, 0, byte4), its reply
// ignored. With `full` false only bytes 2 and 4 are sent: the box keeps bytes
// 1 and 3 of the instruction before.
void BoxProtocol::writeInstruction(uint8_t byte2, int32_t byte4, bool full) {
    if (full) {
        link_.send(cmd::INSTRUCTION_BYTE1);
        link_.send(0xAC);
    }
    link_.send(cmd::ADDRESS_MIDDLE);
    link_.send(byte2);
    if (full) {
        link_.send(cmd::ADDRESS_LOW);
        link_.send(0x00);
    }
    link_.send(cmd::EXECUTE_WRITE);
    link_.send(low8(byte4));
    link_.receive();
}

// The raw instructions below pass their bytes 2 and 3 through commands 241
// and 240, which are also the box's address registers: the mirror is stale
// afterwards.
void BoxProtocol::PROGAVRLOCK(int32_t processor, int32_t data) {
    // Non-classic targets get the raw Write Lock instruction. Classic targets use their own lock
    // command, which leaves the address registers alone.
    if (!isClassic(processor)) {
        writeInstruction(0xE0, data, true);
        currentAddress = -1;
    } else {
        link_.send(cmd::WRITE_LOCK_CLASSIC);
        link_.send(low8(data));
        link_.receive();
    }
}

void BoxProtocol::PROGFUSEBITS(int32_t processor, int32_t extended, int32_t high, int32_t low) {
    // The input is emptied even for a classic target, which then gets no fuse write at all.
    link_.clearInput();
    if (isClassic(processor)) {
        return;
    }
    currentAddress = -1;
    writeInstruction(0xA0, low, true);
    // Bytes 1 and 3 are still in the box; only byte 2 picks the next fuse.
    writeInstruction(0xA8, high, false);
    if (hasExtendedFuse(processor)) {
        writeInstruction(0xA4, extended, false);
    }
}

int32_t BoxProtocol::READAVRLOCK() {
    currentAddress = -1;
    link_.send(cmd::INSTRUCTION_BYTE1);
    link_.send(0x58);
    link_.send(cmd::ADDRESS_MIDDLE);
    link_.send(0x00);
    link_.send(cmd::ADDRESS_LOW);
    link_.send(0x00);
    link_.send(cmd::EXECUTE_READ);
    return link_.receive();
}

int32_t BoxProtocol::READSIGNATURE() {
    // 208 and the raw instruction both leave the box's address elsewhere.
    currentAddress = -1;
    // No answer to the enable command returns -2, and a missing signature byte returns -1, so
    // callers can tell the two failures apart.
    link_.send(cmd::PROGRAMMING_ENABLE);
    if (link_.receive() < 0) {
        return -2;
    }
    link_.send(cmd::INSTRUCTION_BYTE1);
    link_.send(0x30);
    link_.send(cmd::ADDRESS_MIDDLE);
    link_.send(0x00);
    int32_t bytes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        link_.send(cmd::ADDRESS_LOW);
        link_.send(static_cast<uint8_t>(i));
        link_.send(cmd::EXECUTE_READ);
        bytes[i] = link_.receive();
        if (bytes[i] < 0) {
            return -1;
        }
    }
    // Byte 0 is the lowest. Example: bytes 1, 2, 3 give 1 + 512 + 196608 = 197121. Three 0xFF
    // bytes give 0.
    const int32_t signature = bytes[0] + 256 * bytes[1] + 65536 * bytes[2];
    return signature == 0xFFFFFF ? 0 : signature;
}

// ---- the box's flash store and RAM ----

void BoxProtocol::SENDPRFILEANZ(int32_t count) {
    // Only the low seven bits are sent: a count of 130 goes out as 2.
    link_.send(cmd::SLOT_COUNT);
    link_.send(low7(count));
}

void BoxProtocol::SENDFLASHSECT(int32_t sector) {
    link_.send(cmd::SELECT_SECTOR);
    link_.send(low7(sector));
}

bool BoxProtocol::CLRFLASHSEKTOR() {
    link_.send(cmd::CLEAR_SECTOR);
    return link_.receiveWithin(10000) >= 0;
}

bool BoxProtocol::RESETFLASHPROG() {
    link_.send(cmd::RESET_FLASH_POINTER);
    return link_.receive() == ACK;
}

bool BoxProtocol::WRITEZEMBOBYTEINFLASH(const Block32& payload) {
    // A block made only of 0xFF bytes is not sent; the skip command replaces it, and only the ACK
    // to that command counts.
    if (std::all_of(payload.begin(), payload.end(), [](int32_t v) { return low8(v) == 0xFF; })) {
        link_.send(cmd::SKIP_FLASH_BLOCK);
        return link_.receive() == ACK;
    }
    int32_t sum = 0;
    for (int32_t v : payload) {
        sum += low8(v);
    }
    // The box answers a block with the low byte of its sum. Example: a sum of 300 expects 44.
    const int32_t checksum = sum & 0xFF;
    // Up to five tries. A mismatch, or no reply at all, is logged with both sums. The resync
    // pattern, fillers and an emptied input then return the box to waiting for a command before
    // the block is resent. A matching reply moves the block on at once, and the ACK of that step
    // is the result.
    for (int attempt = 0; attempt < kFlashBlockTries; ++attempt) {
        link_.sendWithBlock(cmd::WRITE_FLASH_BLOCK, payload);
        const int32_t reply = link_.receive();
        if (reply == checksum) {
            return MOVEDATINFLASHPAGEPROG();
        }
        log_.appendLog("Prüfsumme Ist  : ", reply);
        log_.appendLog("Prüfsumme Soll : ", checksum);
        sendResync();
        for (int i = 0; i < 3; ++i) {
            link_.send(cmd::FILLER);
        }
        link_.clearInput();
    }
    return false;
}

bool BoxProtocol::MOVEDATINFLASHPAGEPROG() {
    link_.send(cmd::MOVE_FLASH_BLOCK);
    return link_.receive() == ACK;
}

bool BoxProtocol::PROGFLASHPAGEREST() {
    link_.send(cmd::FLASH_PAGE_REST);
    return link_.receive() == ACK;
}

bool BoxProtocol::TESTFLASH(int32_t slot) {
    // One-second pauses come before and after the slot number, then up to ten seconds are allowed
    // for the ACK.
    link_.delayMs(1000);
    link_.send(cmd::TEST_SLOT);
    link_.send(low8(slot));
    link_.delayMs(1000);
    return link_.receiveWithin(10000) == ACK;
}

// A group with a missing byte is never reported as good, even where the
// missing value would happen to make the sum come out right.
bool BoxProtocol::READBYTEFROMFLASH(Block32& payload) {
    link_.send(cmd::READ_FLASH);
    int32_t sum = 0;
    bool complete = true;
    for (int i = 0; i < 8; ++i) {
        payload[i] = link_.receiveFast();
        if (payload[i] < 0) {
            complete = false;
        } else {
            sum += payload[i];
        }
    }
    const int32_t checksum = link_.receive();
    return complete && checksum == (sum & 0xFF);
}

void BoxProtocol::SETRAMADR(int32_t address) {
    // The address goes as two seven-bit groups, low group first. Example: 300 sends 44 and then 2.
    link_.send(cmd::LOW_SEVEN_BITS);
    link_.send(low7(address));
    link_.send(cmd::RAM_HIGH_BITS);
    link_.send(low7(address >> 7));
}

int32_t BoxProtocol::READZEMBORAM() {
    link_.send(cmd::READ_RAM);
    return link_.receive();
}

bool BoxProtocol::READFILELISTFROMZEMBO(SlotRecords& records) {
    // Each record is a version byte followed by exactly 20 name bytes. The name is cut after its
    // last byte above 32 but keeps at least one byte: "AB" followed by 18 spaces gives "AB", and
    // 20 spaces give a single space. A version of 0 empties the name.
    for (int I = 0; I < kKeySlotCount; ++I) {
        link_.send(cmd::READ_SLOT_RECORD);
        link_.send(static_cast<uint8_t>(I));
        const int32_t version = link_.receive();
        if (version < 0) {
            return false;
        }
        KeySlot& rec = records[I];
        rec.version = version;
        rec.name.clear();
        std::size_t P = 1;
        for (int pos = 1; pos <= kSlotNameBytes; ++pos) {
            const int32_t b = link_.receive();
            if (b < 0) {
                return false;
            }
            rec.name.push_back(static_cast<char>(b));
            if (b > 32) {
                P = static_cast<std::size_t>(pos);
            }
        }
        rec.name.resize(P);
        if (version == 0) {
            rec.name.clear();
        }
    }
    return true;
}

// ---- DMX output and the tunnel ----

void BoxProtocol::DMXONOFF(bool on) {
    // Switching on sends the prepare command before DMX_ON; switching off needs only DMX_OFF.
    if (on) {
        link_.send(cmd::DMX_PREPARE);
        link_.send(cmd::DMX_ON);
    } else {
        link_.send(cmd::DMX_OFF);
    }
}

void BoxProtocol::SETDMXDATABYTE(int32_t data, int32_t channel) {
    // The channel is sent only when it differs from the mirror, and channel 0 always. Each level
    // advances the mirror by one, so writing channels 0..511 in order sends the channel only once.
    // Bit 7 of a level picks the command and its low seven bits follow: 200 goes as DMX_LEVEL_BIT7
    // and then 72.
    if (channel != currentDmxChannel || channel == 0) {
        link_.send(cmd::LOW_SEVEN_BITS);
        link_.send(low7(channel));
        link_.send(cmd::DMX_HIGH_BITS);
        link_.send(low7(channel >> 7));
        currentDmxChannel = channel;
    }
    link_.send((data & 0x80) ? cmd::DMX_LEVEL_BIT7 : cmd::DMX_LEVEL);
    link_.send(low7(data));
    ++currentDmxChannel;
}

void BoxProtocol::clearDmxFrame() {
    for (int channel = 0; channel < kDmxChannels; ++channel) {
        SETDMXDATABYTE(0, channel);
    }
}

// Sends two frames. The first has the guard in channels 0..3, 5 in channel 4, the code in 5 and
// the device type in 6, with all other channels zero, and stays on for firstWaitMs. After an
// optional pause, an all-zero frame stays on for secondWaitMs. A pause argument of zero skips its
// delay.
void BoxProtocol::bootloaderFrames(int32_t code, int32_t deviceType, uint16_t firstWaitMs,
                                   uint16_t offWaitMs, uint16_t secondWaitMs, uint16_t lastWaitMs) {
    link_.send(cmd::DMX_PREPARE);
    clearDmxFrame();
    for (int channel = 0; channel < 4; ++channel) {
        SETDMXDATABYTE(shared::kBootloaderGuard[static_cast<std::size_t>(channel)], channel);
    }
    SETDMXDATABYTE(5, 4);
    SETDMXDATABYTE(code, 5);
    SETDMXDATABYTE(deviceType, 6);
    link_.send(cmd::DMX_ON);
    link_.delayMs(firstWaitMs);
    link_.send(cmd::DMX_OFF);
    if (offWaitMs > 0) {
        link_.delayMs(offWaitMs);
    }
    clearDmxFrame();
    link_.send(cmd::DMX_ON);
    link_.delayMs(secondWaitMs);
    link_.send(cmd::DMX_OFF);
    if (lastWaitMs > 0) {
        link_.delayMs(lastWaitMs);
    }
}

// Start code with a five-second first frame and pauses after both off phases; STOPBLOVERDMX uses a
// one-second frame and no pauses.
void BoxProtocol::STARTBLOVERDMX(int32_t deviceType) {
    bootloaderFrames(kDmxStartCode, deviceType, 5000, 250, 300, 100);
}

void BoxProtocol::STOPBLOVERDMX(int32_t deviceType) {
    bootloaderFrames(kDmxStopCode, deviceType, 1000, 0, 500, 0);
}

void BoxProtocol::OPENDMXTUNNEL() {
    // The tunnel opens with 240 twice, the guard bytes and then 240 four times, each sent as a
    // tunnel byte. 240 has bit 7 set, so it goes as TUNNEL_BYTE_BIT7 followed by 112.
    link_.send(cmd::DMX_TUNNEL);
    SENDBYTEOVERTUNNEL(240);
    SENDBYTEOVERTUNNEL(240);
    for (uint8_t b : shared::kTunnelGuard) {
        SENDBYTEOVERTUNNEL(b);
    }
    for (int i = 0; i < 4; ++i) {
        SENDBYTEOVERTUNNEL(240);
    }
}

void BoxProtocol::SENDBYTEOVERTUNNEL(int32_t value) {
    // A value outside 0..255 sends nothing.
    if (value < 0 || value > 255) {
        return;
    }
    link_.send((value & 0x80) ? cmd::TUNNEL_BYTE_BIT7 : cmd::TUNNEL_BYTE);
    link_.send(low7(value));
}

void BoxProtocol::SEND4BYTEOVERTUNNEL(int32_t value1, int32_t value2, int32_t value3,
                                      int32_t value4) {
    // Uses the same encoding as SENDBYTEOVERTUNNEL in one eight-byte send, but without its range
    // check: only bit 7 and the low seven bits of each value are used.
    auto prefix = [](int32_t v) { return (v & 0x80) ? cmd::TUNNEL_BYTE_BIT7 : cmd::TUNNEL_BYTE; };
    link_.send8(prefix(value1), low7(value1), prefix(value2), low7(value2), prefix(value3),
                low7(value3), prefix(value4), low7(value4));
}

// The box counts its buffer in 0…127; a larger answer is a garbled byte and
// still gives at most 100 %.
int32_t BoxProtocol::GETPGDMXBUFFERLEVEL() {
    link_.send(cmd::DMX_BUFFER_LEVEL);
    const int32_t C = link_.receive();
    if (C < 0) {
        return -1;
    }
    // Example: a reply of 64 gives 6400 / 127 = 50, and 127 gives 100.
    return std::min(C * 100 / 127, 100);
}

}  // namespace zembo
