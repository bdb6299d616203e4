#pragma once

#include <array>
#include <cstdint>

#include "dmxnet/merge.h"
#include "protocol/box_protocol.h"

namespace zembo::dmxnet {

// Keeps the box's DMX frame equal to a wanted universe with the box's own
// level commands. Only channels that differ go out, in rising order, so a run
// of neighbours shares one channel address (the box moves its channel on
// after each level); a single unchanged channel between two changed ones goes
// along, as its level costs less than a new address. A send waits until the
// line has carried the one before: whatever changed meanwhile leaves with
// the next send, in its newest value, so nothing queues up.
class BoxFrameSender {
  public:
    BoxFrameSender(BoxProtocol& box, int32_t baud);

    // The box's frame is not known (just opened): every channel goes out.
    void forgetBoxFrame() { boxHas_.fill(-1); }
    bool differs(const Levels& wanted) const;
    bool lineBusy(int64_t nowUs) const { return nowUs < lineFreeUs_; }
    int64_t lineFreeUs() const { return lineFreeUs_; }

    struct Sent {
        int changed = 0;  // channels whose level changed
        int bytes = 0;    // on the line
    };
    // Sends the differences when the line is free; nothing while it is busy.
    Sent sendChanges(const Levels& wanted, int64_t nowUs);
    // The line's time for `bytes`, 10 bits a byte.
    int64_t wireTimeUs(int64_t bytes) const;

  private:
    bool changed(const Levels& wanted, int channel) const {
        return boxHas_[static_cast<std::size_t>(channel)] !=
               wanted[static_cast<std::size_t>(channel)];
    }
    void sendLevel(int channel, uint8_t level, Sent& sent);

    BoxProtocol& box_;
    int32_t baud_;
    std::array<int16_t, kUniverseSlots> boxHas_{};
    int64_t lineFreeUs_ = 0;
};

}  // namespace zembo::dmxnet
