#include "protocol/box_protocol.h"

#include <algorithm>

#include "core/processors.h"
#include "core/shared_values.h"

namespace zembo {

namespace {

uint8_t low8(int32_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

uint8_t low7(int32_t v) {
    return static_cast<uint8_t>(v & 0x7F);
}

constexpr int IDENTIFY_ATTEMPTS = 4;
constexpr int FLASH_BLOCK_TRIES = 5;
constexpr int SLOT_NAME_BYTES = 20;
constexpr int DMX_CHANNELS = 512;
constexpr int32_t DMX_START_CODE = 10;
constexpr int32_t DMX_STOP_CODE = 11;

}  // namespace

BoxProtocol::BoxProtocol(Link& link, TraceLog& log) : link_(link), log_(log) {}

// ---- identification and working modes ----

void BoxProtocol::sendResync() {
    for (uint8_t b : shared::RESYNC_PATTERN) {
        link_.OUTCOM(b);
    }
}

bool BoxProtocol::TESTPROGRAMMERREADY(BoxIdentity& identity) {
    identity.firmwareType = 0;
    identity.firmwareVersion = 0;
    AKTADR = -1;
    AKTDMXADR = -1;
    return INITPROGRAMMER(identity);
}

bool BoxProtocol::INITPROGRAMMER(BoxIdentity& identity) {
    AKTADR = -1;
    identity.flashCode = 0;
    identity.slotCount = 16;
    for (int attempt = 0; attempt < IDENTIFY_ATTEMPTS; ++attempt) {
        link_.CLEARINCOM();
        for (int i = 0; i < 4; ++i) {
            link_.OUTCOM(cmd::FILLER);
        }
        link_.DELAYMS(10);
        sendResync();
        for (int i = 0; i < 5; ++i) {
            link_.OUTCOM(cmd::FILLER);
        }
        link_.DELAYMS(10);
        link_.CLEARINCOM();
        link_.OUTCOM(cmd::IDENTIFY);
        identity.firmwareType = link_.INCOMFST();
        if (identity.firmwareType == ZEMBO) {
            break;
        }
    }
    if (identity.firmwareType == ZEMBO) {
        link_.OUTCOM(cmd::READ_PARAMETERS);
        identity.firmwareVersion = link_.INCOMFST();
        identity.bootloaderVersion = link_.INCOMFST();
        identity.flashCode = link_.INCOMFST();
        identity.slotCount = link_.INCOMFST();
        if (identity.slotCount != 4) {
            identity.slotCount = 16;
        }
        return true;
    }
    link_.OUTCOM(cmd::BOOTLOADER_ONLINE);
    if (link_.INCOMFST() == BOOTLOADER_ANSWER) {
        identity.firmwareType = ZEMBOBL;
        return true;
    }
    return false;
}

bool BoxProtocol::INITPROGMODE(BoxIdentity& identity) {
    if (!INITPROGRAMMER(identity)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        link_.OUTCOM(cmd::FILLER);
    }
    link_.DELAYMS(10);
    link_.CLEARINCOM();
    link_.OUTCOM(cmd::PROGRAMMING_ENABLE);
    if (link_.INCOMDLY(500) == PROGRAMMING_ENABLED) {
        return true;
    }
    link_.DELAYMS(100);
    link_.CLEARINCOM();
    return false;
}

void BoxProtocol::RELEASERESET() {
    AKTADR = -1;
    link_.OUTCOM(cmd::RELEASE_RESET);
    link_.DELAYMS(10);
}

void BoxProtocol::STOPAVR() {
    AKTADR = -1;
    link_.OUTCOM(cmd::PROGRAMMING_ENABLE);
    link_.INCOM();
}

void BoxProtocol::BOOTLOADERSTARTEN(int32_t port, int32_t baud) {
    AKTADR = -1;
    link_.CLOSECOM();
    link_.DELAYMS(200);
    link_.OPENCOM(port, baud);
    link_.DELAYMS(200);
    link_.CLEARINCOM();
    link_.OUTCOM(cmd::FILLER);
    link_.DELAYMS(20);
    link_.OUTCOM(cmd::FILLER);
    link_.DELAYMS(20);
    link_.OUTCOM(cmd::START_BOOTLOADER);
    link_.DELAYMS(3000);
}

// ---- in-system programming of the target ----

bool BoxProtocol::SETAVRADR(int32_t ADR) {
    if (ADR == AKTADR && ADR != 0) {
        return true;
    }
    link_.OUTCOM(cmd::ADDRESS_LOW);
    link_.OUTCOM(low8(ADR));
    link_.OUTCOM(cmd::ADDRESS_MIDDLE);
    link_.OUTCOM(low8(ADR >> 8));
    link_.OUTCOM(cmd::ADDRESS_HIGH);
    link_.OUTCOM(low8(ADR >> 16));
    AKTADR = ADR;
    return true;
}

// After a reply that never came the box may or may not have advanced its
// address; the next access must send it again rather than trust the mirror.
int32_t BoxProtocol::READAVRBYTE(int32_t ADR) {
    SETAVRADR(ADR);
    link_.OUTCOM(cmd::READ_BYTE);
    const int32_t value = link_.INCOM();
    AKTADR = value < 0 ? -1 : AKTADR + 1;
    return value;
}

int32_t BoxProtocol::PROGAVRBYTE(int32_t ADR, int32_t DATA) {
    SETAVRADR(ADR);
    link_.OUTCOM(cmd::WRITE_BYTE);
    link_.OUTCOM(low8(DATA));
    const int32_t value = link_.INCOM();
    AKTADR = value < 0 ? -1 : AKTADR + 1;
    return value;
}

bool BoxProtocol::MOVEAVRPAGE(int32_t ADR, const TDATARY& DA) {
    SETAVRADR(ADR);
    link_.OUTCOM(cmd::LOAD_PAGE);
    int32_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        link_.OUTCOM(low8(DA[i]));
        sum += low8(DA[i]);
    }
    const int32_t reply = link_.INCOM();
    AKTADR = reply < 0 ? -1 : AKTADR + 8;
    return reply == (sum & 0xFF);
}

bool BoxProtocol::PROGAVRPAGE() {
    link_.OUTCOM(cmd::WRITE_PAGE);
    return link_.INCOM() >= 0;
}

void BoxProtocol::ERASEAVR() {
    link_.OUTCOM(cmd::CHIP_ERASE);
    link_.INCOM();
    link_.DELAYMS(100);
}

// One write instruction of the target ($AC, byte2, 0, byte4), its reply
// ignored. With `full` false only bytes 2 and 4 are sent: the box keeps bytes
// 1 and 3 of the instruction before.
void BoxProtocol::writeInstruction(uint8_t byte2, int32_t byte4, bool full) {
    if (full) {
        link_.OUTCOM(cmd::INSTRUCTION_BYTE1);
        link_.OUTCOM(0xAC);
    }
    link_.OUTCOM(cmd::ADDRESS_MIDDLE);
    link_.OUTCOM(byte2);
    if (full) {
        link_.OUTCOM(cmd::ADDRESS_LOW);
        link_.OUTCOM(0x00);
    }
    link_.OUTCOM(cmd::EXECUTE_WRITE);
    link_.OUTCOM(low8(byte4));
    link_.INCOM();
}

// The raw instructions below pass their bytes 2 and 3 through commands 241
// and 240, which are also the box's address registers: the mirror is stale
// afterwards.
void BoxProtocol::PROGAVRLOCK(int32_t DATA) {
    if (!isClassic(state_.job.processor)) {
        writeInstruction(0xE0, DATA, true);
        AKTADR = -1;
    } else {
        link_.OUTCOM(cmd::WRITE_LOCK_CLASSIC);
        link_.OUTCOM(low8(DATA));
        link_.INCOM();
    }
}

void BoxProtocol::PROGFUSEBITS(int32_t processor, int32_t FE, int32_t FH, int32_t FL) {
    link_.CLEARINCOM();
    if (isClassic(state_.job.processor)) {
        return;
    }
    AKTADR = -1;
    writeInstruction(0xA0, FL, true);
    // Bytes 1 and 3 are still in the box; only byte 2 picks the next fuse.
    writeInstruction(0xA8, FH, false);
    if (GETPROZEXFUSE(processor)) {
        writeInstruction(0xA4, FE, false);
    }
}

int32_t BoxProtocol::READAVRLOCK() {
    AKTADR = -1;
    link_.OUTCOM(cmd::INSTRUCTION_BYTE1);
    link_.OUTCOM(0x58);
    link_.OUTCOM(cmd::ADDRESS_MIDDLE);
    link_.OUTCOM(0x00);
    link_.OUTCOM(cmd::ADDRESS_LOW);
    link_.OUTCOM(0x00);
    link_.OUTCOM(cmd::EXECUTE_READ);
    return link_.INCOM();
}

int32_t BoxProtocol::READSIGNATURE() {
    // 208 and the raw instruction both leave the box's address elsewhere.
    AKTADR = -1;
    link_.OUTCOM(cmd::PROGRAMMING_ENABLE);
    if (link_.INCOM() < 0) {
        return -2;
    }
    link_.OUTCOM(cmd::INSTRUCTION_BYTE1);
    link_.OUTCOM(0x30);
    link_.OUTCOM(cmd::ADDRESS_MIDDLE);
    link_.OUTCOM(0x00);
    int32_t bytes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        link_.OUTCOM(cmd::ADDRESS_LOW);
        link_.OUTCOM(static_cast<uint8_t>(i));
        link_.OUTCOM(cmd::EXECUTE_READ);
        bytes[i] = link_.INCOM();
        if (bytes[i] < 0) {
            return -1;
        }
    }
    const int32_t signature = bytes[0] + 256 * bytes[1] + 65536 * bytes[2];
    return signature == 0xFFFFFF ? 0 : signature;
}

