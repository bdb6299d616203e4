#include "operations/key_slots.h"

#include <algorithm>

#include "core/processors.h"
#include "core/record_files.h"
#include "core/texts.h"
#include "formats/elf_file.h"
#include "formats/rw_files.h"
#include "operations/connection_check.h"
#include "operations/guards.h"
#include "operations/job_loading.h"
#include "operations/key_slot_texts.h"

namespace zembo::ops {

namespace {

constexpr int32_t kNameBytes = 24;
constexpr int32_t kTitleChars = 20;
constexpr std::size_t kCaptionMax = 50;

uint8_t low8(int32_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// The slots of a 4-slot box are erased as four sectors of the 16-sector
// division each; a 16-slot box's slot is one.
int32_t firstEraseSector(const State& st, int32_t slot) {
    return st.identity.hasFourSlots() ? 4 * (slot - 1) : slot - 1;
}

// Places bytes into 32-byte blocks and sends each block once it is full.
class BlockWriter {
  public:
    explicit BlockWriter(BoxProtocol& box) : box_(box) {}

    void at(int index, int32_t value) { DA_[static_cast<std::size_t>(index)] = value; }
    void startAt(int index) { next_ = index; }

    // False when the block this byte completed was not accepted.
    bool put(int32_t value) {
        DA_[static_cast<std::size_t>(next_)] = value;
        if (next_ == kBlockLast) {
            next_ = 0;
            return box_.WRITEZEMBOBYTEINFLASH(DA_);
        }
        ++next_;
        return true;
    }

  private:
    BoxProtocol& box_;
    Block32 DA_{};
    int next_ = 0;
};

// The transfer's first step: the slot's sectors erased (a 4-slot box's slot
// is four sectors of the 16-sector division), then back to the box's own
// division and the slot's sector. False when the box stopped answering.
bool eraseSlotSectors(OpContext& ctx, int32_t slot) {
    const State& st = ctx.state();
    BoxProtocol& box = ctx.box;
    const int32_t S0 = firstEraseSector(st, slot);
    box.SENDPRFILEANZ(16);
    box.SENDFLASHSECT(S0);
    ctx.ui.status(say(ctx.state().settings.language, Msg::SlotErase));
    ctx.ui.pump();
    ctx.link().delayMs(10);
    bool answered = box.CLRFLASHSEKTOR();
    if (st.identity.hasFourSlots()) {
        for (int32_t k = 1; k <= 3 && answered; ++k) {
            box.SENDFLASHSECT(S0 + k);
            answered = box.CLRFLASHSEKTOR();
        }
    }
    // Back to the box's own division even when the box stopped answering:
    // a box that was merely slow must not stay divided wrongly.
    box.SENDPRFILEANZ(st.identity.slotCount);
    box.SENDFLASHSECT(slot - 1);
    return answered;
}

// The slot's header, then the image up to its last 32-byte block, the bar
// moving with it. False when a block was not taken or the user cancelled.
bool writeSlotData(OpContext& ctx, int32_t slot, int32_t& progress) {
    const State& st = ctx.state();
    UserPort& ui = ctx.ui;
    const SlotHeader header = slotHeader(st);
    ctx.box.SENDFLASHSECT(slot - 1);
    BlockWriter blocks(ctx.box);
    for (int i = 0; i < 16; ++i) {
        blocks.at(i, header[static_cast<std::size_t>(i)]);
    }
    blocks.startAt(16);
    for (int i = 16; i < kSlotHeaderBytes; ++i) {
        if (!blocks.put(header[static_cast<std::size_t>(i)])) {
            return false;
        }
    }

    ui.pump();
    const MemoryImage& image = st.job.image;
    const int32_t lastByte = (image.endAddress + kSlotHeaderBytes) | 31;
    const int32_t pages = lastByte / 256;
    for (int32_t I = 0; I <= lastByte; ++I) {
        if (!blocks.put(image.byteAt(I))) {
            return false;
        }
        if (pages > 0 && I % pages == 0) {
            ++progress;
            ui.progress(progress);
            ui.pump();
        }
        if (ui.cancelRequested()) {
            return false;
        }
    }
    return true;
}

// The last step: the part-filled page written, then the box's own check of
// the slot, logged either way.
bool finishSlot(OpContext& ctx, int32_t slot) {
    BoxProtocol& box = ctx.box;
    UserPort& ui = ctx.ui;
    if (!box.PROGFLASHPAGEREST()) {
        ui.error(say(ctx.state().settings.language, Msg::SlotPageRestFailed));
        return false;
    }
    ui.progress(kSendBarMax - 1);
    ui.status(say(ctx.state().settings.language, Msg::SlotChecking));
    ui.pump();
    ctx.link().delayMs(1000);

    box.SENDFLASHSECT(slot - 1);
    // A box that no longer answers is not given the check's long wait.
    if (box.RESETFLASHPROG() && box.TESTFLASH(slot - 1)) {
        ctx.files.appendLog("SendZembo Ende", 0);
        return true;
    }
    ctx.files.appendLog("TestFlashError", 0);
    return false;
}

// The transfer behind the progress window. Every step that expects a reply
// ends the transfer when none comes, so a box that falls silent costs at
// most one wait of the step it fell silent in.
bool SENDZEMBO(OpContext& ctx, int32_t slot, int32_t& progress) {
    UserPort& ui = ctx.ui;
    ctx.files.appendLog("SendZembo :  ", slot);
    if (!eraseSlotSectors(ctx, slot)) {
        return false;
    }

    ui.status(say(ctx.state().settings.language, Msg::SlotProgramming));
    ui.pump();
    ctx.link().delayMs(100);
    // Without the pointer at the start of the slot the blocks would land
    // wherever the box's pointer stood.
    if (!ctx.box.RESETFLASHPROG()) {
        return false;
    }
    return writeSlotData(ctx, slot, progress) && finishSlot(ctx, slot);
}

void showWindow(UserPort& ui, const std::string& title, const std::string& status) {
    ui.progressWindow(ProgressWindow::FlashSave, true);
    ui.progressRange(0, kSendBarMax);
    ui.progress(0);
    ui.progressTitle(title);
    ui.status(status);
    ui.cancelAvailable(true);
    ui.pump();
}

void hideWindow(UserPort& ui) {
    ui.cancelAvailable(false);
    ui.progressWindow(ProgressWindow::FlashSave, false);
}

bool firmwareTooOld(const State& st) {
    return st.identity.needsFirmwareUpdate();
}

void reportFirmwareTooOld(OpContext& ctx) {
    const std::string text = firmwareTooOldText(ctx.state().identity.firmwareVersion);
    ctx.ui.status(text, StatusLook::RedBackground);
    ctx.ui.error(text);
}

// The body of storeInSlot between opening and closing the link.
bool storeWithLinkOpen(OpContext& ctx, int32_t slot) {
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    if (!ctx.box.TESTPROGRAMMERREADY(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::NoConnectionCheckPort));
        return false;
    }
    if (firmwareTooOld(st)) {
        reportFirmwareTooOld(ctx);
        return false;
    }
    const std::string loaded =
        loadJobFile(st.job, st.settings.language, st.job.fileName, st.job.fileType,
                    [&ui](const std::string& text) { ui.message(text); });
    ui.jobChanged();
    if (!loaded.empty()) {
        ui.status(loaded);
        ui.message(loaded);
        return false;
    }
    // The file may have grown since it was last loaded, and a program that
    // had not identified the box before could not check at all: an image
    // larger than the slot would run on into the next one.
    if (const std::string tooBig = slotSizeError(st); !tooBig.empty()) {
        ui.error(tooBig);
        return false;
    }
    if (!st.identity.isProgrammer()) {
        const std::string text = say(st.settings.language, Msg::WrongProgrammer);
        ui.status(text);
        ui.error(text);
        return false;
    }
    // Slots past the box's count would be erased in sectors that belong to
    // other slots.
    if (slot > st.identity.slotCount) {
        const std::string text = say(st.settings.language, Msg::TransferFailed);
        ui.status(text);
        ui.error(text);
        return false;
    }
    if (!storeInSlotWithLinkOpen(ctx, slot)) {
        const std::string text = say(st.settings.language, Msg::TransferFailed);
        ui.status(text);
        ui.error(text);
        return false;
    }
    checkConnection(ctx);
    readSlotList(ctx);
    // Shown after the list reload, which empties the status line.
    ui.status(say(st.settings.language, Msg::TransferDone));
    if (const std::string failed = ctx.files.saveProcessorForFile(st.job); !failed.empty()) {
        ui.recordFileFailed(failed);
    }
    putJobInQuickList(st.settings, st.job);
    return true;
}

}  // namespace

std::string slotSizeError(const State& state) {
    const int32_t limit = state.identity.slotSizeLimit();
    if (limit < 0 || state.job.image.endAddress <= limit) {
        return {};
    }
    switch (limit) {
        case 130000:
            return say(state.settings.language, Msg::TooBig130);
        case 523000:
            return say(state.settings.language, Msg::TooBig523);
        default:
            return say(state.settings.language, Msg::TooBig2000);
    }
}

SlotHeader slotHeader(const State& state) {
    const MemoryImage& m = state.job.image;
    SlotHeader h{};
    uint32_t sum = 0;
    for (int32_t a = 0; a <= m.endAddress; ++a) {
        sum += static_cast<uint32_t>(m.byteAt(a));
    }
    h[0] = low8(static_cast<int32_t>(sum));
    h[1] = low8(m.endAddress);
    h[2] = low8(m.endAddress >> 8);
    h[3] = low8(m.endAddress >> 16);
    h[4] = low8(state.job.fuseLow);
    h[5] = low8(state.job.fuseHigh);
    h[6] = low8(state.job.fuseExtended);
    const int32_t P = m.signatureProcessor;
    h[7] = P < 0 ? 255 : low8(P);
    h[8] = low8(m.mainVersion);
    h[9] = hasExtendedFuse(P) ? 255 : 0;
    h[10] = isClassic(P) || hasFuses(P) ? low8(pageBytesOf(P) - 1) : low8(m.appPageLength & ~1);
    h[11] = m.deviceType == -1 ? 255 : low8(m.deviceType);
    h[12] = low8(m.appMinVersion);
    h[13] = low8(m.appBaudRate);
    h[14] = low8(m.appPageProgramTime);
    h[15] = low8(m.appEraseTime);
    // The title is that of this image's signature block; an image without
    // one would otherwise carry the title an earlier image left behind.
    // The box lists 20 characters; the four after them stay 0.
    std::string name = P < 0 ? std::string() : m.fileInfo.substr(0, kTitleChars);
    name.resize(kTitleChars, ' ');
    for (int i = 0; i < kTitleChars; ++i) {
        h[static_cast<std::size_t>(16 + i)] =
            static_cast<uint8_t>(name[static_cast<std::size_t>(i)]);
    }
    static_assert(16 + kNameBytes == kSlotHeaderBytes);
    return h;
}

bool storeInSlot(OpContext& ctx, int32_t slot) {
    State& st = ctx.state();
    if (slot < 1 || slot > kKeySlotCount) {
        return false;
    }
    if (const std::string tooBig = slotSizeError(st); !tooBig.empty()) {
        ctx.ui.error(tooBig);
        return false;
    }
    ctx.ui.status("");
    bool stored = false;
    {
        OpenLink open(ctx);
        stored = storeWithLinkOpen(ctx, slot);
    }
    ctx.ui.jobChanged();
    return stored;
}

bool storeInSlotWithLinkOpen(OpContext& ctx, int32_t slot) {
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    if (st.job.image.endAddress <= 5) {
        ui.error(say(st.settings.language, Msg::SlotNoData));
        return false;
    }
    ui.clearCancel();
    int32_t progress = 1;
    showWindow(ui, say(st.settings.language, Msg::SlotSending),
               say(st.settings.language, Msg::SlotIdle));
    const bool result = st.identity.isProgrammer() && SENDZEMBO(ctx, slot, progress);
    hideWindow(ui);
    return result;
}

bool eraseSlots(OpContext& ctx) {
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    BoxProtocol& box = ctx.box;
    if (!st.identity.isProgrammer()) {
        ui.error(say(st.settings.language, Msg::SlotZemboOnly));
        return false;
    }
    ui.clearCancel();
    showWindow(ui, say(st.settings.language, Msg::SlotErasing),
               say(st.settings.language, Msg::SlotErase));
    box.SENDPRFILEANZ(16);
    bool complete = true;
    // A box that does not answer one erase is not given 10 s for each of
    // the others.
    bool answering = true;
    for (int32_t I = 1; I <= 16; ++I) {
        ui.progress(16 * I);
        ui.pump();
        if (ui.cancelRequested() || !answering) {
            complete = false;
            continue;
        }
        box.SENDFLASHSECT(I - 1);
        answering = box.CLRFLASHSEKTOR();
        if (!answering) {
            complete = false;
            continue;
        }
        ctx.link().delayMs(100);
        if (!box.RESETFLASHPROG()) {
            complete = false;
        }
    }
    box.SENDPRFILEANZ(st.identity.slotCount);
    hideWindow(ui);
    return complete;
}

std::string slotCaption(int32_t N, const KeySlot& rec, Language language) {
    std::string caption = "P.: " + std::to_string(N);
    if (rec.version != 0) {
        caption += " --> " + rec.name + " / Vers.: " + std::to_string(rec.version);
    } else {
        caption += language == Language::German ? " --> Frei" : " --> Empty";
    }
    if (caption.size() > kCaptionMax) {
        caption.resize(kCaptionMax);
    }
    return caption;
}

bool loadSlotList(OpContext& ctx, SlotList* read) {
    State& st = ctx.state();
    {
        OpenLink open(ctx);
        if (!ctx.box.TESTPROGRAMMERREADY(ctx.state().identity) ||
            !ctx.box.READFILELISTFROMZEMBO(st.slots)) {
            return false;
        }
        for (int I = 0; I < kKeySlotCount; ++I) {
            KeySlot& rec = st.slots[I];
            if (read != nullptr) {
                (*read)[static_cast<std::size_t>(I)] = rec;
            }
            rec.name = slotCaption(I + 1, rec, st.settings.language);
        }
    }
    ctx.ui.slotListRead();
    return true;
}

bool readSlotList(OpContext& ctx) {
    ctx.ui.status("");
    if (!loadSlotList(ctx)) {
        ctx.ui.error(say(ctx.state().settings.language, Msg::SlotListFailed));
        return false;
    }
    return true;
}

std::array<bool, kKeySlotCount> slotsShown(const State& state) {
    std::array<bool, kKeySlotCount> visible{};
    for (int i = 0; i < kKeySlotCount; ++i) {
        visible[static_cast<std::size_t>(i)] = i < 4 || state.identity.hasAllSlots();
    }
    return visible;
}

Outcome eraseAllSlots(OpContext& ctx) {
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    ui.status("");
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::NoConnectionCheckPort));
        return Outcome::Failed;
    }
    if (firmwareTooOld(st)) {
        reportFirmwareTooOld(ctx);
        return Outcome::Failed;
    }
    if (!ui.askBeforeErasing(say(st.settings.language, Msg::AreYouSure))) {
        return Outcome::Declined;
    }
    return eraseSlots(ctx) ? Outcome::Done : Outcome::Failed;
}

Outcome changeSlotCount(OpContext& ctx, int32_t C) {
    State& st = ctx.state();
    if (C != 4 && C != 16) {
        return Outcome::Failed;
    }
    if (!ctx.ui.askBeforeErasing(say(st.settings.language, Msg::AreYouSureMemoryErased))) {
        return Outcome::Declined;
    }
    bool erased = false;
    {
        OpenLink open(ctx);
        ctx.box.TESTPROGRAMMERREADY(ctx.state().identity);
        erased = eraseSlots(ctx);
        ctx.box.SENDPRFILEANZ(C);
    }
    const bool ready = checkConnection(ctx);
    ctx.ui.jobChanged();
    return erased && ready && st.identity.slotCount == C ? Outcome::Done : Outcome::Failed;
}

}  // namespace zembo::ops
