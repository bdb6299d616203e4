#include "operations/programming.h"

#include <algorithm>
#include <optional>

#include "core/processors.h"
#include "core/record_files.h"
#include "core/shortened_path.h"
#include "formats/rw_files.h"
#include "operations/chip_memory.h"
#include "operations/elf_job.h"
#include "operations/flash_pages.h"
#include "operations/guards.h"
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
    bool FLG = false;
    int RP = 2;
    for (;;) {
        if (RP < 2) {
            reopenLink(ctx);
        }
        FLG = pass(ctx.box.INITPROGMODE(ctx.state().identity));
        --RP;
        if (FLG || ctx.ui.cancelRequested() || RP == 0) {
            return FLG;
        }
    }
}

// The highest address a pass reaches: the processor's last byte, or the
// image's last one when that comes first.
int32_t endAddress(const State& state) {
    return std::min(GETPROZSIZEINBYTE(state.job.processor) - 1, state.job.image.MEMSTOPADR);
}

bool pageFamily(OpContext& ctx, bool settingsFuses) {
    State& st = ctx.state();
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;
    const MemoryImage& image = st.job.image;

    ui.status(say(st.settings.language, Msg::ProgRunning));
    ui.cancelAvailable(true);
    ui.pump();
    // The erased chip holds 0xFF below the page of the first data byte.
    int32_t SA = image.FIRSTDATADR & 0xFFF00;
    if (SA >= image.MEMSTOPADR) {
        SA = image.MEMSTOPADR;
    }
    const int32_t STPADR = endAddress(st);
    ui.progressRange(0, STPADR);
    const bool written = programPasses(ctx, [&](bool inProgMode) {
        return inProgMode && writeFlashPages(
                                 box, image, SA, STPADR, GETPROZPAGEBYTE(st.job.processor),
                                 [&ui](int32_t address) {
                                     return progressPoint(ui, address);
                                 }).end == PagesEnd::Written;
    });
    // An ELF file's EEPROM follows its program memory; its own fuse bytes
    // then take the place of the settings' ones.
    bool ok = written && writeJobEepromOnLink(ctx);
    bool elfFuses = false;
    ok = writeJobFusesOnLink(ctx, elfFuses) && ok;
    if (!elfFuses && settingsFuses) {
        box.PROGFUSEBITS(st.job.processor, st.job.fuseExtended, st.job.fuseHigh, st.job.fuseLow);
    }
    ui.progress(STPADR);
    ui.cancelAvailable(false);
    ui.pump();
    return ok;
}

}  // namespace

AvrData avrData(const State& state) {
    AvrData d;
    const std::string& name = state.job.fileName;
    d.LSFName = shortenedPath(name, 30, 26);
    d.LProz = GETPROZNAME(state.job.processor);
    if (state.job.image.PROZNUMMER == state.job.processor) {
        d.LProz += "  (FileInfo)";
    }
    d.LProzSize = std::to_string(GETPROZSIZEINBYTE(state.job.processor)) + " Bytes";
    d.LAnzData = std::to_string(state.job.image.MEMSTOPADR) + " Bytes";
    d.LSDataInfo = state.job.image.DATAINFO;
    return d;
}

