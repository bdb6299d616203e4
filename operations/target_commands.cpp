#include "operations/target_commands.h"

#include <algorithm>
#include <vector>

#include "core/processors.h"
#include "core/shared_values.h"
#include "operations/guards.h"
#include "operations/programming.h"
#include "operations/programming_texts.h"
#include "operations/pump_during_waits.h"

namespace zembo::ops {

namespace {

// Opens the link, runs `run` when the box answers (else the error box) and
// closes the link again; false when `run` did not run or said so.
bool withReadyBox(OpContext& ctx, BoxIdentity& identity, const std::function<bool()>& run) {
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(identity)) {
        ctx.ui.error(say(ctx.language(), Msg::NoConnectionCheckPort));
        return false;
    }
    return run();
}

// The frame of the windowed commands: open, identify, the window, close.
bool windowFrame(OpContext& ctx, const Job& job, BoxIdentity& identity, bool needsData,
                 const std::function<void()>& showWindow) {
    PumpDuringWaits pumping(ctx);
    ctx.ui.status("");
    if (needsData && job.image.endAddress < 10) {
        ctx.ui.error(say(ctx.language(), Msg::NoDataLoadFile));
        return false;
    }
    if (!processorKnown(ctx, job.processor)) {
        return false;
    }
    return withReadyBox(ctx, identity, [&] {
        if (showWindow) {
            showWindow();
        }
        return true;
    });
}

// Progress step of the small windows: a hundredth of the range, at least 1.
int32_t stepOf(int32_t range) {
    return std::max(range / 100, 1);
}

// Moves the bar and lets the window breathe once every `step` addresses.
void progressAt(UserPort& ui, int32_t address, int32_t step) {
    if (address % step == 0) {
        ui.progress(address / step);
        ui.pump();
    }
}

// The windows' runs on a processor the catalogue does not know: no byte to
// look at, so neither "equal" nor "all read" would be true.
bool refuseUnknownProcessor(OpContext& ctx, int32_t processor) {
    if (flashBytesOf(processor) > 0) {
        return false;
    }
    ctx.ui.status(unknownProcessor(ctx.language(), processor), StatusLook::RedBackground);
    return true;
}

// Whether a target's lock byte (bit 0 LB1, bit 1 LB2, 0 = programmed) keeps
// its memory from being read: LB2 programmed, as in lock mode 3 of the AVR
// data sheets.
bool readingLocked(int32_t lockByte) {
    return lockByte >= 0 && (lockByte & 0x02) == 0;
}

TargetRun runOf(bool shown, bool ok) {
    return !shown ? TargetRun::NotRun : ok ? TargetRun::Ok : TargetRun::Failed;
}

}  // namespace

bool compareFrame(OpContext& ctx, const Job& job, BoxIdentity& identity,
                  const std::function<void()>& showWindow) {
    return windowFrame(ctx, job, identity, true, showWindow);
}

bool readBackFrame(OpContext& ctx, const Job& job, BoxIdentity& identity,
                   const std::function<void()>& showWindow) {
    return windowFrame(ctx, job, identity, false, showWindow);
}

void prepareCompare(OpContext& ctx) {
    ctx.ui.progressRange(0, 100);
    ctx.ui.progress(0);
    ctx.ui.status(say(ctx.language(), Msg::VerifyNotChecked));
}

bool verifyTarget(OpContext& ctx, const Job& job, BoxIdentity& identity, CompareDifference* first) {
    PumpDuringWaits pumping(ctx);
    const Language language = ctx.language();
    UserPort& ui = ctx.ui;
    if (refuseUnknownProcessor(ctx, job.processor)) {
        return false;
    }
    ui.status(say(language, Msg::VerifyRunning));
    ui.pump();
    // Without a target the reads below fail and show the difference.
    ctx.box.INITPROGMODE(identity);
    const FlashRange range = flashCompareRange(job.processor, job.image);
    const int32_t K = stepOf(range.last);
    const PassProgress progress = [&ui, K](int32_t address) {
        progressAt(ui, address, K);
        return true;
    };
    const PassOutcome outcome =
        FlashPass(ctx.box, job.processor, progress).verify(job.image, range);
    progressToEnd(progress, outcome, range);
    noteDifference(outcome, first);
    const bool ok = outcome.done();
    if (ok) {
        ui.status(say(language, Msg::VerifyEqual));
    } else {
        ui.status(say(language, Msg::VerifyDifferent), StatusLook::RedBackground);
    }
    return ok;
}

