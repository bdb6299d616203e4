#include "station/runner.h"

#include <algorithm>
#include <cstdio>

#include "core/hex_text.h"
#include "core/processors.h"
#include "operations/eeprom.h"
#include "operations/flash_pass.h"
#include "operations/fuses.h"
#include "operations/memory_kinds.h"
#include "operations/pump_during_waits.h"

namespace zembo::station {

namespace {

std::string hexAddress(int64_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(address));
    return text;
}

// The AT90S chips have no fuses and no lock byte to read; they take the
// lock through their own instruction.
bool classic(int32_t code) {
    return isClassic(code);
}

const char* fuseName(FuseByte byte) {
    switch (byte) {
        case FuseByte::Low:
            return "low fuse";
        case FuseByte::High:
            return "high fuse";
        case FuseByte::Extended:
            return "extended fuse";
        case FuseByte::Lock:
            return "lock byte";
    }
    return "fuse";
}

// Why a fuse or lock byte did not take. Fuse addresses are the bytes
// low, high, extended; the lock memory's only address is the lock byte.
std::string fuseMismatch(ops::MemoryKind kind, const ops::MemoryOutcome& outcome) {
    if (outcome.end == ops::MemoryEnd::Missing) {
        return "fuses: not written";
    }
    const FuseByte byte =
        kind == ops::MemoryKind::Lock ? FuseByte::Lock : static_cast<FuseByte>(outcome.address);
    const std::string back = outcome.end == ops::MemoryEnd::Different
                                 ? "reads back " + hexByte(outcome.chip)
                                 : std::string("no answer");
    return std::string(fuseName(byte)) + ": " + back + ", written " +
           (outcome.wanted >= 0 ? hexByte(outcome.wanted) : std::string("-"));
}

std::string eepromFailure(const std::string& what, const ops::MemoryOutcome& outcome) {
    const std::string at = " at " + hexAddress(outcome.address);
    switch (outcome.end) {
        case ops::MemoryEnd::Done:
            return {};
        case ops::MemoryEnd::Stopped:
            return "cancelled";
        case ops::MemoryEnd::BoxSilent:
            return what + ": no answer" + at;
        case ops::MemoryEnd::Different:
            return what + ": the byte" + at + " does not read back";
        case ops::MemoryEnd::Locked:
            return what + ": the lock bits forbid writing the EEPROM";
        case ops::MemoryEnd::Missing:
            return what + ": the processor has no EEPROM access here";
        case ops::MemoryEnd::TooLarge:
            return what + ": beyond the EEPROM's end" + at;
    }
    return what + ": failed";
}

// Why a flash pass ended early, unless it was stopped (the progress
// callback named that already).
std::string passFailure(const std::string& what, const ops::MemoryOutcome& outcome) {
    if (outcome.end == ops::MemoryEnd::BoxSilent) {
        return what + ": no answer at " + hexAddress(outcome.address);
    }
    return what + ": " + hexAddress(outcome.address) + " reads " + hexByte(outcome.chip) +
           ", the image has " + hexByte(outcome.wanted);
}

std::string riskNames(const std::vector<ops::LockoutRisk>& risks) {
    std::string names;
    for (const ops::LockoutRisk& r : risks) {
        names += (names.empty() ? "" : ", ") + r.bit;
    }
    return names;
}

// Every 256 bytes of a pass the bar moves, the window gets its events and a
// cancel ends the pass; false then, with the reason in why.
bool progressAt(ops::UserPort& ui, int32_t address, std::string& why) {
    if ((address & 0xFF) != 0) {
        return true;
    }
    ui.progress(address);
    ui.pump();
    if (ui.cancelRequested()) {
        why = "cancelled";
        return false;
    }
    return true;
}

}  // namespace

StationControl::StationControl(std::optional<int64_t> unitLimit) : limit_(unitLimit) {}

bool StationControl::claimUnit() {
    if (stopRequested()) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    if (limit_ && claimed_ >= *limit_) {
        return false;
    }
    ++claimed_;
    return true;
}

bool StationControl::allClaimed() const {
    const std::lock_guard lock(mutex_);
    return limit_ && claimed_ >= *limit_;
}

StationCounts StationControl::unitDone(bool passed) {
    const std::lock_guard lock(mutex_);
    ++(passed ? counts_.passed : counts_.failed);
    return counts_;
}

StationCounts StationControl::counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

StationJob prepareStationJob(const Job& job) {
    return {job, loadJobImage(job), job.image.filename().string()};
}

struct Lane::Unit {
    ops::TargetSignature signature;
    UnitRecord record;
    // The serial's bytes for an EEPROM rule.
    std::vector<uint8_t> eepromSerial;
};