bool processorKnown(OpContext& ctx) {
    const State& st = ctx.state();
    if (GETPROZSIZEINBYTE(st.job.processor) > 0) {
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
    if (st.job.image.MEMSTOPADR < 10) {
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
    const std::string error = ctx.files.SETPROZFILEASS(st.job);
    if (!error.empty()) {
        ui.recordFileFailed(error);
    }
    return true;
}

AvrData SHOWAVRDATA(OpContext& ctx) {
    ctx.ui.jobChanged();
    ctx.ui.status("");
    ctx.ui.progress(0);
    return avrData(ctx.state());
}

bool PROGATMEGA(OpContext& ctx, bool settingsFuses) {
    return pageFamily(ctx, settingsFuses);
}

bool PROGTINY(OpContext& ctx, bool settingsFuses) {
    return pageFamily(ctx, settingsFuses);
}

bool PROGAT90SXXXX(OpContext& ctx) {
    State& st = ctx.state();
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;

    ui.status(say(st.settings.language, Msg::ProgRunning));
    ui.cancelAvailable(true);
    ui.pump();
    const int32_t STPADR = endAddress(st);
    ui.progressRange(0, STPADR);
    const bool written = programPasses(ctx, [&](bool inProgMode) {
        bool FLG = inProgMode;
        int32_t I = 0;
        while (I <= STPADR && FLG) {
            if ((I & 3) == 0) {
                FLG = progressPoint(ui, I);
            }
            if (FLG) {
                const int32_t DB = st.job.image.byteAt(I);
                if (box.PROGAVRBYTE(I, DB) != DB) {
                    FLG = false;
                }
            }
            ++I;
        }
        return FLG;
    });
    ui.progress(STPADR);
    ui.cancelAvailable(false);
    ui.pump();
    return written;
}

bool programImage(OpContext& ctx, bool settingsFuses) {
    const int32_t PT = ctx.state().job.processor;
    if (PT >= ATMEGABEGIN && PT <= ATMEGAEND) {
        return PROGATMEGA(ctx, settingsFuses);
    }
    if (PT > ATMEGAEND && PT <= ATINYEND) {
        return PROGTINY(ctx, settingsFuses);
    }
    return PROGAT90SXXXX(ctx);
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
    link.DELAYMS(100);
    const std::string error = LOADFILE(st, st.job.fileName, st.job.fileType,
                                       [&ui](const std::string& text) { ui.message(text); });
    if (!error.empty()) {
        // The loader's text is already in the user's language.
        ui.status(error, StatusLook::RedBackground);
        return ProgramResult::ReloadError;
    }
    takeOverImageProcessor(st);
    if (const std::string problem = elfJobProblem(st); !problem.empty()) {
        ui.status(problem, StatusLook::RedBackground);
        return ProgramResult::ReloadError;
    }
    SHOWAVRDATA(ctx);
    ui.pump();
    link.DELAYMS(100);
    if (GETPROZSIZEINBYTE(st.job.processor) <= 0) {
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
        ctx.link().DELAYMS(100);
        return false;
    }
    show(ctx, Msg::ProgVerifying);
    ctx.link().DELAYMS(100);
    bool FLG = true;
    const int32_t STPADR = endAddress(st);
    ui.progressRange(0, STPADR);
    const int32_t mask = STPADR > 500 ? 31 : 3;
    for (int32_t I = 0; I <= STPADR; ++I) {
        if ((I & mask) == 0 && !progressPoint(ui, I)) {
            FLG = false;
        }
        if (!FLG) {
            continue;
        }
        const int32_t read = box.READAVRBYTE(I);
        if (read != st.job.image.byteAt(I)) {
            FLG = false;
            if (first) {
                *first = {I, read, st.job.image.byteAt(I)};
            }
        }
    }
    return FLG;
}

// The last steps of a run that went through so far: lock bits and reset
// release as the options say, the success text and the history line.
ProgramResult finishRun(OpContext& ctx, const ProgramOptions& options) {
    State& st = ctx.state();
    if (options.setLock) {
        show(ctx, Msg::ProgLockSet);
        ctx.box.PROGAVRLOCK(ctx.state().job.processor, jobLockByte(st));
        ctx.link().DELAYMS(100);
    }
    if (options.releaseReset) {
        show(ctx, Msg::ProgReleasingReset);
        ctx.box.RELEASERESET();
        ctx.link().DELAYMS(100);
    }
    show(ctx, Msg::ProgSuccess);
    if (const std::string error = ctx.files.APPENDHISTORYFILE(st.job); !error.empty()) {
        ctx.ui.recordFileFailed(error);
    }
    return ProgramResult::Success;
}

// The run once box and target answered: reload, erase, program, verify,
// lock, release, result.
ProgramResult runOnTarget(OpContext& ctx, const ProgramOptions& options, CompareDifference* first) {
    State& st = ctx.state();
    SETAKTFILEINQUICKLIST(st.settings, st.job);
    if (options.reloadFile && !st.job.fileName.empty()) {
        if (const std::optional<ProgramResult> ended = reloadJob(ctx)) {
            return *ended;
        }
    }
    // The page family writes the fuses after the flash: fuses that would
    // shut the box out are asked about before anything on the chip changes.
    if (st.job.processor >= ATMEGABEGIN && st.job.processor <= ATINYEND &&
        !guardProgrammingFuses(ctx, runFuses(st, options.settingsFuses))) {
        show(ctx, Msg::ProgFailed, StatusLook::RedText);
        return ProgramResult::Failed;
    }
    if (options.erase) {
        show(ctx, Msg::ProgErasing);
        ctx.link().DELAYMS(100);
        ctx.box.ERASEAVR();
    }
    bool FLG = programImage(ctx, options.settingsFuses);
    if (options.verify && FLG) {
        FLG = verifyAfterProgramming(ctx, first);
    }
    ctx.ui.progress(st.job.image.MEMSTOPADR);
    if (!FLG) {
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
    ctx.link().DELAYMS(100);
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
        SHOWAVRDATA(ctx);
        r.result = programTarget(ctx, options);
    });
    return r;
}

}  // namespace zembo::ops