void prepareReadBack(OpContext& ctx) {
    ctx.ui.progressRange(0, 100);
}

bool readBack(OpContext& ctx, Job& job, BoxIdentity& identity) {
    PumpDuringWaits pumping(ctx);
    const Language language = ctx.language();
    UserPort& ui = ctx.ui;
    if (refuseUnknownProcessor(ctx, job.processor)) {
        return false;
    }
    // The window offers no cancel; the command line's Ctrl-C asks for one.
    ui.clearCancel();
    ui.status(say(language, Msg::ReadBackRunning));
    ui.pump();
    // Every failure below leaves the image as it was: a read-back that did
    // not read the target must not pass for its memory.
    if (!ctx.box.INITPROGMODE(identity)) {
        ui.status(say(language, Msg::ProgNoTarget), StatusLook::RedText);
        return false;
    }
    const bool classic = isClassic(job.processor);
    if (!classic && readingLocked(ctx.box.READAVRLOCK())) {
        ui.status(say(language, Msg::ReadBackLocked), StatusLook::RedBackground);
        return false;
    }
    const int32_t N = flashBytesOf(job.processor);
    const int32_t K = stepOf(N);
    // What came back, -1 where nothing did.
    std::vector<int16_t> read;
    const PassOutcome outcome = FlashPass(ctx.box, job.processor, [&ui, K](int32_t address) {
                                    progressAt(ui, address, K);
                                    return !ui.cancelRequested();
                                }).read({0, N - 1}, read, shared::kReadbackMissingLimit);
    if (outcome.end == PassEnd::Stopped) {
        ui.status(say(language, Msg::ReadBackCancelled), StatusLook::RedText);
        return false;
    }
    if (!outcome.done()) {
        ui.status(say(language, Msg::NoConnectionCheckPort), StatusLook::RedText);
        return false;
    }
    const bool anyByte = std::any_of(read.begin(), read.end(), [](int16_t b) { return b >= 0; });
    const bool allZero = std::all_of(read.begin(), read.end(), [](int16_t b) { return b <= 0; });
    // A classic AT90S cannot tell its lock bits; locked, it reads all 0x00.
    if (classic && anyByte && allZero) {
        ui.status(say(language, Msg::ReadBackLocked), StatusLook::RedBackground);
        return false;
    }
    job.image.clear();
    const std::size_t kept =
        std::min(read.size(), static_cast<std::size_t>(MemoryImage::kLastAddress) + 1);
    for (std::size_t I = 0; I < kept; ++I) {
        job.image.writeByte(static_cast<int32_t>(I), read[I]);
    }
    ui.status(say(language, Msg::ReadBackDone));
    return true;
}

bool eraseTarget(OpContext& ctx, BoxIdentity& identity) {
    PumpDuringWaits pumping(ctx);
    ctx.ui.status("");
    return withReadyBox(ctx, identity, [&] {
        const Language lang = ctx.language();
        if (!ctx.ui.askBeforeErasing(say(lang, Msg::EraseQuestion)) ||
            !ctx.box.INITPROGMODE(identity)) {
            return false;
        }
        ctx.box.ERASEAVR();
        ctx.ui.information(say(lang, Msg::ProcessorErased));
        return true;
    });
}

bool setLockBits(OpContext& ctx, int32_t processor, BoxIdentity& identity) {
    PumpDuringWaits pumping(ctx);
    ctx.ui.status("");
    return withReadyBox(ctx, identity, [&] {
        if (!ctx.box.INITPROGMODE(identity)) {
            return false;
        }
        ctx.box.PROGAVRLOCK(processor, 224);
        ctx.ui.information(say(ctx.language(), Msg::LockBitsSet));
        return true;
    });
}

TargetRun compareCommand(OpContext& ctx, const Job& job, BoxIdentity& identity,
                         CompareDifference* first) {
    bool ok = false;
    const bool shown = compareFrame(ctx, job, identity, [&] {
        // The window's bar as it opens, without its "click check" hint:
        // there is nothing to click on the command line.
        ctx.ui.progressRange(0, 100);
        ctx.ui.progress(0);
        ok = verifyTarget(ctx, job, identity, first);
    });
    return runOf(shown, ok);
}

TargetRun readBackCommand(OpContext& ctx, Job& job, BoxIdentity& identity) {
    bool ok = false;
    const bool shown = readBackFrame(ctx, job, identity, [&] {
        prepareReadBack(ctx);
        ok = readBack(ctx, job, identity);
    });
    return runOf(shown, ok);
}

}  // namespace zembo::ops
