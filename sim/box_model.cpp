#include "sim/box_model.h"

#include <algorithm>

#include "core/processors.h"

namespace zembo::sim {

namespace {

// Reply the box gives for target commands whose answer the program ignores.
constexpr uint8_t kDone = 13;

// Times of real parts.
constexpr Micros kProgrammingEnable = millis(20);
constexpr Micros kNoTargetGiveUp = millis(50);
constexpr Micros kSectorErasePer64K = millis(250);
constexpr Micros kFlashPageProgram = millis(2);
constexpr Micros kSlotCheckBase = millis(5);
constexpr Micros kSlotCheckPerByte = 1;
constexpr Micros kRestart = millis(100);
constexpr Micros kMinInterByteTimeout = millis(100);

int argumentCount(uint8_t c) {
    switch (c) {
        case cmd::LOAD_BLOCK:
            return 32;
        case cmd::LOAD_PAGE:
            return 8;
        case cmd::ADDRESS_LOW:
        case cmd::ADDRESS_MIDDLE:
        case cmd::ADDRESS_HIGH:
        case cmd::INSTRUCTION_BYTE1:
        case cmd::EXECUTE_WRITE:
        case cmd::WRITE_BYTE:
        case cmd::WRITE_LOCK_CLASSIC:
        case cmd::SLOT_COUNT:
        case cmd::SELECT_SECTOR:
        case cmd::CHECK_SLOT:
        case cmd::SLOT_RECORD:
        case cmd::LOW_SEVEN:
        case cmd::RAM_HIGH:
        case cmd::DMX_HIGH:
        case cmd::DMX_LEVEL:
        case cmd::DMX_LEVEL_HIGH:
        case cmd::TUNNEL_BYTE:
        case cmd::TUNNEL_BYTE_HIGH:
            return 1;
        default:
            return 0;
    }
}

// Commands whose argument is always below 128: a byte of 128 or more in its
// place can only be a command, and the firmware takes it as one.
bool sevenBitArgument(uint8_t c) {
    switch (c) {
        case cmd::SLOT_COUNT:
        case cmd::SELECT_SECTOR:
        case cmd::CHECK_SLOT:
        case cmd::SLOT_RECORD:
        case cmd::LOW_SEVEN:
        case cmd::RAM_HIGH:
        case cmd::DMX_HIGH:
        case cmd::DMX_LEVEL:
        case cmd::DMX_LEVEL_HIGH:
        case cmd::TUNNEL_BYTE:
        case cmd::TUNNEL_BYTE_HIGH:
            return true;
        default:
            return false;
    }
}

uint8_t sumOf(const uint8_t* data, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += data[i];
    }
    return static_cast<uint8_t>(sum);
}

// The firmware the box carries from the factory: a reset vector and the
// version marker.
void writeFactoryFirmware(std::vector<uint8_t>& flash, int version) {
    std::fill(flash.begin(), flash.end(), 0xFF);
    const uint8_t vector[] = {0x0C, 0x94, 0x80, 0x00};
    std::copy(std::begin(vector), std::end(vector), flash.begin());
    const uint8_t marker[] = {0xA5, 0xAA, 0x55, static_cast<uint8_t>(version)};
    std::copy(std::begin(marker), std::end(marker), flash.begin() + 0x100);
}

}  // namespace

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

void BoxModel::setFirmwareVersion(int version) {
    firmwareVersion_ = version & 0xFF;
    writeFactoryFirmware(boxFlash_, firmwareVersion_);
}

void BoxModel::setInBootloader(bool bootloader) {
    if (bootloader) {
        inBootloader_ = true;
        bootloader_.reset();
    } else {
        enterFirmware(clock_);
    }
}

uint32_t BoxModel::sectorBytes() const {
    return static_cast<uint32_t>(dataFlash_.size() / static_cast<std::size_t>(sectorCount()));
}

uint32_t BoxModel::sectorBase(int sector) const {
    // The chip ignores address bits beyond its size.
    return static_cast<uint32_t>((static_cast<uint64_t>(sector) * sectorBytes()) %
                                 dataFlash_.size());
}

Micros BoxModel::byteTime() const {
    return config_.baud > 0 ? (10'000'000 + config_.baud - 1) / config_.baud : 0;
}

