/*
 * Simulates the box's DMX line and the bootloader in each fixture on it. DmxLine holds the frame
 * and the tunnel buffer, and advance hands due tunnel bytes (one slot apart) and completed frames
 * to every fixture in time order. nextEvent gives the earliest pending time, so a caller can step
 * straight to it. A Fixture enters its bootloader on a start frame of its device type, opens the
 * tunnel on the fill byte followed by the tunnel guard, then feeds bytes to its BootloaderCore,
 * queuing up to two while busy.
 */
#include "sim/dmx.h"

#include <algorithm>

#include "core/processors.h"
#include "core/shared_values.h"

namespace zembo::sim {

namespace {

uint32_t fixtureAppBytes(uint32_t flashBytes, uint32_t pageBytes) {
    // The bootloader takes the top eighth of the flash.
    const uint32_t boot = std::max(flashBytes / 8, pageBytes);
    return flashBytes > boot ? flashBytes - boot : 0;
}

}  // namespace

Fixture::Fixture(int deviceType, int32_t processor)
    : deviceType_(deviceType),
      processor_(processor),
      flash_(static_cast<std::size_t>(flashBytesOf(processor)), 0xFF),
      core_(static_cast<uint32_t>(pageBytesOf(processor)),
            fixtureAppBytes(static_cast<uint32_t>(flashBytesOf(processor)),
                            static_cast<uint32_t>(pageBytesOf(processor)))) {}

void Fixture::receiveFrame(const DmxFrame& frame) {
    const auto& guard = shared::kBootloaderGuard;
    // Guard, marker and device type must all match; ordinary lighting frames are ignored.
    if (!std::equal(guard.begin(), guard.end(), frame.begin()) || frame[4] != kControlMarker ||
        frame[6] != deviceType_) {
        return;
    }
    // A repeated start frame in the bootloader changes nothing. A fresh entry clears the tunnel
    // state, the five-byte window, the UART and the core.
    if (frame[5] == kStartCode && !inBootloader_) {
        inBootloader_ = true;
        tunnelOpen_ = false;
        recent_ = {};
        uart_.clear();
        core_.reset();
    } else if (frame[5] == kStopCode && inBootloader_) {
        leaveBootloader();
    }
}

void Fixture::leaveBootloader() {
    // A bootloader never jumps into an erased application.
    if (BootloaderCore::applicationPresent(flash_)) {
        inBootloader_ = false;
        tunnelOpen_ = false;
    }
}

void Fixture::receiveTunnelByte(uint8_t b, Micros t, bool realistic) {
    if (!inBootloader_) {
        return;
    }
    // Queued bytes are worked off first, so the new byte is handled after them, in order.
    advance(t, realistic);
    if (busyUntil_ > t) {
        // While busy, two bytes fit in the UART; a third or later byte is lost and counted.
        if (uart_.size() < 2) {
            uart_.push_back(b);
        } else {
            ++overruns_;
        }
        return;
    }
    process(b, t, realistic);
}

void Fixture::advance(Micros t, bool realistic) {
    // process may push busyUntil_ forward, so the loop stops as soon as the next byte falls after
    // t.
    while (!uart_.empty() && busyUntil_ <= t) {
        const uint8_t b = uart_.front();
        uart_.pop_front();
        process(b, busyUntil_, realistic);
    }
}

std::optional<Micros> Fixture::nextEvent() const {
    if (uart_.empty()) {
        return std::nullopt;
    }
    return busyUntil_;
}

void Fixture::process(uint8_t b, Micros t, bool realistic) {
    if (!inBootloader_) {
        return;
    }
    if (!tunnelOpen_) {
        // recent_ is a window over the last five bytes. The tunnel opens when its oldest byte is
        // kTunnelFill and the bytes after it match kTunnelGuard.
        std::rotate(recent_.begin(), recent_.begin() + 1, recent_.end());
        recent_.back() = b;
        const auto& guard = shared::kTunnelGuard;
        if (recent_[0] == kTunnelFill &&
            std::equal(guard.begin(), guard.end(), recent_.begin() + 1)) {
            tunnelOpen_ = true;
            core_.reset();
        }
        return;
    }
    const auto step = core_.feed(b, flash_, version_);
    // Busy time applies only in realistic mode, so otherwise bytes never queue.
    if (realistic && step.busy > 0) {
        busyUntil_ = t + step.busy;
    }
    if (step.startApplication) {
        // The version comes from the announced one, or for a forced start from the signature block
        // of the application area; failing both, the old version stays.
        if (core_.announcedVersion()) {
            version_ = *core_.announcedVersion();
        } else if (core_.forced()) {
            if (auto v = signatureBlockVersion(flash_, core_.appBytes())) {
                version_ = *v;
            }
        }
        inBootloader_ = false;
        tunnelOpen_ = false;
    }
}

DmxLine::DmxLine(std::vector<Fixture>& fixtures, bool realistic)
    : fixtures_(fixtures), realistic_(realistic) {}

void DmxLine::reset() {
    frame_.fill(0);
    outputOn_ = false;
    tunnelMode_ = false;
    tunnel_.clear();
    nextFrame_.reset();
}

void DmxLine::deliverFrame() {
    for (auto& f : fixtures_) {
        f.receiveFrame(frame_);
    }
}

void DmxLine::frameChanged(Micros t) {
    if (!outputOn_ || tunnelMode_) {
        return;
    }
    if (!realistic_) {
        deliverFrame();
        return;
    }
    // Later changes before that frame ends ride along with it. With onSince_ 1000, t 30000 and
    // kDmxFrame 22760, elapsed 29000 holds one whole frame, so nextFrame_ is 1000 + 2 × 22760 =
    // 46520.
    if (!nextFrame_) {
        // The change reaches the fixtures with the end of the frame that is
        // on the line now.
        const Micros elapsed = std::max<Micros>(0, t - onSince_);
        nextFrame_ = onSince_ + (elapsed / kDmxFrame + 1) * kDmxFrame;
    }
}

void DmxLine::setChannel(int channel, uint8_t level, Micros t) {
    if (channel < 0 || channel >= kDmxChannels) {
        return;
    }
    frame_[static_cast<std::size_t>(channel)] = level;
    frameChanged(t);
}

void DmxLine::prepare(Micros t) {
    if (tunnelMode_) {
        // Whatever the tunnel still held is dropped with the switch.
        tunnel_.clear();
        tunnelMode_ = false;
        if (outputOn_) {
            // Frame timing restarts at the switch back.
            onSince_ = t;
        }
        frameChanged(t);
    }
}

void DmxLine::switchOutput(bool on, Micros t) {
    if (on == outputOn_) {
        return;
    }
    outputOn_ = on;
    // Switching off drops a pending frame; switching on times frames from t.
    nextFrame_.reset();
    if (on) {
        onSince_ = t;
        frameChanged(t);
    }
}

void DmxLine::openTunnel(Micros t) {
    (void)t;
    tunnelMode_ = true;
    nextFrame_.reset();
}

bool DmxLine::pushTunnel(uint8_t b, Micros t) {
    if (!tunnelMode_) {
        // Outside tunnel mode the byte is accepted but not kept.
        return true;
    }
    if (tunnel_.size() >= kTunnelCapacity) {
        ++overruns_;
        return false;
    }
    if (tunnel_.empty()) {
        // The head byte starts once the line is free and takes one slot: with lineFree_ 1000 and t
        // 900, headDone_ is 1044.
        headDone_ = std::max(t, lineFree_) + kDmxSlot;
    }
    tunnel_.push_back(b);
    return true;
}

std::optional<Micros> DmxLine::nextEvent() const {
    std::optional<Micros> next;
    auto consider = [&next](std::optional<Micros> t) {
        if (t && (!next || *t < *next)) {
            next = t;
        }
    };
    if (!tunnel_.empty()) {
        consider(headDone_);
    }
    consider(nextFrame_);
    for (const auto& f : fixtures_) {
        consider(f.nextEvent());
    }
    return next;
}

void DmxLine::advance(Micros t) {
    while (true) {
        const bool tunnelDue = !tunnel_.empty() && headDone_ <= t;
        const bool frameDue = nextFrame_ && *nextFrame_ <= t;
        if (!tunnelDue && !frameDue) {
            break;
        }
        // A tunnel byte due at the same moment as a frame goes first.
        if (tunnelDue && (!frameDue || headDone_ <= *nextFrame_)) {
            const uint8_t b = tunnel_.front();
            tunnel_.pop_front();
            const Micros at = headDone_;
            // lineFree_ makes a byte pushed after the buffer emptied start no earlier than the
            // last one finished.
            lineFree_ = at;
            if (!tunnel_.empty()) {
                headDone_ = at + kDmxSlot;
            }
            for (auto& f : fixtures_) {
                f.receiveTunnelByte(b, at, realistic_);
            }
        } else {
            nextFrame_.reset();
            deliverFrame();
        }
    }
    // Then the fixtures work off what their UARTs held up to t.
    for (auto& f : fixtures_) {
        f.advance(t, realistic_);
    }
}

}  // namespace zembo::sim