// ---- the box's flash store and RAM ----

void BoxProtocol::SENDPRFILEANZ(int32_t count) {
    link_.OUTCOM(cmd::SLOT_COUNT);
    link_.OUTCOM(low7(count));
}

void BoxProtocol::SENDFLASHSECT(int32_t sector) {
    link_.OUTCOM(cmd::SELECT_SECTOR);
    link_.OUTCOM(low7(sector));
}

bool BoxProtocol::CLRFLASHSEKTOR() {
    link_.OUTCOM(cmd::CLEAR_SECTOR);
    return link_.INCOMDLY(10000) >= 0;
}

bool BoxProtocol::RESETFLASHPROG() {
    link_.OUTCOM(cmd::RESET_FLASH_POINTER);
    return link_.INCOM() == ACK;
}

bool BoxProtocol::WRITEZEMBOBYTEINFLASH(const TDATARY& DA) {
    if (std::all_of(DA.begin(), DA.end(), [](int32_t v) { return low8(v) == 0xFF; })) {
        link_.OUTCOM(cmd::SKIP_FLASH_BLOCK);
        return link_.INCOM() == ACK;
    }
    int32_t sum = 0;
    for (int32_t v : DA) {
        sum += low8(v);
    }
    const int32_t CS = sum & 0xFF;
    for (int attempt = 0; attempt < FLASH_BLOCK_TRIES; ++attempt) {
        link_.OUTCOM32DBT(cmd::WRITE_FLASH_BLOCK, DA);
        const int32_t reply = link_.INCOM();
        if (reply == CS) {
            return MOVEDATINFLASHPAGEPROG();
        }
        log_.APPENDLOGFILE("Prüfsumme Ist  : ", reply);
        log_.APPENDLOGFILE("Prüfsumme Soll : ", CS);
        sendResync();
        for (int i = 0; i < 3; ++i) {
            link_.OUTCOM(cmd::FILLER);
        }
        link_.CLEARINCOM();
    }
    return false;
}