Micros BoxModel::interByteTimeout() const {
    return std::max(kMinInterByteTimeout, 3 * byteTime());
}

// ---------------------------------------------------------------------------
// Host side and time.

void BoxModel::hostWrite(std::span<const uint8_t> bytes, Micros now) {
    now = std::max(now, clock_);
    for (uint8_t b : bytes) {
        const Micros bt = byteTime();
        const Micros arrival = bt > 0 ? std::max(now, inLineFree_) + bt : now;
        inLineFree_ = arrival;
        line_.push_back({b, arrival});
    }
}

std::optional<uint8_t> BoxModel::hostReadOne(Micros now) {
    runUntil(now);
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
    while (!line_.empty() && line_.back().at > now) {
        line_.pop_back();
    }
    if (line_.empty()) {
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
                ++receiveOverruns_;
            }
            continue;
        }
        const Micros t = *processing;
        dmx_.advance(t);
        clock_ = std::max(clock_, t);
        const TimedByte in = received_.front();
        received_.pop_front();
        processByte(in.byte, in.at, t);
    }
    bringNextUnitBy(now);
    dmx_.advance(now);
    clock_ = std::max(clock_, now);
}

void BoxModel::busyFor(Micros t, Micros realDuration) {
    busyUntil_ = std::max(busyUntil_, t + realistic(realDuration));
}

void BoxModel::reply(std::vector<uint8_t> bytes, Micros readyAt, ReplyKind kind) {
    if (bytes.empty()) {
        return;
    }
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
            uint8_t& cs = kind == ReplyKind::Checksum ? bytes.front() : bytes.back();
            cs ^= 0x01;
        }
    }
    for (uint8_t b : bytes) {
        bool silenced = false;
        for (const Fault& f : config_.faults) {
            if (f.kind == FaultKind::SilentAfter && sentBytes_ >= f.n) {
                silenced = true;
            }
        }
        if (silenced) {
            continue;
        }
        ++sentBytes_;
        const Micros arrival = std::max(readyAt, outLineFree_) + byteTime();
        outLineFree_ = arrival;
        output_.push_back({b, arrival});
    }
}

// ---------------------------------------------------------------------------
// Modes.

void BoxModel::enterBootloader(Micros t) {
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
    flashPage_.fill(0xFF);
    flashPageDirty_ = false;
    dmx_.reset();
    deafUntil_ = t + realistic(kRestart);
}

void BoxModel::processByte(uint8_t b, Micros arrival, Micros t) {
    if (t < deafUntil_) {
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
        if (auto v = versionMarker(boxFlash_, kBoxAppBytes)) {
            firmwareVersion_ = *v;
        }
        enterFirmware(done);
    }
}

