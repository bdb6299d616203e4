#include "operations/programming.h"

#include <algorithm>
#include <optional>

#include "core/processors.h"
#include "core/record_files.h"
#include "core/shortened_path.h"
#include "formats/rw_files.h"
#include "operations/elf_job.h"
#include "operations/flash_pass.h"
#include "operations/fuses.h"
#include "operations/guards.h"
#include "operations/job_loading.h"
#include "operations/key_slots.h"
#include "operations/programming_texts.h"
#include "operations/pump_during_waits.h"

namespace zembo::ops {

namespace {

// The window's status line: the text in the user's language, then the
// window works off what is pending so the text shows before the step starts.
void show(OpContext& ctx, Msg id, StatusLook look = StatusLook::Normal) {
    ctx.ui.status(say(ctx.language(), id), look);
    ctx.ui.pump();
}

// Progress point of a pass: move the bar, let the user work, and see
// whether a cancel came.
bool progressPoint(UserPort& ui, int32_t position) {
    ui.progress(position);
    ui.pump();
    return !ui.cancelRequested();
}

// Up to two programming passes, each after entering programming mode; a
// failed pass reopens the link before the next one, and a cancel ends them.
// `pass` gets whether the box entered programming mode and says whether the
// pass went through; so does the result, for the last pass. The link is the
// caller's: it stays open afterwards.
template <typename Pass>
bool programPasses(OpContext& ctx, BoxIdentity& identity, Pass pass) {
    bool ok = false;
    int retries = 2;
    for (;;) {
        if (retries < 2) {
            reopenLink(ctx);
        }
        ok = pass(ctx.box.INITPROGMODE(identity));
        --retries;
        if (ok || ctx.ui.cancelRequested() || retries == 0) {
            return ok;
        }
    }
}

// The programming pass of either family: the flash written (up to two
// attempts), then `afterFlash(written)` with the cancel button still shown;
// its answer is the pass's. The page family moves the bar at every 8-byte
// block, the byte family at every fourth byte.
template <typename AfterFlash>
bool programmingPass(OpContext& ctx, const Job& job, BoxIdentity& identity, AfterFlash afterFlash) {
    UserPort& ui = ctx.ui;
    ui.status(say(ctx.language(), Msg::ProgRunning));
    ui.cancelAvailable(true);
    ui.pump();
    const FlashRange range = flashWriteRange(job.processor, job.image);
    ui.progressRange(0, range.last);
    const bool pages = writesInPages(job.processor);
    FlashPass pass(ctx.box, job.processor, [&ui, pages](int32_t address) {
        return (!pages && (address & 3) != 0) || progressPoint(ui, address);
    });
    const bool written = programPasses(ctx, identity, [&](bool inProgMode) {
        return inProgMode && pass.write(job.image, range).done();
    });
    const bool ok = afterFlash(written);
    ui.progress(range.last);
    ui.cancelAvailable(false);
    ui.pump();
    return ok;
}

bool pageFamily(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses) {
    return programmingPass(ctx, job, identity, [&](bool written) {
        // An ELF file's EEPROM follows its program memory; its own fuse
        // bytes then take the place of the settings' ones.
        bool ok = written && writeJobEepromOnLink(ctx, job);
        bool elfFuses = false;
        ok = writeJobFusesOnLink(ctx, job, elfFuses) && ok;
        if (!elfFuses && settingsFuses) {
            ctx.box.PROGFUSEBITS(job.processor, job.fuseExtended, job.fuseHigh, job.fuseLow);
        }
        return ok;
    });
}

}  // namespace

AvrData avrData(const Job& job) {
    AvrData d;
    const std::string& name = job.fileName;
    d.fileName = shortenedPath(name, 30, 26);
    d.processorName = processorName(job.processor);
    if (job.image.signatureProcessor == job.processor) {
        d.processorName += "  (FileInfo)";
    }
    d.processorSize = std::to_string(flashBytesOf(job.processor)) + " Bytes";
    d.dataSize = std::to_string(job.image.endAddress) + " Bytes";
    d.dataInfo = job.image.dataInfo;
    return d;
}

bool processorKnown(OpContext& ctx, int32_t processor) {
    if (flashBytesOf(processor) > 0) {
        return true;
    }
    ctx.ui.error(unknownProcessor(ctx.language(), processor));
    return false;
}

bool programmingFrame(OpContext& ctx, const Job& job, BoxIdentity& identity,
                      const std::function<void()>& showWindow) {
    PumpDuringWaits pumping(ctx);
    UserPort& ui = ctx.ui;
    ui.status("");
    if (job.image.endAddress < 10) {
        ui.error(say(ctx.language(), Msg::NoDataLoadFile));
        return false;
    }
    if (!processorKnown(ctx, job.processor)) {
        return false;
    }
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(identity)) {
        ui.error(say(ctx.language(), Msg::NoConnectionCheckPort));
        return false;
    }
    ctx.box.RELEASERESET();
    if (showWindow) {
        showWindow();
    }
    const std::string error = ctx.files.saveProcessorForFile(job);
    if (!error.empty()) {
        ui.recordFileFailed(error);
    }
    return true;
}

