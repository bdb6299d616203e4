#include "operations/key_slots.h"

#include <algorithm>

#include "core/byte_parts.h"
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

// The slots of a 4-slot box are erased as four sectors of the 16-sector
// division each; a 16-slot box's slot is one.
int32_t firstEraseSector(const BoxIdentity& identity, int32_t slot) {
    return identity.hasFourSlots() ? 4 * (slot - 1) : slot - 1;
}

// Places bytes into 32-byte blocks and sends each block once it is full.
class BlockWriter {
  public:
    explicit BlockWriter(BoxProtocol& box) : box_(box) {}

    void placeAt(int index, int32_t value) { DA_[static_cast<std::size_t>(index)] = value; }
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
bool eraseSlotSectors(OpContext& ctx, const BoxIdentity& identity, int32_t slot) {
    BoxProtocol& box = ctx.box;
    const int32_t S0 = firstEraseSector(identity, slot);
    box.SENDPRFILEANZ(16);
    box.SENDFLASHSECT(S0);
    ctx.ui.status(say(ctx.language(), Msg::SlotErase));
    ctx.ui.pump();
    ctx.link().delayMs(10);
    bool answered = box.CLRFLASHSEKTOR();
    if (identity.hasFourSlots()) {
        for (int32_t k = 1; k <= 3 && answered; ++k) {
            box.SENDFLASHSECT(S0 + k);
            answered = box.CLRFLASHSEKTOR();
        }
    }
    // Back to the box's own division even when the box stopped answering:
    // a box that was merely slow must not stay divided wrongly.
    box.SENDPRFILEANZ(identity.slotCount);
    box.SENDFLASHSECT(slot - 1);
    return answered;
}

// The slot's header, then the image up to its last 32-byte block, the bar
// moving with it. False when a block was not taken or the user cancelled.
bool writeSlotData(OpContext& ctx, const Job& job, int32_t slot, int32_t& progress) {
    UserPort& ui = ctx.ui;
    const SlotHeader header = slotHeader(job);
    ctx.box.SENDFLASHSECT(slot - 1);
    BlockWriter blocks(ctx.box);
    for (int i = 0; i < 16; ++i) {
        blocks.placeAt(i, header[static_cast<std::size_t>(i)]);
    }
    blocks.startAt(16);
    for (int i = 16; i < kSlotHeaderBytes; ++i) {
        if (!blocks.put(header[static_cast<std::size_t>(i)])) {
            return false;
        }
    }

    ui.pump();
    const MemoryImage& image = job.image;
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
        ui.error(say(ctx.language(), Msg::SlotPageRestFailed));
        return false;
    }
    ui.progress(kSendBarMax - 1);
    ui.status(say(ctx.language(), Msg::SlotChecking));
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
bool SENDZEMBO(OpContext& ctx, const Job& job, const BoxIdentity& identity, int32_t slot,
               int32_t& progress) {
    UserPort& ui = ctx.ui;
    ctx.files.appendLog("SendZembo :  ", slot);
    if (!eraseSlotSectors(ctx, identity, slot)) {
        return false;
    }

    ui.status(say(ctx.language(), Msg::SlotProgramming));
    ui.pump();
    ctx.link().delayMs(100);
    // Without the pointer at the start of the slot the blocks would land
    // wherever the box's pointer stood.
    if (!ctx.box.RESETFLASHPROG()) {
        return false;
    }
    return writeSlotData(ctx, job, slot, progress) && finishSlot(ctx, slot);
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

void reportFirmwareTooOld(OpContext& ctx, const BoxIdentity& identity) {
    const std::string text = firmwareTooOldText(identity.firmwareVersion);
    ctx.ui.status(text, StatusLook::RedBackground);
    ctx.ui.error(text);
}

// The body of storeInSlot between opening and closing the link.
bool storeWithLinkOpen(OpContext& ctx, Job& job, BoxIdentity& identity, KeySlotList& slots,
                       Settings& settings, int32_t slot) {
    const Language language = ctx.language();
    UserPort& ui = ctx.ui;
    if (!ctx.box.TESTPROGRAMMERREADY(identity)) {
        ui.error(say(language, Msg::NoConnectionCheckPort));
        return false;
    }
    if (identity.needsFirmwareUpdate()) {
        reportFirmwareTooOld(ctx, identity);
        return false;
    }
    const std::string loaded = loadJobFile(job, language, job.fileName, job.fileType,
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
    if (const std::string tooBig = slotSizeError(job, identity, language); !tooBig.empty()) {
        ui.error(tooBig);
        return false;
    }
    if (!identity.isProgrammer()) {
        const std::string text = say(language, Msg::WrongProgrammer);
        ui.status(text);
        ui.error(text);
        return false;
    }
    // Slots past the box's count would be erased in sectors that belong to
    // other slots.
    if (slot > identity.slotCount) {
        const std::string text = say(language, Msg::TransferFailed);
        ui.status(text);
        ui.error(text);
        return false;
    }
    if (!storeInSlotWithLinkOpen(ctx, job, identity, slot)) {
        const std::string text = say(language, Msg::TransferFailed);
        ui.status(text);
        ui.error(text);
        return false;
    }
    checkConnection(ctx, identity, slots);
    readSlotList(ctx, identity, slots);
    // Shown after the list reload, which empties the status line.
    ui.status(say(language, Msg::TransferDone));
    if (const std::string failed = ctx.files.saveProcessorForFile(job); !failed.empty()) {
        ui.recordFileFailed(failed);
    }
    putJobInQuickList(settings, job);
    return true;
}

}  // namespace

std::string slotSizeError(const Job& job, const BoxIdentity& identity, Language language) {
    const int32_t limit = identity.slotSizeLimit();
    if (limit < 0 || job.image.endAddress <= limit) {
        return {};
    }
    switch (limit) {
        case 130000:
            return say(language, Msg::TooBig130);
        case 523000:
            return say(language, Msg::TooBig523);
        default:
            return say(language, Msg::TooBig2000);
    }
}

SlotHeader slotHeader(const Job& job) {
    const MemoryImage& m = job.image;
    SlotHeader h{};
    uint32_t sum = 0;
    for (int32_t a = 0; a <= m.endAddress; ++a) {
        sum += static_cast<uint32_t>(m.byteAt(a));
    }
    h[0] = low8(static_cast<int32_t>(sum));
    h[1] = low8(m.endAddress);
    h[2] = low8(m.endAddress >> 8);
    h[3] = low8(m.endAddress >> 16);
    h[4] = low8(job.fuseLow);
    h[5] = low8(job.fuseHigh);
    h[6] = low8(job.fuseExtended);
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

bool storeInSlot(OpContext& ctx, Job& job, BoxIdentity& identity, KeySlotList& slots,
                 Settings& settings, int32_t slot) {
    if (slot < 1 || slot > kKeySlotCount) {
        return false;
    }
    if (const std::string tooBig = slotSizeError(job, identity, ctx.language()); !tooBig.empty()) {
        ctx.ui.error(tooBig);
        return false;
    }
    ctx.ui.status("");
    bool stored = false;
    {
        OpenLink open(ctx);
        stored = storeWithLinkOpen(ctx, job, identity, slots, settings, slot);
    }
    ctx.ui.jobChanged();
    return stored;
}

bool storeInSlotWithLinkOpen(OpContext& ctx, const Job& job, const BoxIdentity& identity,
                             int32_t slot) {
    const Language language = ctx.language();
    UserPort& ui = ctx.ui;
    if (job.image.endAddress <= 5) {
        ui.error(say(language, Msg::SlotNoData));
        return false;
    }
    ui.clearCancel();
    int32_t progress = 1;
    showWindow(ui, say(language, Msg::SlotSending), say(language, Msg::SlotIdle));
    const bool result = identity.isProgrammer() && SENDZEMBO(ctx, job, identity, slot, progress);
    hideWindow(ui);
    return result;
}

bool eraseSlots(OpContext& ctx, const BoxIdentity& identity) {
    const Language language = ctx.language();
    UserPort& ui = ctx.ui;
    BoxProtocol& box = ctx.box;
    if (!identity.isProgrammer()) {
        ui.error(say(language, Msg::SlotZemboOnly));
        return false;
    }
    ui.clearCancel();
    showWindow(ui, say(language, Msg::SlotErasing), say(language, Msg::SlotErase));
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
    box.SENDPRFILEANZ(identity.slotCount);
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

bool loadSlotList(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots, SlotList* read) {
    {
        OpenLink open(ctx);
        if (!ctx.box.TESTPROGRAMMERREADY(identity) || !ctx.box.READFILELISTFROMZEMBO(slots)) {
            return false;
        }
        for (int I = 0; I < kKeySlotCount; ++I) {
            KeySlot& rec = slots[I];
            if (read != nullptr) {
                (*read)[static_cast<std::size_t>(I)] = rec;
            }
            rec.name = slotCaption(I + 1, rec, ctx.language());
        }
    }
    ctx.ui.slotListRead();
    return true;
}

bool readSlotList(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots) {
    ctx.ui.status("");
    if (!loadSlotList(ctx, identity, slots)) {
        ctx.ui.error(say(ctx.language(), Msg::SlotListFailed));
        return false;
    }
    return true;
}

std::array<bool, kKeySlotCount> slotsShown(const BoxIdentity& identity) {
    std::array<bool, kKeySlotCount> visible{};
    for (int i = 0; i < kKeySlotCount; ++i) {
        visible[static_cast<std::size_t>(i)] = i < 4 || identity.hasAllSlots();
    }
    return visible;
}

Outcome eraseAllSlots(OpContext& ctx, BoxIdentity& identity) {
    UserPort& ui = ctx.ui;
    ui.status("");
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(identity)) {
        ui.error(say(ctx.language(), Msg::NoConnectionCheckPort));
        return Outcome::Failed;
    }
    if (identity.needsFirmwareUpdate()) {
        reportFirmwareTooOld(ctx, identity);
        return Outcome::Failed;
    }
    if (!ui.askBeforeErasing(say(ctx.language(), Msg::AreYouSure))) {
        return Outcome::Declined;
    }
    return eraseSlots(ctx, identity) ? Outcome::Done : Outcome::Failed;
}

Outcome changeSlotCount(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots, int32_t C) {
    if (C != 4 && C != 16) {
        return Outcome::Failed;
    }
    if (!ctx.ui.askBeforeErasing(say(ctx.language(), Msg::AreYouSureMemoryErased))) {
        return Outcome::Declined;
    }
    bool erased = false;
    {
        OpenLink open(ctx);
        ctx.box.TESTPROGRAMMERREADY(identity);
        erased = eraseSlots(ctx, identity);
        ctx.box.SENDPRFILEANZ(C);
    }
    const bool ready = checkConnection(ctx, identity, slots);
    ctx.ui.jobChanged();
    return erased && ready && identity.slotCount == C ? Outcome::Done : Outcome::Failed;
}

}  // namespace zembo::ops
