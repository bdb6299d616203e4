/*
 * Interprets the bootloader's byte stream against a caller-owned flash vector, and scans images
 * for version markers. feed() turns a prefix byte plus a following byte below 0x80 into one data
 * byte for the page buffer, and hands every other byte to execute() as a command. The page buffer,
 * its fill position, the write pointer and the version verdict persist between calls, and reset()
 * clears them all. Once an announced version matches the current one, erase and program answer
 * kNak.
 */
#include "sim/bootloader.h"

#include <algorithm>

#include "core/shared_values.h"

namespace zembo::sim {

namespace {

constexpr Micros kPageWrite = 4500;

}  // namespace

// The payload's low seven bits are unmasked by XOR with a mask chosen by the prefix, and bit 7
// comes from the prefix alone. Any prefix other than kDataPrefixHigh counts as low.
uint8_t decodeDataByte(uint8_t prefix, uint8_t payload) {
    const bool high = prefix == kDataPrefixHigh;
    const uint8_t mask = high ? shared::kPayloadMaskHigh : shared::kPayloadMaskLow;
    const uint8_t low = static_cast<uint8_t>((payload ^ mask) & 0x7F);
    return static_cast<uint8_t>(low | (high ? 0x80 : 0x00));
}

BootloaderCore::BootloaderCore(uint32_t pageBytes, uint32_t appBytes)
    : pageBytes_(pageBytes), appBytes_(appBytes), buffer_(pageBytes, 0xFF) {}

void BootloaderCore::reset() {
    clearBuffer();
    pointer_ = 0;
    prefix_.reset();
    announced_.reset();
    forced_ = false;
    refused_ = false;
}

void BootloaderCore::clearBuffer() {
    std::fill(buffer_.begin(), buffer_.end(), 0xFF);
    position_ = 0;
}

bool BootloaderCore::applicationPresent(const std::vector<uint8_t>& flash) {
    // A vector of fewer than two bytes counts as no application.
    return flash.size() >= 2 && !(flash[0] == 0xFF && flash[1] == 0xFF);
}

BootloaderCore::Step BootloaderCore::feed(uint8_t b, std::vector<uint8_t>& flash,
                                          int currentVersion) {
    // A byte of 0x80 or more after a prefix drops that prefix and is read afresh as a prefix or a
    // command.
    if (prefix_ && b < 0x80) {
        const uint8_t data = decodeDataByte(*prefix_, b);
        prefix_.reset();
        // A page buffer holds one page; what comes beyond it before the page
        // is programmed has nowhere to go.
        if (position_ < pageBytes_) {
            buffer_[position_] = data;
        }
        // position_ keeps counting past the page, so the version command still sees how many data
        // bytes arrived.
        ++position_;
        return {};
    }
    prefix_.reset();
    if (b == kDataPrefixLow || b == kDataPrefixHigh) {
        prefix_ = b;
        return {};
    }
    return execute(b, flash, currentVersion);
}

BootloaderCore::Step BootloaderCore::execute(uint8_t command, std::vector<uint8_t>& flash,
                                             int currentVersion) {
    Step step;
    switch (command) {
        case kBootloaderOnline:
            step.reply = {kBootloaderOnlineReply};
            break;
        case kBootloaderPageSize:
            // The page size is sent in units of 32 bytes, so 128-byte pages answer 4.
            step.reply = {static_cast<uint8_t>(pageBytes_ / 32)};
            break;
        case kBootloaderClearPointer:
            pointer_ = 0;
            clearBuffer();
            break;
        case kBootloaderVersion:
            // The version word is the first word sent since the pointer was
            // cleared; a zero word follows it.
            if (position_ >= 2) {
                // Little-endian: the first data byte is the low half. Fewer than two buffered
                // bytes leave the previous verdict in place.
                const int word = buffer_[0] | (buffer_[1] << 8);
                if (word == 0xFFFF) {
                    forced_ = true;
                    refused_ = false;
                    announced_.reset();
                } else {
                    forced_ = false;
                    refused_ = word == currentVersion;
                    announced_ = word;
                }
            }
            break;
        case kBootloaderErase:
            if (refused_) {
                step.reply = {kNak};
                break;
            }
            // Only the application area is erased, capped at the flash size, and the pointer and
            // page buffer are left alone. Busy counts whole pages: 30720 bytes in 128-byte pages
            // give 240 × 4500 = 1,080,000 µs.
            std::fill(flash.begin(), flash.begin() + std::min<std::size_t>(appBytes_, flash.size()),
                      0xFF);
            step.reply = {kAck};
            step.busy = static_cast<Micros>(appBytes_ / pageBytes_) * kPageWrite;
            break;
        case kBootloaderProgram:
            // A page that would end past the application area or the flash is refused and its
            // buffered bytes discarded; the pointer stays where it was.
            if (refused_ || pointer_ + pageBytes_ > appBytes_ ||
                pointer_ + pageBytes_ > flash.size()) {
                clearBuffer();
                step.reply = {kNak};
                break;
            }
            // Programming without an erase can only clear bits.
            for (uint32_t i = 0; i < pageBytes_; ++i) {
                flash[pointer_ + i] &= buffer_[i];
            }
            pointer_ += pageBytes_;
            clearBuffer();
            step.reply = {kAck};
            step.busy = kPageWrite;
            break;
        case kBootloaderStartApplication:
            if (!applicationPresent(flash)) {
                step.reply = {kNak};
                break;
            }
            step.reply = {kAck};
            step.startApplication = true;
            break;
        default:
            break;
    }
    return step;
}

std::optional<int> signatureBlockVersion(const std::vector<uint8_t>& flash, uint32_t size) {
    const uint32_t end = std::min<uint32_t>(size, static_cast<uint32_t>(flash.size()));
    // a + 3 < end keeps all four bytes inside both the limit and the vector, and the first match
    // from address 0 wins. versionMarker scans the same way.
    for (uint32_t a = 0; a + 3 < end; ++a) {
        if (flash[a] == 0xA5 && flash[a + 1] == 0x55 && flash[a + 2] >= 5 && flash[a + 2] <= 7) {
            return flash[a + 3];
        }
    }
    return std::nullopt;
}

std::optional<int> versionMarker(const std::vector<uint8_t>& flash, uint32_t size) {
    const uint32_t end = std::min<uint32_t>(size, static_cast<uint32_t>(flash.size()));
    for (uint32_t a = 0; a + 3 < end; ++a) {
        if (flash[a] == 0xA5 && flash[a + 1] == 0xAA && flash[a + 2] == 0x55) {
            return flash[a + 3];
        }
    }
    return std::nullopt;
}

}  // namespace zembo::sim