AvrData programmingWindowData(OpContext& ctx, const Job& job) {
    ctx.ui.jobChanged();
    ctx.ui.status("");
    ctx.ui.progress(0);
    return avrData(job);
}

bool programMega(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses) {
    return pageFamily(ctx, job, identity, settingsFuses);
}

bool programTiny(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses) {
    return pageFamily(ctx, job, identity, settingsFuses);
}

bool programClassic(OpContext& ctx, const Job& job, BoxIdentity& identity) {
    return programmingPass(ctx, job, identity, [](bool written) { return written; });
}

bool programImage(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses) {
    switch (processorFamily(job.processor)) {
        case ProcessorFamily::Mega:
            return programMega(ctx, job, identity, settingsFuses);
        case ProcessorFamily::Tiny:
            return programTiny(ctx, job, identity, settingsFuses);
        default:
            return programClassic(ctx, job, identity);
    }
}

namespace {

// The reload step: the job's file read again and its processor and fuses
// taken over. Empty when the run goes on; else how it ended (its text shown
// on red, nothing on the chip changed).
std::optional<ProgramResult> reloadJob(OpContext& ctx, Job& job) {
    Link& link = ctx.link();
    UserPort& ui = ctx.ui;

    show(ctx, Msg::ProgReloading);
    link.delayMs(100);
    const std::string error = loadJobFile(job, ctx.language(), job.fileName, job.fileType,
                                          [&ui](const std::string& text) { ui.message(text); });
    if (!error.empty()) {
        // The loader's text is already in the user's language.
        ui.status(error, StatusLook::RedBackground);
        return ProgramResult::ReloadError;
    }
    if (const std::string problem = elfJobProblem(job, ctx.language()); !problem.empty()) {
        ui.status(problem, StatusLook::RedBackground);
        return ProgramResult::ReloadError;
    }
    programmingWindowData(ctx, job);
    ui.pump();
    link.delayMs(100);
    if (flashBytesOf(job.processor) <= 0) {
        // The file changed since it was opened and now names a processor
        // the catalogue does not know; erasing would leave the target
        // empty.
        ui.status(unknownProcessor(ctx.language(), job.processor), StatusLook::RedBackground);
        return ProgramResult::UnknownProcessor;
    }
    return std::nullopt;
}

// The verify step after programming: the target read back up to the end
// address and compared with the image. After a difference or a cancel the
// loop runs on to the end without reading, so the bar ends where it would.
bool verifyAfterProgramming(OpContext& ctx, const Job& job, BoxIdentity& identity,
                            CompareDifference* first) {
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;
    if (!box.INITPROGMODE(identity)) {
        show(ctx, Msg::ProgVerifyFailed, StatusLook::RedText);
        ctx.link().delayMs(100);
        return false;
    }
    show(ctx, Msg::ProgVerifying);
    ctx.link().delayMs(100);
    const FlashRange range = flashCompareRange(job.processor, job.image);
    ui.progressRange(0, range.last);
    const int32_t mask = range.last > 500 ? 31 : 3;
    const PassProgress progress = [&ui, mask](int32_t address) {
        return (address & mask) != 0 || progressPoint(ui, address);
    };
    const PassOutcome outcome = FlashPass(box, job.processor, progress).verify(job.image, range);
    progressToEnd(progress, outcome, range);
    noteDifference(outcome, first);
    return outcome.done();
}

// The last steps of a run that went through so far: lock bits and reset
// release as the options say, the success text and the history line.
ProgramResult finishRun(OpContext& ctx, const Job& job, const ProgramOptions& options) {
    if (options.setLock) {
        show(ctx, Msg::ProgLockSet);
        ctx.box.PROGAVRLOCK(job.processor, jobLockByte(job));
        ctx.link().delayMs(100);
    }
    if (options.releaseReset) {
        show(ctx, Msg::ProgReleasingReset);
        ctx.box.RELEASERESET();
        ctx.link().delayMs(100);
    }
    show(ctx, Msg::ProgSuccess);
    if (const std::string error = ctx.files.appendHistory(job); !error.empty()) {
        ctx.ui.recordFileFailed(error);
    }
    return ProgramResult::Success;
}

// The run once box and target answered: reload, erase, program, verify,
// lock, release, result.
ProgramResult runOnTarget(OpContext& ctx, Job& job, BoxIdentity& identity, Settings& settings,
                          const ProgramOptions& options, CompareDifference* first) {
    putJobInQuickList(settings, job);
    if (options.reloadFile && !job.fileName.empty()) {
        if (const std::optional<ProgramResult> ended = reloadJob(ctx, job)) {
            return *ended;
        }
    }
    // The page family writes the fuses after the flash: fuses that would
    // shut the box out are asked about before anything on the chip changes.
    if (hasFuses(job.processor) &&
        !guardProgrammingFuses(ctx, job.processor, runFuses(job, options.settingsFuses))) {
        show(ctx, Msg::ProgFailed, StatusLook::RedText);
        return ProgramResult::Failed;
    }
    if (options.erase) {
        show(ctx, Msg::ProgErasing);
        ctx.link().delayMs(100);
        ctx.box.ERASEAVR();
    }
    bool ok = programImage(ctx, job, identity, options.settingsFuses);
    if (options.verify && ok) {
        ok = verifyAfterProgramming(ctx, job, identity, first);
    }
    ctx.ui.progress(job.image.endAddress);
    if (!ok) {
        show(ctx, Msg::ProgFailed, StatusLook::RedText);
        return ProgramResult::Failed;
    }
    return finishRun(ctx, job, options);
}

}  // namespace