Lane::Lane(const StationJob& job, ops::OpContext ctx, BoxIdentity& identity, Database& db,
           StationControl& control, StationObserver& observer, LaneSettings settings)
    : job_(job),
      ctx_(ctx),
      identity_(identity),
      db_(db),
      control_(control),
      observer_(observer),
      settings_(std::move(settings)) {}

void Lane::status(const std::string& text) {
    observer_.laneStatus(settings_.lane, text);
}

bool Lane::stopping() const {
    return control_.stopRequested() || ctx_.ui.cancelRequested() || control_.allClaimed();
}

LaneEnd Lane::whyStopped() const {
    return control_.stopRequested() || ctx_.ui.cancelRequested() ? LaneEnd::Stopped
                                                                 : LaneEnd::LimitReached;
}

LaneEnd Lane::run() {
    const ops::PumpDuringWaits pumping(ctx_);
    Link& link = ctx_.link();
    message_.clear();
    struct CloseLink {
        Link& link;
        ~CloseLink() { link.close(); }
    } closeLink{link};
    link.open(ctx_.settings.port, ctx_.settings.baud);

    if (!ctx_.box.TESTPROGRAMMERREADY(identity_)) {
        message_ = "the box does not answer";
        status(message_);
        return LaneEnd::NoBox;
    }
    boxFirmware_ = std::to_string(identity_.firmwareVersion);
    // A box on USB is named by its chip's serial number, which the link
    // knows once it has the chip open; on a serial port only the settings
    // can say which box it is.
    boxUsbSerial_ = link.usbSerialNumber();
    if (boxUsbSerial_.empty()) {
        boxUsbSerial_ = settings_.boxUsbSerial;
    }
    for (;;) {
        Unit unit;
        status("waiting for a target");
        if (const Wait wait = waitForTarget(true, unit.signature); wait != Wait::Done) {
            return waitEnded(wait);
        }
        if (!control_.claimUnit()) {
            return whyStopped();
        }
        try {
            if (!runUnit(unit)) {
                return LaneEnd::DatabaseError;
            }
        } catch (const DatabaseError& e) {
            message_ = e.what();
            status("database: " + message_);
            return LaneEnd::DatabaseError;
        }
        if (!message_.empty()) {
            return LaneEnd::JobProblem;
        }
        status("remove the unit");
        ops::TargetSignature gone;
        if (const Wait wait = waitForTarget(false, gone); wait != Wait::Done) {
            return waitEnded(wait);
        }
    }
}

LaneEnd Lane::waitEnded(Wait wait) {
    if (wait == Wait::BoxLost) {
        message_ = "the box stopped answering: no answer for " +
                   std::to_string(*settings_.silentBoxLimitMs / 1000) + " s";
        status(message_);
        return LaneEnd::NoBox;
    }
    return whyStopped();
}

std::string Lane::silentBoxText() const {
    if (settings_.silentBoxLimitMs) {
        return "the box does not answer; the lane ends after " +
               std::to_string(*settings_.silentBoxLimitMs / 1000) + " s without it";
    }
    return "the box does not answer; waiting for it";
}

Lane::Wait Lane::waitForTarget(bool present, ops::TargetSignature& found) {
    Link& link = ctx_.link();
    // When the box stopped answering; negative while it answers.
    int64_t silentSince = -1;
    for (;;) {
        if (stopping()) {
            return Wait::Stopped;
        }
        found = ops::readTargetSignature(ctx_.box);
        if ((found.kind == ops::TargetSignature::Kind::Read) == present) {
            return Wait::Done;
        }
        // A box unplugged and back is identified again before it is asked
        // for signatures.
        const bool silent = found.kind == ops::TargetSignature::Kind::NoBox;
        if (silent && silentSince < 0) {
            silentSince = link.clock().nowMs();
            status(silentBoxText());
            observer_.laneNotice(settings_.lane, silentBoxText());
        } else if (!silent && silentSince >= 0) {
            silentSince = -1;
            observer_.laneNotice(settings_.lane, "the box answers again");
            status(present ? "waiting for a target" : "remove the unit");
        }
        if (silent && settings_.silentBoxLimitMs &&
            link.clock().nowMs() - silentSince >= *settings_.silentBoxLimitMs) {
            return Wait::BoxLost;
        }
        if (silent) {
            ctx_.box.INITPROGRAMMER(identity_);
        }
        link.delayMs(static_cast<uint16_t>(std::clamp(settings_.pollIntervalMs, 1, 60000)));
    }
}

