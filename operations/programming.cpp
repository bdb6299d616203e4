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
    ctx.ui.status(say(ctx.state().settings.language, id), look);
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
bool programPasses(OpContext& ctx, Pass pass) {
    bool ok = false;
    int retries = 2;
    for (;;) {
        if (retries < 2) {
            reopenLink(ctx);
        }
        ok = pass(ctx.box.INITPROGMODE(ctx.state().identity));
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
bool programmingPass(OpContext& ctx, AfterFlash afterFlash) {
    const State& st = ctx.state();
    UserPort& ui = ctx.ui;
    ui.status(say(st.settings.language, Msg::ProgRunning));
    ui.cancelAvailable(true);
    ui.pump();
    const FlashRange range = flashWriteRange(st.job.processor, st.job.image);
    ui.progressRange(0, range.last);
    const bool pages = writesInPages(st.job.processor);
    FlashPass pass(ctx.box, st.job.processor, [&ui, pages](int32_t address) {
        return (!pages && (address & 3) != 0) || progressPoint(ui, address);
    });
    const bool written = programPasses(
        ctx, [&](bool inProgMode) { return inProgMode && pass.write(st.job.image, range).done(); });
    const bool ok = afterFlash(written);
    ui.progress(range.last);
    ui.cancelAvailable(false);
    ui.pump();
    return ok;
}

bool pageFamily(OpContext& ctx, bool settingsFuses) {
    return programmingPass(ctx, [&](bool written) {
        State& st = ctx.state();
        // An ELF file's EEPROM follows its program memory; its own fuse
        // bytes then take the place of the settings' ones.
        bool ok = written && writeJobEepromOnLink(ctx);
        bool elfFuses = false;
        ok = writeJobFusesOnLink(ctx, elfFuses) && ok;
        if (!elfFuses && settingsFuses) {
            ctx.box.PROGFUSEBITS(st.job.processor, st.job.fuseExtended, st.job.fuseHigh,
                                 st.job.fuseLow);
        }
        return ok;
    });
}

}  // namespace

AvrData avrData(const State& state) {
    AvrData d;
    const std::string& name = state.job.fileName;
    d.fileName = shortenedPath(name, 30, 26);
    d.processorName = processorName(state.job.processor);
    if (state.job.image.signatureProcessor == state.job.processor) {
        d.processorName += "  (FileInfo)";
    }
    d.processorSize = std::to_string(flashBytesOf(state.job.processor)) + " Bytes";
    d.dataSize = std::to_string(state.job.image.endAddress) + " Bytes";
    d.dataInfo = state.job.image.dataInfo;
    return d;
}

bool processorKnown(OpContext& ctx) {
    const State& st = ctx.state();
    if (flashBytesOf(st.job.processor) > 0) {
        return true;
    }
    ctx.ui.error(unknownProcessor(st.settings.language, st.job.processor));
    return false;
}

bool programmingFrame(OpContext& ctx, const std::function<void()>& showWindow) {
    PumpDuringWaits pumping(ctx);
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    ui.status("");
    if (st.job.image.endAddress < 10) {
        ui.error(say(st.settings.language, Msg::NoDataLoadFile));
        return false;
    }
    if (!processorKnown(ctx)) {
        return false;
    }
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::NoConnectionCheckPort));
        return false;
    }
    ctx.box.RELEASERESET();
    if (showWindow) {
        showWindow();
    }
    const std::string error = ctx.files.saveProcessorForFile(st.job);
    if (!error.empty()) {
        ui.recordFileFailed(error);
    }
    return true;
}

AvrData programmingWindowData(OpContext& ctx) {
    ctx.ui.jobChanged();
    ctx.ui.status("");
    ctx.ui.progress(0);
    return avrData(ctx.state());
}

bool programMega(OpContext& ctx, bool settingsFuses) {
    return pageFamily(ctx, settingsFuses);
}

bool programTiny(OpContext& ctx, bool settingsFuses) {
    return pageFamily(ctx, settingsFuses);
}

bool programClassic(OpContext& ctx) {
    return programmingPass(ctx, [](bool written) { return written; });
}

bool programImage(OpContext& ctx, bool settingsFuses) {
    switch (processorFamily(ctx.state().job.processor)) {
        case ProcessorFamily::Mega:
            return programMega(ctx, settingsFuses);
        case ProcessorFamily::Tiny:
            return programTiny(ctx, settingsFuses);
        default:
            return programClassic(ctx);
    }
}