ProgramResult programTarget(OpContext& ctx, Job& job, BoxIdentity& identity, Settings& settings,
                            const ProgramOptions& options, CompareDifference* firstDifference) {
    PumpDuringWaits pumping(ctx);
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;

    if (!processorKnown(ctx, job.processor)) {
        return ProgramResult::UnknownProcessor;
    }
    // Declared in this order, the cursor turns normal before the link
    // closes, on every way out of the run.
    OpenLink open(ctx);
    BusyCursor cursor(ui);
    ui.clearCancel();
    ui.status("");
    ui.pump();
    ui.progress(0);

    if (!box.TESTPROGRAMMERREADY(identity)) {
        ui.error(say(ctx.language(), Msg::ProgNoProgrammer));
        return ProgramResult::NoProgrammer;
    }
    if (!box.INITPROGMODE(identity)) {
        ui.error(say(ctx.language(), Msg::ProgNoTarget));
        return ProgramResult::NoTarget;
    }
    return runOnTarget(ctx, job, identity, settings, options, firstDifference);
}

namespace {

bool resetCommand(OpContext& ctx, BoxIdentity& identity, bool release) {
    PumpDuringWaits pumping(ctx);
    OpenLink open(ctx);
    if (!ctx.box.INITPROGMODE(identity)) {
        return false;
    }
    BusyCursor cursor(ctx.ui);
    ctx.link().delayMs(100);
    if (release) {
        ctx.box.RELEASERESET();
        show(ctx, Msg::ProgResetPulsed);
    } else {
        ctx.box.STOPAVR();
        show(ctx, Msg::ProgStopped);
    }
    return true;
}

}  // namespace

bool pulseReset(OpContext& ctx, BoxIdentity& identity) {
    return resetCommand(ctx, identity, true);
}

bool holdInReset(OpContext& ctx, BoxIdentity& identity) {
    return resetCommand(ctx, identity, false);
}

ProgramCommandResult programCommand(OpContext& ctx, Job& job, BoxIdentity& identity,
                                    Settings& settings, const ProgramOptions& options) {
    ProgramCommandResult r;
    r.shown = programmingFrame(ctx, job, identity, [&] {
        programmingWindowData(ctx, job);
        r.result = programTarget(ctx, job, identity, settings, options);
    });
    return r;
}

}  // namespace zembo::ops