bool Lane::runUnit(Unit& unit) {
    Link& link = ctx_.link();
    const int64_t startMs = link.clock().nowMs();
    UnitRecord& r = unit.record;
    r.timeUtc = utcNow();
    r.station = settings_.station;
    r.operatorName = settings_.operatorName;
    r.lane = settings_.lane;
    r.boxFirmware = boxFirmware_;
    r.boxUsbSerial = boxUsbSerial_;
    r.imageName = job_.imageName;
    r.imageSha256 = job_.job.sha256;
    r.targetSignature = ops::signatureHex(unit.signature.bytes);

    const bool matched =
        ops::matchSignature(unit.signature, job_.job.processor) == ops::SignatureMatch::Match;
    r.passed = onTarget(unit);
    if (matched && !classic(job_.job.processor)) {
        status("reading fuses and lock back");
        const ops::FuseSet after = ops::readFusesOnLink(ctx_.box, job_.job.processor);
        r.fuseLow = after.low;
        r.fuseHigh = after.high;
        r.fuseExt = after.ext;
        r.lock = after.lock;
    }
    r.durationMs = link.clock().nowMs() - startMs;
    const bool saved = saveRecord(r);
    // Passed or not, the unit is done once its record is in: it runs (or
    // sits) until the operator takes it out.
    ctx_.box.RELEASERESET();
    observer_.unitFinished(r, control_.unitDone(r.passed));
    return saved;
}

// A unit passes only with its record committed. One whose record cannot be
// saved fails, and its serial, once on the chip, stays taken: after a
// restart it goes to no other unit.
bool Lane::saveRecord(UnitRecord& r) {
    try {
        r.id = db_.finishUnit(r);
        return true;
    } catch (const DatabaseError& e) {
        const std::string earlier = r.message;
        r.passed = false;
        r.id = 0;
        r.message = std::string("record not saved: ") + e.what();
        message_ = r.message + " (the unit" +
                   (r.serial ? " with serial " + std::to_string(*r.serial) : "") + " on lane " +
                   std::to_string(r.lane) + ")";
        if (!earlier.empty()) {
            r.message += "; " + earlier;
        }
        return false;
    }
}

bool Lane::onTarget(Unit& unit) {
    if (!acceptTarget(unit)) {
        return false;
    }
    MemoryImage withSerial;
    const MemoryImage* image = imageForUnit(unit, withSerial);
    if (!image || !lockoutAccepted(unit)) {
        return false;
    }
    if (unit.record.serial) {
        db_.serialWritten(*unit.record.serial);
    }
    return writeFlash(unit, *image) && writeEeprom(unit) && writeFuses(unit) && writeLock(unit);
}

// A target of the job's processor takes a serial number (when the job gives
// them); any other is refused before anything is written to it.
bool Lane::acceptTarget(Unit& unit) {
    UnitRecord& r = unit.record;
    const Job& job = job_.job;
    const int32_t code = job.processor;
    if (ops::matchSignature(unit.signature, code) != ops::SignatureMatch::Match) {
        observer_.unitStarted(settings_.lane, r.targetSignature, std::nullopt);
        r.message =
            unit.signature.processor
                ? "wrong processor: the target is " + processorName(*unit.signature.processor) +
                      " (" + r.targetSignature + "), the job is for " + processorName(code)
                : "unknown target: the signature " + r.targetSignature +
                      " is no processor of the catalogue; the job is for " + processorName(code);
        return false;
    }
    if (job.serial) {
        r.serial = db_.takeSerial(job.serial->first, settings_.station, settings_.lane);
    }
    observer_.unitStarted(settings_.lane, r.targetSignature, r.serial);
    return true;
}

// The image the unit gets: the job's, or a copy with the serial number in
// its flash; an EEPROM serial is kept in the unit for later. Nothing when
// the serial's form holds no more numbers.
const MemoryImage* Lane::imageForUnit(Unit& unit, MemoryImage& withSerial) {
    const Job& job = job_.job;
    try {
        if (job.serial && job.serial->space == SerialSpace::Flash) {
            withSerial = imageWithSerial(job_.unit.flash, *job.serial, *unit.record.serial);
            return &withSerial;
        }
        if (job.serial) {
            unit.eepromSerial = encodeSerial(*job.serial, *unit.record.serial);
        }
        return &job_.unit.flash;
    } catch (const JobError& e) {
        // The form holds no more numbers: every further unit would fail too.
        unit.record.message = e.what();
        message_ = unit.record.message;
        return nullptr;
    }
}

// Fuses or lock bits that would shut the box out of the target are asked
// about once per run, before the first unit that would get them.
bool Lane::lockoutAccepted(Unit& unit) {
    const UnitContents& contents = job_.unit;
    const int32_t code = job_.job.processor;
    if (classic(code) || lockoutAllowed_) {
        return true;
    }
    const ops::FuseSet wanted{contents.fuses.low, contents.fuses.high, contents.fuses.ext,
                              contents.lock};
    const auto risks = ops::lockoutRisks(code, wanted);
    if (risks.empty()) {
        return true;
    }
    if (!ops::confirmLockout(ctx_, risks)) {
        unit.record.message =
            "refused: the fuses would lock the box out of the target (" + riskNames(risks) + ")";
        message_ = unit.record.message;
        return false;
    }
    lockoutAllowed_ = true;
    return true;
}