namespace {

// The reload step: the job's file read again and its processor and fuses
// taken over. Empty when the run goes on; else how it ended (its text shown
// on red, nothing on the chip changed).
std::optional<ProgramResult> reloadJob(OpContext& ctx) {
    State& st = ctx.state();
    Link& link = ctx.link();
    UserPort& ui = ctx.ui;

    show(ctx, Msg::ProgReloading);
    link.delayMs(100);
    const std::string error =
        loadJobFile(st.job, st.settings.language, st.job.fileName, st.job.fileType,
                    [&ui](const std::string& text) { ui.message(text); });
    if (!error.empty()) {
        // The loader's text is already in the user's language.
        ui.status(error, StatusLook::RedBackground);
        return ProgramResult::ReloadError;
    }
    if (const std::string problem = elfJobProblem(st); !problem.empty()) {
        ui.status(problem, StatusLook::RedBackground);
        return ProgramResult::ReloadError;
    }
    programmingWindowData(ctx);
    ui.pump();
    link.delayMs(100);
    if (flashBytesOf(st.job.processor) <= 0) {
        // The file changed since it was opened and now names a processor
        // the catalogue does not know; erasing would leave the target
        // empty.
        ui.status(unknownProcessor(st.settings.language, st.job.processor),
                  StatusLook::RedBackground);
        return ProgramResult::UnknownProcessor;
    }
    return std::nullopt;
}

// The verify step after programming: the target read back up to the end
// address and compared with the image. After a difference or a cancel the
// loop runs on to the end without reading, so the bar ends where it would.
bool verifyAfterProgramming(OpContext& ctx, CompareDifference* first) {
    const State& st = ctx.state();
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;
    if (!box.INITPROGMODE(ctx.state().identity)) {
        show(ctx, Msg::ProgVerifyFailed, StatusLook::RedText);
        ctx.link().delayMs(100);
        return false;
    }
    show(ctx, Msg::ProgVerifying);
    ctx.link().delayMs(100);
    const FlashRange range = flashCompareRange(st.job.processor, st.job.image);
    ui.progressRange(0, range.last);
    const int32_t mask = range.last > 500 ? 31 : 3;
    const PassProgress progress = [&ui, mask](int32_t address) {
        return (address & mask) != 0 || progressPoint(ui, address);
    };
    const PassOutcome outcome =
        FlashPass(box, st.job.processor, progress).verify(st.job.image, range);
    progressToEnd(progress, outcome, range);
    noteDifference(outcome, first);
    return outcome.done();
}

// The last steps of a run that went through so far: lock bits and reset
// release as the options say, the success text and the history line.
ProgramResult finishRun(OpContext& ctx, const ProgramOptions& options) {
    State& st = ctx.state();
    if (options.setLock) {
        show(ctx, Msg::ProgLockSet);
        ctx.box.PROGAVRLOCK(ctx.state().job.processor, jobLockByte(st));
        ctx.link().delayMs(100);
    }
    if (options.releaseReset) {
        show(ctx, Msg::ProgReleasingReset);
        ctx.box.RELEASERESET();
        ctx.link().delayMs(100);
    }
    show(ctx, Msg::ProgSuccess);
    if (const std::string error = ctx.files.appendHistory(st.job); !error.empty()) {
        ctx.ui.recordFileFailed(error);
    }
    return ProgramResult::Success;
}

// The run once box and target answered: reload, erase, program, verify,
// lock, release, result.
ProgramResult runOnTarget(OpContext& ctx, const ProgramOptions& options, CompareDifference* first) {
    State& st = ctx.state();
    putJobInQuickList(st.settings, st.job);
    if (options.reloadFile && !st.job.fileName.empty()) {
        if (const std::optional<ProgramResult> ended = reloadJob(ctx)) {
            return *ended;
        }
    }
    // The page family writes the fuses after the flash: fuses that would
    // shut the box out are asked about before anything on the chip changes.
    if (hasFuses(st.job.processor) &&
        !guardProgrammingFuses(ctx, runFuses(st, options.settingsFuses))) {
        show(ctx, Msg::ProgFailed, StatusLook::RedText);
        return ProgramResult::Failed;
    }
    if (options.erase) {
        show(ctx, Msg::ProgErasing);
        ctx.link().delayMs(100);
        ctx.box.ERASEAVR();
    }
    bool ok = programImage(ctx, options.settingsFuses);
    if (options.verify && ok) {
        ok = verifyAfterProgramming(ctx, first);
    }
    ctx.ui.progress(st.job.image.endAddress);
    if (!ok) {
        show(ctx, Msg::ProgFailed, StatusLook::RedText);
        return ProgramResult::Failed;
    }
    return finishRun(ctx, options);
}

}  // namespace

ProgramResult programTarget(OpContext& ctx, const ProgramOptions& options,
                            CompareDifference* firstDifference) {
    PumpDuringWaits pumping(ctx);
    const State& st = ctx.state();
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;

    if (!processorKnown(ctx)) {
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

    if (!box.TESTPROGRAMMERREADY(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::ProgNoProgrammer));
        return ProgramResult::NoProgrammer;
    }
    if (!box.INITPROGMODE(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::ProgNoTarget));
        return ProgramResult::NoTarget;
    }
    return runOnTarget(ctx, options, firstDifference);
}

namespace {

bool resetCommand(OpContext& ctx, bool release) {
    PumpDuringWaits pumping(ctx);
    OpenLink open(ctx);
    if (!ctx.box.INITPROGMODE(ctx.state().identity)) {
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

bool pulseReset(OpContext& ctx) {
    return resetCommand(ctx, true);
}

bool holdInReset(OpContext& ctx) {
    return resetCommand(ctx, false);
}

ProgramCommandResult programCommand(OpContext& ctx, const ProgramOptions& options) {
    ProgramCommandResult r;
    r.shown = programmingFrame(ctx, [&] {
        programmingWindowData(ctx);
        r.result = programTarget(ctx, options);
    });
    return r;
}

}  // namespace zembo::ops
