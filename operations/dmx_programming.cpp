/*
 * Programs fixture firmware over the box's DMX tunnel and wraps the main window's command around
 * it. dmxProgrammingFrame checks the image and the box, then shows the window; each start there
 * calls programOverDmx, which opens the link, tests the box and hands a DmxRun the job. The run
 * reloads the file, starts the bootloader, sends the version words and an erase, then alternates
 * sendPage and writeFirmware until currentAddress passes the image end, the user cancels, or
 * level() marks the box lost. clearWritePointer and sendPage both move currentAddress, which has
 * to follow the bootloader's write pointer.
 */
#include "operations/dmx_programming.h"

#include <algorithm>
#include <array>

#include "core/processors.h"
#include "core/record_files.h"
#include "core/shared_values.h"
#include "core/shortened_path.h"
#include "formats/rw_files.h"
#include "operations/firmware_update.h"
#include "operations/guards.h"
#include "operations/programming_texts.h"

namespace zembo::ops {

namespace {

constexpr int kEraseSteps = 50;
// The buffer is checked after every 8 words (16 bytes); above level 30 sending waits for up to 30
// extra polls, 5 ms apart, then goes on even if the buffer is still above that level.
constexpr int kWordsPerPoll = 8;
constexpr int32_t kStreamLevel = 30;
constexpr int kStreamExtraPolls = 30;
// writeFirmware sends the program command only once the buffer level drops below 3.
constexpr int32_t kEmptyLevel = 3;

// One run of the window: the bootloader routines over the tunnel, sharing
// the address counter. The run turns the caller's cursor busy once the file
// has loaded.
class DmxRun {
  public:
    DmxRun(OpContext& ctx, Job& job, Settings& settings, BusyCursor& cursor)
        : ctx_(ctx), box_(ctx.box), ui_(ctx.ui), job_(job), settings_(settings), cursor_(cursor) {}

    DmxRunResult program(bool CB_VProg);

  private:
    std::string L(Msg id) const { return say(ctx_.language(), id); }
    void showError(const std::string& text) {
        ui_.status(text);
        ui_.error(text);
    }

    // One query of the tunnel buffer, shown in its bar. Counts the queries
    // left unanswered in a row.
    int32_t level();
    void clearWritePointer();
    void sendWord(int32_t X1, int32_t X2);
    bool sendPage(int32_t pageBytes);
    bool writeFirmware();