bool BoxProtocol::MOVEDATINFLASHPAGEPROG() {
    link_.OUTCOM(cmd::MOVE_FLASH_BLOCK);
    return link_.INCOM() == ACK;
}

bool BoxProtocol::PROGFLASHPAGEREST() {
    link_.OUTCOM(cmd::FLASH_PAGE_REST);
    return link_.INCOM() == ACK;
}

bool BoxProtocol::TESTFLASH(int32_t slot) {
    link_.DELAYMS(1000);
    link_.OUTCOM(cmd::TEST_SLOT);
    link_.OUTCOM(low8(slot));
    link_.DELAYMS(1000);
    return link_.INCOMDLY(10000) == ACK;
}

// A group with a missing byte is never reported as good, even where the
// missing value would happen to make the sum come out right.
bool BoxProtocol::READBYTEFROMFLASH(TDATARY& DA) {
    link_.OUTCOM(cmd::READ_FLASH);
    int32_t sum = 0;
    bool complete = true;
    for (int i = 0; i < 8; ++i) {
        DA[i] = link_.INCOMFST();
        if (DA[i] < 0) {
            complete = false;
        } else {
            sum += DA[i];
        }
    }
    const int32_t checksum = link_.INCOM();
    return complete && checksum == (sum & 0xFF);
}

void BoxProtocol::SETRAMADR(int32_t ADR) {
    link_.OUTCOM(cmd::LOW_SEVEN_BITS);
    link_.OUTCOM(low7(ADR));
    link_.OUTCOM(cmd::RAM_HIGH_BITS);
    link_.OUTCOM(low7(ADR >> 7));
}

int32_t BoxProtocol::READZEMBORAM() {
    link_.OUTCOM(cmd::READ_RAM);
    return link_.INCOM();
}

