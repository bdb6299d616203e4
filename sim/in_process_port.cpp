/*
 * Connects the host-side serial port interface straight to a BoxModel in the same process. Written
 * bytes reach the model stamped with the clock's current time. Reads poll the model for replies,
 * sleeping the clock until the next reply or the timeout. Every byte in either direction goes into
 * wire_ with its time, and sentBytes and receivedBytes each pick one direction from it.
 * InProcessBox builds a virtual or steady clock, the model and the port together.
 */
#include "sim/in_process_port.h"

#include <algorithm>

namespace zembo::sim {

InProcessPort::InProcessPort(BoxModel& model, Clock& clock) : model_(model), clock_(clock) {}

namespace {

// Replies that reach a closed port are lost; what the host wrote before it
// closed the port still goes out on the line.
void dropArrivedReplies(BoxModel& model, Micros now) {
    // Discards each reply the model yields at now.
    while (model.hostReadOne(now)) {
    }
}

}  // namespace

void InProcessPort::close() {
    if (!open_) {
        return;
    }
    dropArrivedReplies(model_, clock_.now());
    open_ = false;
}

bool InProcessPort::connect(const std::string& portName) {
    // When acceptedName_ is set only that name connects, and a refused connect also closes the
    // port.
    if (portName.empty() || (acceptedName_ && *acceptedName_ != portName)) {
        open_ = false;
        return false;
    }
    dropArrivedReplies(model_, clock_.now());
    portName_ = portName;
    open_ = true;
    return true;
}

void InProcessPort::configure(int32_t baud) {
    // Only stored; the model's timing does not depend on it.
    baud_ = baud;
}

void InProcessPort::sendByte(uint8_t b) {
    sendBytes(std::span<const uint8_t>(&b, 1));
}

void InProcessPort::sendBytes(std::span<const uint8_t> bytes) {
    if (!open_ || bytes.empty()) {
        return;
    }
    const Micros now = clock_.now();
    for (uint8_t b : bytes) {
        // All bytes of one call share the same time stamp.
        wire_.push_back({WireByte::Direction::ToBox, b, now});
    }
    model_.hostWrite(bytes, now);
}

int32_t InProcessPort::receiveByte(int timeoutMs) {
    if (!open_) {
        return -1;
    }
    // A negative timeout counts as 0, giving a single poll.
    const Micros deadline = clock_.now() + millis(std::max(timeoutMs, 0));
    while (true) {
        const Micros now = clock_.now();
        if (auto b = model_.hostReadOne(now)) {
            wire_.push_back({WireByte::Direction::FromBox, *b, now});
            return *b;
        }
        if (now >= deadline) {
            return -1;
        }
        const auto next = model_.nextReplyTime();
        // Clamping makes each pass advance at least one microsecond and never sleep past the
        // deadline.
        const Micros wake = next ? std::clamp(*next, now + 1, deadline) : deadline;
        clock_.sleepUntil(wake);
    }
}

void InProcessPort::purge() {
    if (!open_) {
        return;
    }
    // As the program's own port does: what it sent right before still
    // reaches the box (a resync, a command), and only then is what came back
    // thrown away.
    clock_.sleepUntil(model_.hostLineFreeAt());
    model_.hostPurge(clock_.now());
}

std::vector<uint8_t> InProcessPort::sentBytes() const {
    std::vector<uint8_t> out;
    for (const auto& w : wire_) {
        if (w.direction == WireByte::Direction::ToBox) {
            out.push_back(w.byte);
        }
    }
    return out;
}

std::vector<uint8_t> InProcessPort::receivedBytes() const {
    std::vector<uint8_t> out;
    for (const auto& w : wire_) {
        if (w.direction == WireByte::Direction::FromBox) {
            out.push_back(w.byte);
        }
    }
    return out;
}

namespace {

std::unique_ptr<Clock> makeClock(TimeKind time) {
    if (time == TimeKind::Virtual) {
        // Virtual time uses a ManualClock, and any other kind a SteadyClock.
        return std::make_unique<ManualClock>();
    }
    return std::make_unique<SteadyClock>();
}

}  // namespace

// port is handed *clock, so clock must be declared, and thus constructed, before port.
InProcessBox::InProcessBox(const BoxConfig& config, TimeKind time)
    : clock(makeClock(time)), model(config), port(model, *clock) {}

}  // namespace zembo::sim
