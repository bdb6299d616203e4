// The target on the box's connector: units coming and going, the SPI
// instructions the box sends it and the commands that drive them.

#include "sim/box_model.h"

#include <algorithm>

namespace zembo::sim {

namespace {

// Reply the box gives for target commands whose answer the program ignores.
constexpr uint8_t kDone = 13;

// Times of real parts.
constexpr Micros kProgrammingEnableTime = millis(20);
// The delay before a programming-enable reply when no target answered, as against
// kProgrammingEnableTime when one did.
constexpr Micros kNoTargetGiveUp = millis(50);

}  // namespace

bool BoxModel::unitSpoiled() const {
    return std::any_of(config_.faults.begin(), config_.faults.end(), [this](const Fault& f) {
        return f.kind == FaultKind::UnitSilent && f.n == unitNumber_;
    });
}

bool BoxModel::targetAnswers() const {
    // A unit named by a UnitSilent fault still answers until something has been written to it, and
    // is silent after that.
    return targetPresent_ && !(target_.written && unitSpoiled());
}

void BoxModel::takeUnitAway(Micros t) {
    if (unitLeaves_) {
        // The callback gets the unit number and target with true in the third field, while
        // finishUnits passes false there.
        unitLeaves_({unitNumber_, target_, true, unitSpoiled()});
    }
    targetPresent_ = false;
    progMode_ = false;
    lastLoad_.reset();
    // No unit is present until bringNextUnitBy is called with a time at least swapGapMs later.
    // Programming mode and the pending page address leave with the old unit.
    nextUnitAt_ = t + millis(config_.swapGapMs);
}

void BoxModel::bringNextUnitBy(Micros t) {
    if (!nextUnitAt_ || t < *nextUnitAt_) {
        return;
    }
    nextUnitAt_.reset();
    // A fresh AvrTarget of the configured processor replaces the old one, and the unit number
    // rises by one.
    target_ = AvrTarget(config_.processor);
    target_.setRealTimes(config_.realistic);
    targetPresent_ = true;
    ++unitNumber_;
}

void BoxModel::finishUnits() {
    // Only a present unit that has been written is reported, so an untouched last unit leaves no
    // record.
    if (targetPresent_ && target_.written && unitLeaves_) {
        unitLeaves_({unitNumber_, target_, false, unitSpoiled()});
    }
}

AvrTarget::Transfer BoxModel::spi(const std::array<uint8_t, 4>& instruction) {
    // Without programming mode or an answering target, the instruction never reaches the target,
    // and the host sees 0xFF in all four bytes with zero busy time.
    if (!progMode_ || !targetAnswers()) {
        // Nobody drives the data line: it reads high.
        return {{0xFF, 0xFF, 0xFF, 0xFF}, 0};
    }
    return target_.execute(instruction, spiNow_);
}

void BoxModel::writeTargetByte(uint8_t data, Micros t) {
    // address_ counts bytes while the instruction addresses words, with bit 0 choosing the high
    // byte through 0x08 in the opcode. For address_ 0x000105 the write is {0x48, 0x00, 0x82,
    // data}.
    const uint32_t word = (address_ >> 1) & 0xFFFF;
    const uint8_t high = (address_ & 1) ? 0x08 : 0x00;
    const auto w = spi({static_cast<uint8_t>(0x40 | high), static_cast<uint8_t>(word >> 8),
                        static_cast<uint8_t>(word), data});
    // The byte is read straight back, and that value is the box's reply, so the host can compare
    // it with what it sent.
    const auto r = spi({static_cast<uint8_t>(0x20 | high), static_cast<uint8_t>(word >> 8),
                        static_cast<uint8_t>(word), 0});
    address_ = (address_ + 1) & 0xFFFFFF;
    busyFor(t, w.busy);
    reply({r.out[3]}, t + realistic(w.busy));
}

void BoxModel::loadTargetPage(const uint8_t* data, Micros t) {
    Micros busy = 0;
    // Each of the eight bytes gets its own address, so a load that starts at an odd address still
    // splits correctly into low and high bytes.
    for (int i = 0; i < 8; ++i) {
        const uint32_t a = (address_ + static_cast<uint32_t>(i)) & 0xFFFFFF;
        const uint32_t word = (a >> 1) & 0xFFFF;
        const uint8_t high = (a & 1) ? 0x08 : 0x00;
        busy += spi({static_cast<uint8_t>(0x40 | high), static_cast<uint8_t>(word >> 8),
                     static_cast<uint8_t>(word), data[i]})
                    .busy;
    }
    // For address_ 0x10 the bytes go to 0x10..0x17, lastLoad_ becomes 0x17 and address_ 0x18,
    // which may already lie in the next page.
    lastLoad_ = (address_ + 7) & 0xFFFFFF;
    address_ = (address_ + 8) & 0xFFFFFF;
    busyFor(t, busy);
    // The sum is the box's own: it confirms what arrived on the link.
    reply({sumOf(data, 8)}, t + realistic(busy), ReplyKind::Checksum);
}

// The address and instruction registers the target commands work from.
bool BoxModel::executeAddressCommand(uint8_t command, uint8_t arg) {
    switch (command) {
        case cmd::kAddressLow:
            // The low and middle address bytes also fill instruction bytes 2 and 1, so one address
            // setup serves both byte access and kExecuteRead/kExecuteWrite.
            address_ = (address_ & 0xFFFF00) | arg;
            instruction_[2] = arg;
            break;
        case cmd::kAddressMiddle:
            address_ = (address_ & 0xFF00FF) | (static_cast<uint32_t>(arg) << 8);
            instruction_[1] = arg;
            break;
        case cmd::kAddressHigh:
            address_ = (address_ & 0x00FFFF) | (static_cast<uint32_t>(arg) << 16);
            break;
        case cmd::kInstructionByte1:
            instruction_[0] = arg;
            break;
        default:
            // False tells the caller that the command is not an address or instruction command.
            return false;
    }
    return true;
}

bool BoxModel::executeTargetCommand(uint8_t command, const uint8_t* args, Micros t) {
    // Commands without arguments may pass null, read as 0; kLoadPage instead needs args to hold
    // eight bytes.
    const uint8_t arg = args ? args[0] : 0;
    switch (command) {
        case cmd::kProgrammingEnable: {
            ++programmingEnables_;
            // progMode_ is set before the SPI call, so spi() passes the enable instruction only to
            // an answering target; otherwise the echoed r.out[2] is 0xFF.
            progMode_ = targetAnswers();
            lastLoad_.reset();
            const auto r = spi({0xAC, kProgrammingEnableEcho, 0x00, 0x00});
            const Micros d = progMode_ ? kProgrammingEnableTime : kNoTargetGiveUp;
            busyFor(t, d);
            reply({r.out[2]}, t + realistic(d));
            break;
        }
        case cmd::kReleaseReset:
            progMode_ = false;
            // With target swapping on, releasing reset on a written unit is what sends it away.
            if (config_.swapTargets && targetPresent_ && target_.written) {
                takeUnitAway(t);
            }
            break;
        case cmd::kChipErase: {
            const auto r = spi({0xAC, 0x80, 0x00, 0x00});
            busyFor(t, r.busy);
            reply({kDone}, t + realistic(r.busy));
            break;
        }
        case cmd::kReadByte: {
            const uint32_t word = (address_ >> 1) & 0xFFFF;
            const uint8_t op = (address_ & 1) ? 0x28 : 0x20;
            const auto r =
                spi({op, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0});
            address_ = (address_ + 1) & 0xFFFFFF;
            reply({r.out[3]}, t);
            break;
        }
        case cmd::kWriteByte:
            writeTargetByte(arg, t);
            break;
        case cmd::kLoadPage:
            loadTargetPage(args, t);
            break;
        case cmd::kWritePage: {
            // The page written is the one the last loads went to.
            const uint16_t word = target_.pageWordAddress(lastLoad_.value_or(address_));
            const auto r =
                spi({0x4C, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0});
            lastLoad_.reset();
            busyFor(t, r.busy);
            reply({kDone}, t + realistic(r.busy));
            break;
        }
        case cmd::kExecuteWrite:
        case cmd::kExecuteRead: {
            // The fourth byte is the argument for a write and 0 for a read; the reply is the
            // fourth byte returned.
            const uint8_t byte4 = command == cmd::kExecuteWrite ? arg : 0;
            const auto r = spi({instruction_[0], instruction_[1], instruction_[2], byte4});
            busyFor(t, r.busy);
            reply({r.out[3]}, t + realistic(r.busy));
            break;
        }
        case cmd::kWriteLockClassic: {
            const uint8_t lb1 = arg & 1;
            const uint8_t lb2 = (arg >> 1) & 1;
            // Bits 0 and 1 of arg move to bits 2 and 1 of the second byte, so arg 3 gives 0xFF and
            // arg 0 gives 0xF9.
            const auto r = spi({0xAC, static_cast<uint8_t>(0xF9 | (lb1 << 2) | (lb2 << 1)), 0, 0});
            busyFor(t, r.busy);
            reply({kDone}, t + realistic(r.busy));
            break;
        }
        default:
            return false;
    }
    return true;
}

}  // namespace zembo::sim