void BoxModel::processFirmwareByte(uint8_t b, Micros arrival, Micros t) {
    if (pending_) {
        const bool stalled = arrival - pending_->lastArrival > interByteTimeout();
        const bool notAnArgument = sevenBitArgument(pending_->command) && b >= 0x80;
        if (!stalled && !notAnArgument) {
            pending_->args[static_cast<std::size_t>(pending_->have++)] = b;
            pending_->lastArrival = arrival;
            if (pending_->have == pending_->need) {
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
        pending_ = Pending{b, n, 0, {}, arrival};
        return;
    }
    execute(b, nullptr, t);
}

// ---------------------------------------------------------------------------
// Target.

bool BoxModel::unitSpoiled() const {
    return std::any_of(config_.faults.begin(), config_.faults.end(), [this](const Fault& f) {
        return f.kind == FaultKind::UnitSilent && f.n == unitNumber_;
    });
}

bool BoxModel::targetAnswers() const {
    return targetPresent_ && !(target_.written && unitSpoiled());
}

void BoxModel::takeUnitAway(Micros t) {
    if (unitLeaves_) {
        unitLeaves_({unitNumber_, target_, true, unitSpoiled()});
    }
    targetPresent_ = false;
    progMode_ = false;
    lastLoad_.reset();
    nextUnitAt_ = t + millis(config_.swapGapMs);
}

void BoxModel::bringNextUnitBy(Micros t) {
    if (!nextUnitAt_ || t < *nextUnitAt_) {
        return;
    }
    nextUnitAt_.reset();
    target_ = AvrTarget(config_.processor);
    target_.setRealTimes(config_.realistic);
    targetPresent_ = true;
    ++unitNumber_;
}

void BoxModel::finishUnits() {
    if (targetPresent_ && target_.written && unitLeaves_) {
        unitLeaves_({unitNumber_, target_, false, unitSpoiled()});
    }
}

AvrTarget::Transfer BoxModel::spi(const std::array<uint8_t, 4>& instruction) {
    if (!progMode_ || !targetAnswers()) {
        // Nobody drives the data line: it reads high.
        return {{0xFF, 0xFF, 0xFF, 0xFF}, 0};
    }
    return target_.execute(instruction, spiNow_);
}

void BoxModel::writeTargetByte(uint8_t data, Micros t) {
    const uint32_t word = (address_ >> 1) & 0xFFFF;
    const uint8_t high = (address_ & 1) ? 0x08 : 0x00;
    const auto w = spi({static_cast<uint8_t>(0x40 | high), static_cast<uint8_t>(word >> 8),
                        static_cast<uint8_t>(word), data});
    const auto r = spi({static_cast<uint8_t>(0x20 | high), static_cast<uint8_t>(word >> 8),
                        static_cast<uint8_t>(word), 0});
    address_ = (address_ + 1) & 0xFFFFFF;
    busyFor(t, w.busy);
    reply({r.out[3]}, t + realistic(w.busy));
}

void BoxModel::loadTargetPage(const uint8_t* data, Micros t) {
    Micros busy = 0;
    for (int i = 0; i < 8; ++i) {
        const uint32_t a = (address_ + static_cast<uint32_t>(i)) & 0xFFFFFF;
        const uint32_t word = (a >> 1) & 0xFFFF;
        const uint8_t high = (a & 1) ? 0x08 : 0x00;
        busy += spi({static_cast<uint8_t>(0x40 | high), static_cast<uint8_t>(word >> 8),
                     static_cast<uint8_t>(word), data[i]})
                    .busy;
    }
    lastLoad_ = (address_ + 7) & 0xFFFFFF;
    address_ = (address_ + 8) & 0xFFFFFF;
    busyFor(t, busy);
    // The sum is the box's own: it confirms what arrived on the link.
    reply({sumOf(data, 8)}, t + realistic(busy), ReplyKind::Checksum);
}

// ---------------------------------------------------------------------------
// Data flash.

void BoxModel::storeInFlashPage(uint32_t address, uint8_t b) {
    address %= static_cast<uint32_t>(dataFlash_.size());
    const uint32_t page = address - address % kDataFlashPageBytes;
    if (flashPageDirty_ && page != flashPageBase_) {
        programFlashPage();
    }
    if (!flashPageDirty_) {
        flashPageBase_ = page;
        flashPage_.fill(0xFF);
    }
    flashPage_[address % kDataFlashPageBytes] = b;
    flashPageDirty_ = true;
}

Micros BoxModel::programFlashPage() {
    if (!flashPageDirty_) {
        return 0;
    }
    // NOR flash: programming only clears bits.
    for (uint32_t i = 0; i < kDataFlashPageBytes; ++i) {
        dataFlash_[(flashPageBase_ + i) % dataFlash_.size()] &= flashPage_[i];
    }
    flashPage_.fill(0xFF);
    flashPageDirty_ = false;
    return kFlashPageProgram;
}

Micros BoxModel::advanceWritePointer() {
    const uint32_t last = (writePointer_ + kFlashBlockBytes - 1) % dataFlash_.size();
    writePointer_ += kFlashBlockBytes;
    if (writePointer_ % kDataFlashPageBytes == 0 && flashPageDirty_ &&
        last - last % kDataFlashPageBytes == flashPageBase_) {
        return programFlashPage();
    }
    return 0;
}

bool BoxModel::checkSlot(int slot, Micros* duration) const {
    *duration = kSlotCheckBase;
    if (slot >= sectorCount()) {
        return false;
    }
    const uint32_t base = sectorBase(slot);
    const uint8_t checksum = dataFlash_[base];
    const uint32_t stop = dataFlash_[base + 1] | (dataFlash_[base + 2] << 8) |
                          (static_cast<uint32_t>(dataFlash_[base + 3]) << 16);
    // An erased header names an image larger than the slot.
    if (kSlotHeaderBytes + static_cast<uint64_t>(stop) + 1 > sectorBytes()) {
        return false;
    }
    const uint8_t sum = sumOf(&dataFlash_[base + kSlotHeaderBytes], stop + 1);
    *duration += static_cast<Micros>(stop + 1) * kSlotCheckPerByte;
    return sum == checksum;
}

std::vector<uint8_t> BoxModel::slotRecord(int slot) const {
    std::vector<uint8_t> record(21, ' ');
    record[0] = 0;
    if (slot >= sectorCount()) {
        return record;
    }
    const uint32_t base = sectorBase(slot);
    if (dataFlash_[base + 1] == 0xFF && dataFlash_[base + 2] == 0xFF &&
        dataFlash_[base + 3] == 0xFF) {
        return record;  // never written since the last erase
    }
    record[0] = dataFlash_[base + 8];
    std::copy(dataFlash_.begin() + base + 16, dataFlash_.begin() + base + 36, record.begin() + 1);
    return record;
}

uint8_t BoxModel::ramByte(uint32_t address) const {
    address &= kBoxRamBytes - 1;
    if (address >= kRamDmxFrame && address < kRamDmxFrame + kDmxChannels) {
        return dmx_.frame()[address - kRamDmxFrame];
    }
    if (address >= kRamFlashPage && address < kRamFlashPage + kDataFlashPageBytes) {
        return flashPage_[address - kRamFlashPage];
    }
    if (address >= kRamFlashBlock && address < kRamFlashBlock + kFlashBlockBytes) {
        return block_[address - kRamFlashBlock];
    }
    if (address >= kRamTunnelBuffer && address < kRamTunnelBuffer + kTunnelCapacity) {
        const std::size_t i = address - kRamTunnelBuffer;
        return i < dmx_.tunnelBuffer().size() ? dmx_.tunnelBuffer()[i] : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// DMX tunnel.

void BoxModel::tunnelByte(uint8_t b, Micros t) {
    if (!dmx_.tunnelMode()) {
        return;
    }
    if (tunnelPrefix_ && b < 0x80) {
        ++tunnelDataBytes_;
        const int64_t word = (tunnelDataBytes_ + 1) / 2;
        const bool firstOfWord = tunnelDataBytes_ % 2 == 1;
        for (const Fault& f : config_.faults) {
            if (f.kind == FaultKind::GarbleTunnel && f.n == word && firstOfWord) {
                b ^= 0x01;
            }
        }
        tunnelPrefix_.reset();
    } else if (b == BL_PREFIX_LOW || b == BL_PREFIX_HIGH) {
        tunnelPrefix_ = b;
    } else {
        tunnelPrefix_.reset();
    }
    dmx_.pushTunnel(b, t);
}

// ---------------------------------------------------------------------------
// The firmware's commands.

void BoxModel::execute(uint8_t command, const uint8_t* args, Micros t) {
    spiNow_ = t;
    const uint8_t arg = args ? args[0] : 0;
    bringNextUnitBy(t);
    if (executeBoxCommand(command, t) || executeAddressCommand(command, arg) ||
        executeTargetCommand(command, args, t) || executeDataFlashCommand(command, args, t) ||
        executeRamCommand(command, arg, t) || executeDmxCommand(command, arg, t)) {
        return;
    }
    // Fillers, the resync pattern and bytes that are no command.
}

bool BoxModel::executeBoxCommand(uint8_t command, Micros t) {
    switch (command) {
        case cmd::IDENTIFY:
            reply({static_cast<uint8_t>(config_.oldProgrammer ? STD8KPROG : ZEMBO)}, t);
            break;
        case cmd::PARAMETERS:
            reply({static_cast<uint8_t>(firmwareVersion_),
                   static_cast<uint8_t>(config_.bootloaderVersion),
                   config_.flashMbyte == 8 ? kFlashCode8Mbyte : kFlashCode2Mbyte,
                   static_cast<uint8_t>(slotCount_)},
                  t);
            break;
        case cmd::START_BOOTLOADER:
            enterBootloader(t);
            break;
        default:
            return false;
    }
    return true;
}

// The address and instruction registers the target commands work from.
bool BoxModel::executeAddressCommand(uint8_t command, uint8_t arg) {
    switch (command) {
        case cmd::ADDRESS_LOW:
            address_ = (address_ & 0xFFFF00) | arg;
            instruction_[2] = arg;
            break;
        case cmd::ADDRESS_MIDDLE:
            address_ = (address_ & 0xFF00FF) | (static_cast<uint32_t>(arg) << 8);
            instruction_[1] = arg;
            break;
        case cmd::ADDRESS_HIGH:
            address_ = (address_ & 0x00FFFF) | (static_cast<uint32_t>(arg) << 16);
            break;
        case cmd::INSTRUCTION_BYTE1:
            instruction_[0] = arg;
            break;
        default:
            return false;
    }
    return true;
}

bool BoxModel::executeTargetCommand(uint8_t command, const uint8_t* args, Micros t) {
    const uint8_t arg = args ? args[0] : 0;
    switch (command) {
        case cmd::PROGRAMMING_ENABLE: {
            ++programmingEnables_;
            progMode_ = targetAnswers();
            lastLoad_.reset();
            const auto r = spi({0xAC, kProgrammingEnableEcho, 0x00, 0x00});
            const Micros d = progMode_ ? kProgrammingEnable : kNoTargetGiveUp;
            busyFor(t, d);
            reply({r.out[2]}, t + realistic(d));
            break;
        }
        case cmd::RELEASE_RESET:
            progMode_ = false;
            if (config_.swapTargets && targetPresent_ && target_.written) {
                takeUnitAway(t);
            }
            break;
        case cmd::CHIP_ERASE: {
            const auto r = spi({0xAC, 0x80, 0x00, 0x00});
            busyFor(t, r.busy);
            reply({kDone}, t + realistic(r.busy));
            break;
        }
        case cmd::READ_BYTE: {
            const uint32_t word = (address_ >> 1) & 0xFFFF;
            const uint8_t op = (address_ & 1) ? 0x28 : 0x20;
            const auto r =
                spi({op, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0});
            address_ = (address_ + 1) & 0xFFFFFF;
            reply({r.out[3]}, t);
            break;
        }
        case cmd::WRITE_BYTE:
            writeTargetByte(arg, t);
            break;
        case cmd::LOAD_PAGE:
            loadTargetPage(args, t);
            break;
        case cmd::WRITE_PAGE: {
            // The page written is the one the last loads went to.
            const uint16_t word = target_.pageWordAddress(lastLoad_.value_or(address_));
            const auto r =
                spi({0x4C, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0});
            lastLoad_.reset();
            busyFor(t, r.busy);
            reply({kDone}, t + realistic(r.busy));
            break;
        }
        case cmd::EXECUTE_WRITE:
        case cmd::EXECUTE_READ: {
            const uint8_t byte4 = command == cmd::EXECUTE_WRITE ? arg : 0;
            const auto r = spi({instruction_[0], instruction_[1], instruction_[2], byte4});
            busyFor(t, r.busy);
            reply({r.out[3]}, t + realistic(r.busy));
            break;
        }
        case cmd::WRITE_LOCK_CLASSIC: {
            const uint8_t lb1 = arg & 1;
            const uint8_t lb2 = (arg >> 1) & 1;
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

bool BoxModel::executeDataFlashCommand(uint8_t command, const uint8_t* args, Micros t) {
    const uint8_t arg = args ? args[0] : 0;
    switch (command) {
        case cmd::SLOT_COUNT:
            slotCount_ = arg;
            break;
        case cmd::SELECT_SECTOR:
            sector_ = arg;
            break;
        case cmd::ERASE_SECTOR: {
            const uint32_t base = sectorBase(sector_);
            std::fill(dataFlash_.begin() + base, dataFlash_.begin() + base + sectorBytes(), 0xFF);
            const Micros d = kSectorErasePer64K * static_cast<Micros>(sectorBytes() / 65536);
            busyFor(t, d);
            reply({ACK}, t + realistic(d));
            break;
        }
        case cmd::RESET_FLASH_POINTER:
            writePointer_ = sectorBase(sector_);
            readPointer_ = writePointer_;
            flashPage_.fill(0xFF);
            flashPageDirty_ = false;
            reply({ACK}, t);
            break;
        case cmd::LOAD_BLOCK:
            std::copy(args, args + kFlashBlockBytes, block_.begin());
            reply({sumOf(args, kFlashBlockBytes)}, t, ReplyKind::Checksum);
            break;
        case cmd::SKIP_BLOCK: {
            const Micros d = advanceWritePointer();
            busyFor(t, d);
            reply({ACK}, t + realistic(d));
            break;
        }
        case cmd::MOVE_BLOCK: {
            for (uint32_t i = 0; i < kFlashBlockBytes; ++i) {
                storeInFlashPage(writePointer_ + i, block_[i]);
            }
            const Micros d = advanceWritePointer();
            busyFor(t, d);
            reply({ACK}, t + realistic(d));
            break;
        }
        case cmd::PROGRAM_PAGE_REST: {
            const Micros d = programFlashPage();
            busyFor(t, d);
            reply({ACK}, t + realistic(d));
            break;
        }
        case cmd::READ_FLASH: {
            std::vector<uint8_t> bytes(9);
            for (std::size_t i = 0; i < 8; ++i) {
                bytes[i] = dataFlash_[(readPointer_ + i) % dataFlash_.size()];
            }
            bytes[8] = sumOf(bytes.data(), 8);
            readPointer_ += 8;
            reply(std::move(bytes), t, ReplyKind::ChecksumLast);
            break;
        }
        case cmd::CHECK_SLOT: {
            Micros d = 0;
            const bool ok = checkSlot(arg, &d);
            busyFor(t, d);
            reply({ok ? ACK : NAK}, t + realistic(d));
            break;
        }
        case cmd::SLOT_RECORD:
            reply(slotRecord(arg), t);
            break;
        default:
            return false;
    }
    return true;
}

bool BoxModel::executeRamCommand(uint8_t command, uint8_t arg, Micros t) {
    switch (command) {
        case cmd::LOW_SEVEN:
            lowSeven_ = arg;
            break;
        case cmd::RAM_HIGH:
            ramAddress_ = static_cast<uint16_t>(lowSeven_ | (arg << 7));
            break;
        case cmd::READ_RAM:
            reply({ramByte(ramAddress_)}, t);
            ramAddress_ = static_cast<uint16_t>((ramAddress_ + 1) & (kBoxRamBytes - 1));
            break;
        default:
            return false;
    }
    return true;
}

bool BoxModel::executeDmxCommand(uint8_t command, uint8_t arg, Micros t) {
    switch (command) {
        case cmd::DMX_HIGH:
            dmxChannel_ = static_cast<uint16_t>(lowSeven_ | (arg << 7));
            break;
        case cmd::DMX_LEVEL:
        case cmd::DMX_LEVEL_HIGH:
            // Channels past 511 do not exist; the pointer moves on all the same.
            dmx_.setChannel(dmxChannel_,
                            static_cast<uint8_t>(arg | (command == cmd::DMX_LEVEL_HIGH ? 0x80 : 0)),
                            t);
            dmxChannel_ = static_cast<uint16_t>((dmxChannel_ + 1) & 0x3FFF);
            break;
        case cmd::DMX_PREPARE:
            dmx_.prepare(t);
            break;
        case cmd::DMX_ON:
            dmx_.switchOutput(true, t);
            break;
        case cmd::DMX_OFF:
            dmx_.switchOutput(false, t);
            break;
        case cmd::DMX_BUFFER_LEVEL:
            reply({static_cast<uint8_t>(dmx_.tunnelFill())}, t);
            break;
        case cmd::DMX_TUNNEL:
            dmx_.openTunnel(t);
            tunnelPrefix_.reset();
            break;
        case cmd::TUNNEL_BYTE:
        case cmd::TUNNEL_BYTE_HIGH:
            tunnelByte(static_cast<uint8_t>(arg | (command == cmd::TUNNEL_BYTE_HIGH ? 0x80 : 0)),
                       t);
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace zembo::sim