    OpContext& ctx_;
    BoxProtocol& box_;
    UserPort& ui_;
    Job& job_;
    Settings& settings_;
    BusyCursor& cursor_;
    int32_t currentAddress = 0;
    int unanswered_ = 0;
    // The box went silent or its buffer stopped draining.
    bool lost_ = false;
};

// A negative reply shows as 0 on the bar and counts toward kDmxSilentPolls in a row; any answer
// resets the count.
int32_t DmxRun::level() {
    const int32_t L = box_.GETPGDMXBUFFERLEVEL();
    ui_.progress(std::max(L, 0), Bar::Buffer);
    if (L < 0) {
        if (++unanswered_ >= shared::kDmxSilentPolls) {
            lost_ = true;
        }
    } else {
        unanswered_ = 0;
    }
    return L;
}

// Resets currentAddress together with the bootloader's pointer, so image bytes keep landing where
// the bootloader writes.
void DmxRun::clearWritePointer() {
    box_.SENDBYTEOVERTUNNEL(bl::kClearPointer);
    currentAddress = 0;
}

void DmxRun::sendWord(int32_t X1, int32_t X2) {
    const auto w = bootloaderWord(X1, X2);
    box_.SEND4BYTEOVERTUNNEL(w[0], w[1], w[2], w[3]);
}

// Sends pageBytes/2 words from currentAddress, e.g. 128 bytes give 64 words and 8 buffer checks.
// Returns false only once level() has set lost_.
bool DmxRun::sendPage(int32_t pageBytes) {
    Link& link = ctx_.link();
    for (int32_t I = 1; I <= pageBytes / 2; ++I) {
        const int32_t X1 = job_.image.byteAt(currentAddress);
        const int32_t X2 = job_.image.byteAt(currentAddress + 1);
        currentAddress += 2;
        sendWord(X1, X2);
        if (I % kWordsPerPoll == 0) {
            int32_t L = level();
            for (int polls = 0; !lost_ && L > kStreamLevel && polls < kStreamExtraPolls; ++polls) {
                L = level();
                ui_.pump();
                link.delayMs(5);
            }
            if (lost_) {
                return false;
            }
            ui_.progress(currentAddress);
            ui_.pump();
        }
    }
    return true;
}

// A box that stops answering ends the wait at once (each query then gives
// -1); one that keeps reporting a full buffer is given a time limit.
bool DmxRun::writeFirmware() {
    Link& link = ctx_.link();
    const int64_t start = link.clock().nowMs();
    int32_t L = level();
    ui_.pump();
    // A -1 reply is below kEmptyLevel and leaves the loop at once; lost_ is then set only if the
    // silent replies reached kDmxSilentPolls in a row.
    while (L >= kEmptyLevel) {
        if (link.clock().nowMs() - start >= shared::kDmxDrainLimitMs) {
            lost_ = true;
            return false;
        }
        link.delayMs(shared::kDmxDrainPauseMs);
        L = level();
        ui_.pump();
    }
    if (lost_) {
        return false;
    }
    link.delayMs(50);
    box_.SENDBYTEOVERTUNNEL(bl::kProgram);
    link.delayMs(50);
    return true;
}

DmxRunResult DmxRun::program(bool CB_VProg) {
    Link& link = ctx_.link();
    MemoryImage& image = job_.image;

    // The load returns an error text, empty on success; findDataInfo and jobChanged run first so
    // the labels show whatever was loaded.
    const std::string loaded = loadImageFile(job_, ctx_.language(), job_.fileName, job_.fileType,
                                             [this](const std::string& t) { ui_.message(t); });
    image.findDataInfo();
    ui_.jobChanged();
    // Whatever a failed load left in the image is no firmware for anyone.
    if (!loaded.empty()) {
        showError(loaded);
        return DmxRunResult::NotLoaded;
    }

    ui_.cancelAvailable(true);
    ui_.clearCancel();
    cursor_.on();
    ui_.pump();
    ui_.status(L(Msg::DmxStartBootloader));
    ui_.pump();
    box_.STARTBLOVERDMX(image.deviceType);
    box_.OPENDMXTUNNEL();
    clearWritePointer();
    // With the check box set, 255,255 goes out in place of the version; otherwise low byte first,
    // e.g. mainVersion 258 sends 2 then 1.
    if (CB_VProg) {
        sendWord(255, 255);
    } else {
        sendWord(image.mainVersion & 255, (image.mainVersion / 256) & 255);
    }
    sendWord(0, 0);
    box_.SENDBYTEOVERTUNNEL(bl::kVersion);
    const int32_t pageBytes = pageBytesOf(job_.processor);

    ui_.status(L(Msg::DmxErasing));
    ui_.pump();
    box_.SENDBYTEOVERTUNNEL(bl::kErase);
    for (int I = 1; I <= kEraseSteps; ++I) {
        ui_.progress(2 * I);
        link.delayMs(100);
        ui_.pump();
    }

    clearWritePointer();
    ui_.status(L(Msg::DmxProgramming));
    ui_.progressRange(0, image.endAddress);
    ui_.progress(0);
    bool sent = true;
    // The end address counts as part of the image, e.g. endAddress 1000 with 128-byte pages sends
    // 8 pages and stops at 1024. Cancel is checked only between pages.
    do {
        sent = sendPage(pageBytes) && writeFirmware();
        ui_.pump();
    } while (sent && currentAddress <= image.endAddress && !ui_.cancelRequested());
    // The buffer bar is cleared on every way out of the loop.
    ui_.progress(0, Bar::Buffer);

    if (!sent) {
        ui_.progress(0);
        showError(L(Msg::DmxNotReady));
        return DmxRunResult::BoxSilent;
    }
    DmxRunResult result = DmxRunResult::Finished;
    if (ui_.cancelRequested()) {
        ui_.progress(0);
        ui_.status(L(Msg::DmxCancelled));
        result = DmxRunResult::Cancelled;
    } else {
        ui_.progress(currentAddress);
        ui_.status(L(Msg::DmxFinished));
        ui_.pump();
        link.delayMs(2000);
        ui_.status(L(Msg::DmxStartMainCpu));
        box_.SENDBYTEOVERTUNNEL(bl::kStartApp);
    }
    // Only a finished or cancelled run reaches the quick list; a load failure or a silent box
    // returns before this.
    putJobInQuickList(settings_, job_);
    return result;
}

}  // namespace

std::string shortFileName(const std::string& name) {
    return shortenedPath(name, 40, 36);
}

ProgOverDmxLabels progOverDmxLabels(const Job& job) {
    // The version is shown in decimal, and the progress label gives endAddress followed by "
    // Bytes".
    return {shortFileName(job.fileName), std::to_string(job.image.mainVersion),
            std::to_string(job.image.endAddress) + " Bytes"};
}

DmxRunResult programOverDmx(OpContext& ctx, Job& job, BoxIdentity& identity, Settings& settings,
                            bool CB_VProg) {
    UserPort& ui = ctx.ui;
    ui.progress(0, Bar::Buffer);
    ui.progressRange(0, 100);
    ui.progress(0);
    ui.pump();
    OpenLink open(ctx);
    // Normal until the run has its file: a box that is not ready, or a file
    // that does not load, leaves the cursor as it found it.
    BusyCursor cursor(ui, BusyCursor::Off);
    // NotReady is what comes back when the box fails the first test.
    DmxRunResult result = DmxRunResult::NotReady;
    if (!ctx.box.TESTPROGRAMMERREADY(identity)) {
        const std::string text = say(ctx.language(), Msg::DmxNotReady);
        ui.status(text);
        ui.error(text);
    } else {
        result = DmxRun(ctx, job, settings, cursor).program(CB_VProg);
    }
    // Runs on every path, including a box that was not ready and a file that did not load.
    ctx.box.INITPROGRAMMER(identity);
    ctx.box.STOPBLOVERDMX(job.image.deviceType);
    cursor.off();
    ui.cancelAvailable(false);
    return result;
}

bool dmxProgrammingFrame(OpContext& ctx, Job& job, BoxIdentity& identity,
                         const ShowProgOverDmx& showWindow) {
    UserPort& ui = ctx.ui;
    auto main = [&ctx](Msg id) { return say(ctx.language(), id); };
    // Refreshes endAddress from the current image before the size test.
    job.image.findDataInfo();
    ui.status("");
    if (job.image.endAddress < 10) {
        ui.error(main(Msg::NoDataLoadFile));
        ui.jobChanged();
        return false;
    }
    bool shown = false;
    {
        OpenLink open(ctx);
        if (ctx.box.TESTPROGRAMMERREADY(identity)) {
            if (showWindow) {
                showWindow();
            }
            shown = true;
            // A failure to record the processor only reports an error text; the function still
            // returns true because the window was shown.
            const std::string text = ctx.files.saveProcessorForFile(job);
            if (!text.empty()) {
                ui.recordFileFailed(text);
            }
        } else {
            ui.error(main(Msg::NoConnectionCheckPort));
        }
    }
    ui.jobChanged();
    return shown;
}

}  // namespace zembo::ops