bool BoxProtocol::READFILELISTFROMZEMBO(SlotRecords& records) {
    for (int I = 0; I < kKeySlotCount; ++I) {
        link_.OUTCOM(cmd::READ_SLOT_RECORD);
        link_.OUTCOM(static_cast<uint8_t>(I));
        const int32_t version = link_.INCOM();
        if (version < 0) {
            return false;
        }
        KeySlot& rec = records[I];
        rec.version = version;
        rec.name.clear();
        std::size_t P = 1;
        for (int pos = 1; pos <= SLOT_NAME_BYTES; ++pos) {
            const int32_t b = link_.INCOM();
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

void BoxProtocol::DMXONOFF(bool ON) {
    if (ON) {
        link_.OUTCOM(cmd::DMX_PREPARE);
        link_.OUTCOM(cmd::DMX_ON);
    } else {
        link_.OUTCOM(cmd::DMX_OFF);
    }
}

void BoxProtocol::SETDMXDATABYTE(int32_t DATA, int32_t DMXADR) {
    if (DMXADR != AKTDMXADR || DMXADR == 0) {
        link_.OUTCOM(cmd::LOW_SEVEN_BITS);
        link_.OUTCOM(low7(DMXADR));
        link_.OUTCOM(cmd::DMX_HIGH_BITS);
        link_.OUTCOM(low7(DMXADR >> 7));
        AKTDMXADR = DMXADR;
    }
    link_.OUTCOM((DATA & 0x80) ? cmd::DMX_LEVEL_BIT7 : cmd::DMX_LEVEL);
    link_.OUTCOM(low7(DATA));
    ++AKTDMXADR;
}

void BoxProtocol::clearDmxFrame() {
    for (int channel = 0; channel < DMX_CHANNELS; ++channel) {
        SETDMXDATABYTE(0, channel);
    }
}

void BoxProtocol::bootloaderFrames(int32_t code, int32_t deviceType, uint16_t firstWaitMs,
                                   uint16_t offWaitMs, uint16_t secondWaitMs, uint16_t lastWaitMs) {
    link_.OUTCOM(cmd::DMX_PREPARE);
    clearDmxFrame();
    for (int channel = 0; channel < 4; ++channel) {
        SETDMXDATABYTE(shared::BOOTLOADER_GUARD[static_cast<std::size_t>(channel)], channel);
    }
    SETDMXDATABYTE(5, 4);
    SETDMXDATABYTE(code, 5);
    SETDMXDATABYTE(deviceType, 6);
    link_.OUTCOM(cmd::DMX_ON);
    link_.DELAYMS(firstWaitMs);
    link_.OUTCOM(cmd::DMX_OFF);
    if (offWaitMs > 0) {
        link_.DELAYMS(offWaitMs);
    }
    clearDmxFrame();
    link_.OUTCOM(cmd::DMX_ON);
    link_.DELAYMS(secondWaitMs);
    link_.OUTCOM(cmd::DMX_OFF);
    if (lastWaitMs > 0) {
        link_.DELAYMS(lastWaitMs);
    }
}

void BoxProtocol::STARTBLOVERDMX(int32_t deviceType) {
    bootloaderFrames(DMX_START_CODE, deviceType, 5000, 250, 300, 100);
}

void BoxProtocol::STOPBLOVERDMX(int32_t deviceType) {
    bootloaderFrames(DMX_STOP_CODE, deviceType, 1000, 0, 500, 0);
}

void BoxProtocol::OPENDMXTUNNEL() {
    link_.OUTCOM(cmd::DMX_TUNNEL);
    SENDBYTEOVERTUNNEL(240);
    SENDBYTEOVERTUNNEL(240);
    for (uint8_t b : shared::TUNNEL_GUARD) {
        SENDBYTEOVERTUNNEL(b);
    }
    for (int i = 0; i < 4; ++i) {
        SENDBYTEOVERTUNNEL(240);
    }
}

void BoxProtocol::SENDBYTEOVERTUNNEL(int32_t DAT) {
    if (DAT < 0 || DAT > 255) {
        return;
    }
    link_.OUTCOM((DAT & 0x80) ? cmd::TUNNEL_BYTE_BIT7 : cmd::TUNNEL_BYTE);
    link_.OUTCOM(low7(DAT));
}

void BoxProtocol::SEND4BYTEOVERTUNNEL(int32_t DAT1, int32_t DAT2, int32_t DAT3, int32_t DAT4) {
    auto prefix = [](int32_t v) { return (v & 0x80) ? cmd::TUNNEL_BYTE_BIT7 : cmd::TUNNEL_BYTE; };
    link_.OUTCOM8BT(prefix(DAT1), low7(DAT1), prefix(DAT2), low7(DAT2), prefix(DAT3), low7(DAT3),
                    prefix(DAT4), low7(DAT4));
}

// The box counts its buffer in 0…127; a larger answer is a garbled byte and
// still gives at most 100 %.
int32_t BoxProtocol::GETPGDMXBUFFERLEVEL() {
    link_.OUTCOM(cmd::DMX_BUFFER_LEVEL);
    const int32_t C = link_.INCOM();
    if (C < 0) {
        return -1;
    }
    return std::min(C * 100 / 127, 100);
}

}  // namespace zembo
