/*
 * Simulates the box's side of a timed serial link. hostWrite stamps each host byte with the time
 * it reaches the box and queues it on line_. runUntil moves arrived bytes into the receive buffer
 * and hands them one at a time to the bootloader or the firmware parser; reply queues answer bytes
 * on output_, each with the time it reaches the host, for hostRead to collect. Processing never
 * starts before busyUntil_, which long operations push forward only in realistic mode, and bytes
 * processed within a restart's deafUntil_ window are thrown away. The firmware gathers a command's
 * argument bytes in pending_ before execute offers the command to each command group in turn.
 */
#include "sim/box_model.h"

#include <algorithm>

#include "core/processors.h"

namespace zembo::sim {

namespace {

// Times of real parts.
constexpr Micros kRestart = millis(100);
constexpr Micros kMinInterByteTimeout = millis(100);

// Number of argument bytes each command waits for; zero, which also covers every unknown byte,
// means the command runs as soon as it is processed.
int argumentCount(uint8_t c) {
    switch (c) {
        case cmd::kLoadBlock:
            return 32;
        case cmd::kLoadPage:
            return 8;
        case cmd::kAddressLow:
        case cmd::kAddressMiddle:
        case cmd::kAddressHigh:
        case cmd::kInstructionByte1:
        case cmd::kExecuteWrite:
        case cmd::kWriteByte:
        case cmd::kWriteLockClassic:
        case cmd::kSlotCount:
        case cmd::kSelectSector:
        case cmd::kCheckSlot:
        case cmd::kSlotRecord:
        case cmd::kLowSeven:
        case cmd::kRamHigh:
        case cmd::kDmxHigh:
        case cmd::kDmxLevel:
        case cmd::kDmxLevelHigh:
        case cmd::kTunnelByte:
        case cmd::kTunnelByteHigh:
            return 1;
        default:
            return 0;
    }
}

// Commands whose argument is always below 128: a byte of 128 or more in its
// place can only be a command, and the firmware takes it as one.
bool sevenBitArgument(uint8_t c) {
    switch (c) {
        case cmd::kSlotCount:
        case cmd::kSelectSector:
        case cmd::kCheckSlot:
        case cmd::kSlotRecord:
        case cmd::kLowSeven:
        case cmd::kRamHigh:
        case cmd::kDmxHigh:
        case cmd::kDmxLevel:
        case cmd::kDmxLevelHigh:
        case cmd::kTunnelByte:
        case cmd::kTunnelByteHigh:
            return true;
        default:
            return false;
    }
}

// The firmware the box carries from the factory: a reset vector and the
// version marker.
void writeFactoryFirmware(std::vector<uint8_t>& flash, int version) {
    // Everything not written stays 0xFF, like erased flash; the version's low byte becomes the
    // marker's last byte at 0x100.
    std::fill(flash.begin(), flash.end(), 0xFF);
    const uint8_t vector[] = {0x0C, 0x94, 0x80, 0x00};
    std::copy(std::begin(vector), std::end(vector), flash.begin());
    const uint8_t marker[] = {0xA5, 0xAA, 0x55, static_cast<uint8_t>(version)};
    std::copy(std::begin(marker), std::end(marker), flash.begin() + 0x100);
}

}  // namespace

// The slot count keeps only seven bits, as setSlotCount does; the data flash is flashMbyte MiB of
// 0xFF, e.g. 2 gives 2,097,152 bytes.
BoxModel::BoxModel(const BoxConfig& config)
    : config_(config),
      inBootloader_(config.startInBootloader),
      firmwareVersion_(config.firmwareVersion),
      slotCount_(config.slots & 0x7F),
      boxFlash_(kBoxFlashBytes, 0xFF),
      bootloader_(kBoxPageBytes, kBoxAppBytes),
      target_(config.processor),
      targetPresent_(config.targetPresent),
      dataFlash_(static_cast<std::size_t>(config.flashMbyte) * 1024 * 1024, 0xFF),
      dmx_(fixtures_, config.realistic) {
    writeFactoryFirmware(boxFlash_, firmwareVersion_);
    target_.setRealTimes(config.realistic);
    if (config.targetLocked) {
        target_.lock = 0xFC;
    }
    fixtures_.reserve(static_cast<std::size_t>(config.fixtures));
    for (int i = 0; i < config.fixtures; ++i) {
        fixtures_.emplace_back(config.fixtureType, config.fixtureProcessor);
    }
}

// Rewrites the whole factory image, so whatever application was in box flash is replaced.
void BoxModel::setFirmwareVersion(int version) {
    firmwareVersion_ = version & 0xFF;
    writeFactoryFirmware(boxFlash_, firmwareVersion_);
}

// Entering the bootloader this way sets no deaf time, unlike enterBootloader; leaving goes through
// enterFirmware at clock_, which does.
void BoxModel::setInBootloader(bool bootloader) {
    if (bootloader) {
        inBootloader_ = true;
        bootloader_.reset();
    } else {
        enterFirmware(clock_);
    }
}

// Ten bit times per byte, rounded up; at 115200 baud (10,000,000 + 115,199) / 115,200 = 87 µs. A
// baud of zero means an unpaced line where bytes take no time.
Micros BoxModel::byteTime() const {
    return config_.baud > 0 ? (10'000'000 + config_.baud - 1) / config_.baud : 0;
}

// At 9600 baud three byte times are 3 × 1042 = 3126 µs, so the 100 ms floor applies.
Micros BoxModel::interByteTimeout() const {
    return std::max(kMinInterByteTimeout, 3 * byteTime());
}

// ---------------------------------------------------------------------------
// Host side and time.

void BoxModel::hostWrite(std::span<const uint8_t> bytes, Micros now) {
    // A write can never be stamped before the box's own clock.
    now = std::max(now, clock_);
    for (uint8_t b : bytes) {
        const Micros bt = byteTime();
        // Each byte waits for the previous one: three bytes written at 0 with 87 µs byte times
        // arrive at 87, 174 and 261.
        const Micros arrival = bt > 0 ? std::max(now, inLineFree_) + bt : now;
        inLineFree_ = arrival;
        line_.push_back({b, arrival});
    }
}

std::optional<uint8_t> BoxModel::hostReadOne(Micros now) {
    runUntil(now);
    // Arrival times on output_ only grow, so if the front is not there yet, nothing behind it is.
    if (output_.empty() || output_.front().at > now) {
        return std::nullopt;
    }
    const uint8_t b = output_.front().byte;
    output_.pop_front();
    return b;
}

std::vector<uint8_t> BoxModel::hostRead(Micros now) {
    std::vector<uint8_t> bytes;
    while (auto b = hostReadOne(now)) {
        bytes.push_back(*b);
    }
    return bytes;
}

void BoxModel::hostPurge(Micros now) {
    runUntil(now);
    while (!output_.empty() && output_.front().at <= now) {
        output_.pop_front();
    }
    // line_ is in arrival order, so popping from the back stops at the first byte that has already
    // arrived.
    while (!line_.empty() && line_.back().at > now) {
        line_.pop_back();
    }
    if (line_.empty()) {
        // With nothing in flight the next write must not queue behind the purged bytes.
        inLineFree_ = std::min(inLineFree_, now);
    }
}

Micros BoxModel::processingTime(const TimedByte& in) const {
    return std::max(in.at, busyUntil_);
}

std::optional<Micros> BoxModel::nextReplyTime() const {
    if (!output_.empty()) {
        return output_.front().at;
    }
    if (!received_.empty()) {
        return processingTime(received_.front());
    }
    if (!line_.empty()) {
        // Host bytes still on the line: no answer can come before the first one arrives and the
        // box is free.
        return std::max(line_.front().at, busyUntil_);
    }
    return std::nullopt;
}

std::optional<Micros> BoxModel::nextEventTime() const {
    auto reply = nextReplyTime();
    auto dmx = dmx_.nextEvent();
    if (reply && dmx) {
        return std::min(*reply, *dmx);
    }
    return reply ? reply : dmx;
}

void BoxModel::runUntil(Micros now) {
    while (true) {
        const std::optional<Micros> arrival =
            line_.empty() ? std::nullopt : std::optional<Micros>(line_.front().at);
        const std::optional<Micros> processing =
            received_.empty() ? std::nullopt
                              : std::optional<Micros>(processingTime(received_.front()));
        const bool arrives = arrival && *arrival <= now;
        const bool processes = processing && *processing <= now;
        if (!arrives && !processes) {
            break;
        }
        // On a tie the waiting byte is processed first, freeing its buffer slot before the new
        // byte arrives.
        if (arrives && (!processes || *arrival < *processing)) {
            // A byte arrives: into the receive buffer, or lost when it is full.
            const TimedByte in = line_.front();
            line_.pop_front();
            if (recordArrivals_) {
                arrived_.push_back(in.byte);
            }
            if (received_.size() < kReceiveBufferBytes) {
                received_.push_back(in);
            } else {
                // The byte is lost.
                ++receiveOverruns_;
            }
            continue;
        }
        const Micros t = *processing;
        // DMX is brought up to the processing time first, so the command acts on the line as it
        // stands then.
        dmx_.advance(t);
        clock_ = std::max(clock_, t);
        const TimedByte in = received_.front();
        received_.pop_front();
        processByte(in.byte, in.at, t);
    }
    // After the last byte, unit swaps, DMX and the clock are still brought up to now.
    bringNextUnitBy(now);
    dmx_.advance(now);
    clock_ = std::max(clock_, now);
}

void BoxModel::busyFor(Micros t, Micros realDuration) {
    // Only ever extends the busy time; a shorter operation never cuts a longer one short.
    busyUntil_ = std::max(busyUntil_, t + realistic(realDuration));
}

void BoxModel::reply(std::vector<uint8_t> bytes, Micros readyAt, ReplyKind kind) {
    if (bytes.empty()) {
        return;
    }
    // The counters advance before faults are checked, so a dropped reply still uses up its number:
    // with DropReply at 3 the third answer is lost and the next one counts as 4.
    ++answeredCommands_;
    if (kind != ReplyKind::Plain) {
        ++checksumReplies_;
    }
    for (const Fault& f : config_.faults) {
        if (f.kind == FaultKind::Silent) {
            return;
        }
        if (f.kind == FaultKind::DropReply && f.n == answeredCommands_) {
            return;
        }
        if (f.kind == FaultKind::BadChecksum && kind != ReplyKind::Plain &&
            f.n == checksumReplies_) {
            // Checksum replies carry it in their first byte, ChecksumLast replies in their last.
            uint8_t& cs = kind == ReplyKind::Checksum ? bytes.front() : bytes.back();
            cs ^= 0x01;
        }
    }
    for (uint8_t b : bytes) {
        bool silenced = false;
        for (const Fault& f : config_.faults) {
            // Once n bytes have gone out, every later byte is dropped, and dropped bytes do not
            // count.
            if (f.kind == FaultKind::SilentAfter && sentBytes_ >= f.n) {
                silenced = true;
            }
        }
        if (silenced) {
            continue;
        }
        ++sentBytes_;
        // Replies are paced on the box-to-host line as host bytes are on the other.
        const Micros arrival = std::max(readyAt, outLineFree_) + byteTime();
        outLineFree_ = arrival;
        output_.push_back({b, arrival});
    }
}

// ---------------------------------------------------------------------------
// Modes.

void BoxModel::enterBootloader(Micros t) {
    // Unlike enterFirmware, this keeps the pointers and page buffer; the DMX line is reset and the
    // restart makes the box deaf for a while.
    inBootloader_ = true;
    bootloader_.reset();
    pending_.reset();
    progMode_ = false;
    dmx_.reset();
    deafUntil_ = t + realistic(kRestart);
}

void BoxModel::enterFirmware(Micros t) {
    inBootloader_ = false;
    pending_.reset();
    progMode_ = false;
    address_ = 0;
    instruction_ = {};
    lastLoad_.reset();
    lowSeven_ = 0;
    ramAddress_ = 0;
    dmxChannel_ = 0;
    sector_ = 0;
    writePointer_ = 0;
    readPointer_ = 0;
    // The page buffer is thrown away unwritten.
    flashPage_.fill(0xFF);
    flashPageDirty_ = false;
    dmx_.reset();
    deafUntil_ = t + realistic(kRestart);
}

void BoxModel::processByte(uint8_t b, Micros arrival, Micros t) {
    if (t < deafUntil_) {
        // The byte is used up and lost, not kept for later.
        return;  // restarting: the UART is not listening yet
    }
    if (inBootloader_) {
        processBootloaderByte(b, t);
    } else {
        processFirmwareByte(b, arrival, t);
    }
}

void BoxModel::processBootloaderByte(uint8_t b, Micros t) {
    const auto step = bootloader_.feed(b, boxFlash_, firmwareVersion_);
    busyFor(t, step.busy);
    const Micros done = t + realistic(step.busy);
    reply(step.reply, done);
    if (step.startApplication) {
        // The version changes only if the loaded image carries a marker.
        if (auto v = versionMarker(boxFlash_, kBoxAppBytes)) {
            firmwareVersion_ = *v;
        }
        // The restart starts when the last reply is ready, not when the byte came in.
        enterFirmware(done);
    }
}

void BoxModel::processFirmwareByte(uint8_t b, Micros arrival, Micros t) {
    if (pending_) {
        // The gap is measured between arrival times, so time the box spends busy never makes a
        // command stall.
        const bool stalled = arrival - pending_->lastArrival > interByteTimeout();
        const bool notAnArgument = sevenBitArgument(pending_->command) && b >= 0x80;
        if (!stalled && !notAnArgument) {
            pending_->args[static_cast<std::size_t>(pending_->have++)] = b;
            pending_->lastArrival = arrival;
            if (pending_->have == pending_->need) {
                // Copied out because resetting pending_ destroys the stored arguments; the reset
                // comes first so execute runs with nothing pending.
                const Pending p = *pending_;
                pending_.reset();
                execute(p.command, p.args.data(), t);
            }
            return;
        }
        // The rest of the command never came: forget it and read this byte
        // as a new command.
        pending_.reset();
    }
    const int n = argumentCount(b);
    if (n > 0) {
        // A command with arguments only records itself; it runs once the last argument arrives.
        pending_ = Pending{b, n, 0, {}, arrival};
        return;
    }
    execute(b, nullptr, t);
}

// ---------------------------------------------------------------------------
// The firmware's commands: each group in a file of its own; identification and
// the way into the bootloader here.

void BoxModel::execute(uint8_t command, const uint8_t* args, Micros t) {
    spiNow_ = t;
    // Commands without arguments see 0.
    const uint8_t arg = args ? args[0] : 0;
    // A unit due to arrive by now is brought before the command, so the command meets it.
    bringNextUnitBy(t);
    // The first group that claims the byte runs it; later groups never see it.
    if (executeBoxCommand(command, t) || executeAddressCommand(command, arg) ||
        executeTargetCommand(command, args, t) || executeDataFlashCommand(command, args, t) ||
        executeRamCommand(command, arg, t) || executeDmxCommand(command, arg, t)) {
        return;
    }
    // Fillers, the resync pattern and bytes that are no command.
}

bool BoxModel::executeBoxCommand(uint8_t command, Micros t) {
    switch (command) {
        case cmd::kIdentify:
            reply({static_cast<uint8_t>(config_.oldProgrammer ? kStandard8kProgrammer
                                                              : kZemboFirmware)},
                  t);
            break;
        case cmd::kParameters:
            // Four bytes: firmware version, bootloader version, flash size code and slot count.
            reply({static_cast<uint8_t>(firmwareVersion_),
                   static_cast<uint8_t>(config_.bootloaderVersion),
                   config_.flashMbyte == 8 ? kFlashCode8Mbyte : kFlashCode2Mbyte,
                   static_cast<uint8_t>(slotCount_)},
                  t);
            break;
        case cmd::kStartBootloader:
            // No reply; the box is deaf until its restart is over.
            enterBootloader(t);
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace zembo::sim
