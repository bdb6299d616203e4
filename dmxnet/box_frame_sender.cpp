/*
 * Sends the box only the channel levels that differ from what it is known to hold, and paces the
 * sends by the estimated time the bytes need on the serial line.
 */
#include "dmxnet/box_frame_sender.h"

#include <algorithm>

namespace zembo::dmxnet {

BoxFrameSender::BoxFrameSender(BoxProtocol& box, int32_t baud)
    : box_(box), baud_(std::max(baud, 1)) {
    forgetBoxFrame();
}

bool BoxFrameSender::differs(const Levels& wanted) const {
    for (int ch = 0; ch < kUniverseSlots; ++ch) {
        if (changed(wanted, ch)) {
            return true;
        }
    }
    return false;
}

int64_t BoxFrameSender::wireTimeUs(int64_t bytes) const {
    // Ten bit times per byte, rounded up: 6 bytes at 38400 baud give 1562.5, so 1563 µs.
    return (bytes * 10 * 1'000'000 + baud_ - 1) / baud_;
}

void BoxFrameSender::sendLevel(int channel, uint8_t level, Sent& sent) {
    // SETDMXDATABYTE sends the channel address unless the box is already there.
    const bool addressed = channel != box_.currentDmxChannel || channel == 0;
    box_.SETDMXDATABYTE(level, channel);
    sent.bytes += addressed ? 6 : 2;
    boxHas_[static_cast<std::size_t>(channel)] = level;
}

BoxFrameSender::Sent BoxFrameSender::sendChanges(const Levels& wanted, int64_t nowUs) {
    Sent sent;
    // Nothing is sent while earlier bytes are still on the line; boxHas_ is untouched, so the
    // changes go out on a later call.
    if (lineBusy(nowUs)) {
        return sent;
    }
    for (int ch = 0; ch < kUniverseSlots; ++ch) {
        const auto level = wanted[static_cast<std::size_t>(ch)];
        if (changed(wanted, ch)) {
            ++sent.changed;
            sendLevel(ch, level, sent);
        } else if (ch > 0 && ch + 1 < kUniverseSlots && box_.currentDmxChannel == ch &&
                   changed(wanted, ch + 1)) {
            // Bridging one unchanged channel: two bytes instead of a new address's four.
            sendLevel(ch, level, sent);
        }
    }
    // The time is added to the later of now and the old end, so quick calls queue up.
    lineFreeUs_ = std::max(lineFreeUs_, nowUs) + wireTimeUs(sent.bytes);
    return sent;
}

}  // namespace zembo::dmxnet