bool Lane::writeFlash(Unit& unit, const MemoryImage& image) {
    std::string why;
    status("erasing");
    ctx_.box.ERASEAVR();
    status("programming");
    if (!flashPass(FlashStep::Write, image, why)) {
        unit.record.message = why;
        return false;
    }
    if (job_.job.verify) {
        status("verifying");
        if (!flashPass(FlashStep::Verify, image, why)) {
            unit.record.message = why;
            return false;
        }
    }
    return true;
}

// The image's EEPROM (an ELF's .eeprom), then the serial for an EEPROM
// rule; each written at the chip's pace and read back.
bool Lane::writeEeprom(Unit& unit) {
    const struct {
        const std::vector<uint8_t>& bytes;
        uint32_t address;
        const char* what;
        const char* statusText;
    } parts[] = {
        {job_.unit.eeprom, 0, "EEPROM", "writing the EEPROM"},
        {unit.eepromSerial, job_.job.serial ? job_.job.serial->address : 0, "EEPROM serial",
         "writing the serial into the EEPROM"},
    };
    for (const auto& part : parts) {
        if (part.bytes.empty()) {
            continue;
        }
        status(part.statusText);
        ops::MemoryPass pass{ctx_, job_.job.processor};
        const ops::MemoryOutcome written =
            ops::memoryKind(ops::MemoryKind::Eeprom)
                .write(pass, ops::memoryBytes(part.bytes, part.address));
        if (!written.done()) {
            unit.record.message = eepromFailure(part.what, written);
            return false;
        }
    }
    return true;
}

namespace {

// The job's optional bytes as a memory kind takes them: -1 for a byte the
// job leaves alone.
ops::MemoryBytes givenBytes(std::initializer_list<std::optional<uint8_t>> bytes) {
    ops::MemoryBytes m;
    for (const auto& b : bytes) {
        m.values.push_back(b ? *b : -1);
    }
    return m;
}

}  // namespace

bool Lane::writeFuses(Unit& unit) {
    const FuseValues& wanted = job_.unit.fuses;
    const int32_t code = job_.job.processor;
    if (!classic(code) && (wanted.low || wanted.high || wanted.ext)) {
        status("writing the fuses");
        return writeBytes(unit, ops::MemoryKind::Fuses,
                          givenBytes({wanted.low, wanted.high, wanted.ext}));
    }
    return true;
}

// The AT90S chips take the lock through their own instruction and cannot
// read it back; the others read it back.
bool Lane::writeLock(Unit& unit) {
    const std::optional<uint8_t>& wanted = job_.unit.lock;
    if (!wanted) {
        return true;
    }
    status("setting the lock bits");
    return writeBytes(unit, ops::MemoryKind::Lock, givenBytes({wanted}));
}

bool Lane::writeBytes(Unit& unit, ops::MemoryKind kind, const ops::MemoryBytes& bytes) {
    ops::MemoryPass pass{ctx_, job_.job.processor};
    const ops::MemoryOutcome written = ops::memoryKind(kind).write(pass, bytes);
    if (!written.done()) {
        unit.record.message = fuseMismatch(kind, written);
        return false;
    }
    return true;
}

bool Lane::flashPass(FlashStep step, const MemoryImage& image, std::string& why) {
    const bool verify = step == FlashStep::Verify;
    ops::UserPort& ui = ctx_.ui;
    if (!ctx_.box.INITPROGMODE(identity_)) {
        why = std::string(verify ? "verify: " : "") + "the target did not enter programming mode";
        return false;
    }
    const int32_t code = job_.job.processor;
    const ops::FlashRange range =
        verify ? ops::flashCompareRange(code, image) : ops::flashWriteRange(code, image);
    ui.progressRange(0, range.last);
    ops::MemoryPass pass{ctx_, code, [&](int32_t address) { return progressAt(ui, address, why); }};
    const ops::MemoryKindRow& flash = ops::memoryKind(ops::MemoryKind::Flash);
    ops::MemoryBytes bytes;
    bytes.image = &image;
    const ops::MemoryOutcome outcome =
        verify ? flash.verify(pass, bytes) : flash.write(pass, bytes);
    if (!outcome.done()) {
        if (outcome.end != ops::MemoryEnd::Stopped) {
            why = passFailure(verify ? "verify" : "programming", outcome);
        }
        return false;
    }
    ui.progress(range.last);
    return true;
}

}  // namespace zembo::station
