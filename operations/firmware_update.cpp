/*
 * Renews the box's firmware through its bootloader and wraps the update as the main window's
 * command. updateBoxFirmware opens a fresh link, and startBootloader identifies the box and
 * restarts it into the bootloader. programChosenFile then loads the chosen Intel hex file into the
 * job's image and runs FirmwareUpdate, and restartBox starts the new firmware. FirmwareUpdate
 * reads that same image through a reference. Its currentAddress is the cursor that sendPage
 * advances and clearWritePointer resets.
 */
#include "operations/firmware_update.h"

#include <array>
#include <cctype>
#include <filesystem>

#include "core/shared_values.h"
#include "formats/rw_files.h"
#include "operations/guards.h"
#include "operations/programming_texts.h"

namespace zembo::ops {

namespace {

// Indexed by result code minus one, so the order must follow kPrgNoContact, kPrgEraseFailed,
// kPrgProgramFailed.
constexpr std::array<Msg, 3> kResultTexts{
    Msg::UpdateNoContact,
    Msg::UpdateEraseFailed,
    Msg::UpdateProgramFailed,
};

constexpr int kIdentifyTries = 4;

// Bit 7 of the byte travels as the choice of prefix and the payload keeps only seven bits, so
// every payload byte on the line has bit 7 clear; each half uses its own shared mask.
std::array<uint8_t, 2> encodeDataByte(int32_t value) {
    const auto b = static_cast<uint8_t>(value & 0xFF);
    const bool high = (b & 0x80) != 0;
    const uint8_t mask = high ? shared::kPayloadMaskHigh : shared::kPayloadMaskLow;
    return {high ? bl::kPrefixHigh : bl::kPrefixLow, static_cast<uint8_t>((b ^ mask) & 0x7F)};
}

}  // namespace

std::array<uint8_t, 4> bootloaderWord(int32_t X1, int32_t X2) {
    const auto a = encodeDataByte(X1);
    const auto b = encodeDataByte(X2);
    return {a[0], a[1], b[0], b[1]};
}

std::string updateStatusText(Language language, int32_t R) {
    // Codes outside 1..3, including kPrgDone, give an empty text; R = 2 reads entry 1, the erase
    // failure message.
    if (R < kPrgNoContact || R > kPrgProgramFailed) {
        return {};
    }
    return say(language, kResultTexts[static_cast<std::size_t>(R - 1)]);
}

// ---- the bootloader conversation ----

FirmwareUpdate::FirmwareUpdate(OpContext& ctx, const MemoryImage& image, const UpdateWindow& window)
    : ctx_(ctx), image_(image), window_(window) {}

UserPort& FirmwareUpdate::win() const {
    return window_.port ? *window_.port : ctx_.ui;
}

void FirmwareUpdate::info(Msg id) {
    win().status(say(ctx_.language(), id));
}

void FirmwareUpdate::showBar(bool visible) {
    if (window_.setBarVisible) {
        window_.setBarVisible(visible);
    }
}

// Two tries: after a wrong or missing reply, waits 500 ms, drops whatever arrived and asks once
// more.
bool FirmwareUpdate::bootloaderAnswers() {
    Link& link = ctx_.link();
    link.clearInput();
    link.send(bl::kOnline);
    if (link.receive() == bl::kOnlineReply) {
        return true;
    }
    link.delayMs(500);
    link.clearInput();
    link.send(bl::kOnline);
    return link.receive() == bl::kOnlineReply;
}

int32_t FirmwareUpdate::askPageSize() {
    Link& link = ctx_.link();
    link.send(bl::kPageSize);
    const int32_t n = link.receive();
    // A failed receive (negative) gives 0, which programFirmware treats as no contact; a reply of
    // 4 gives 64.
    return n < 0 ? 0 : 16 * n;
}

void FirmwareUpdate::clearWritePointer() {
    ctx_.link().send(bl::kClearPointer);
    // Resets the local cursor together with the bootloader's, so the next sendPage starts again at
    // image address 0.
    currentAddress = 0;
    ctx_.link().delayMs(50);
}

bool FirmwareUpdate::eraseFirmware() {
    Link& link = ctx_.link();
    int32_t reply = -1;
    // At most two attempts, each with a cleared write pointer and a 3 s wait for the erase before
    // reading the reply; afterwards the pointer is cleared again whatever the result.
    for (int attempt = 0; attempt < 2 && reply != ACK; ++attempt) {
        link.clearInput();
        clearWritePointer();
        link.send(bl::kErase);
        link.delayMs(3000);
        reply = link.receive();
    }
    link.clearInput();
    clearWritePointer();
    return reply == ACK;
}

bool FirmwareUpdate::writeFirmware() {
    ctx_.link().send(bl::kProgram);
    return ctx_.link().receive() == ACK;
}

bool FirmwareUpdate::startFirmware() {
    Link& link = ctx_.link();
    link.close();
    link.delayMs(200);
    link.open(ctx_.settings.port, ctx_.settings.baud);
    link.clearInput();
    link.delayMs(200);
    link.send(bl::kStartApp);
    const int32_t R = link.receive();
    link.delayMs(5000);
    link.send(cmd::FILLER);
    // Only an explicit NAK counts as a refusal; the filler byte goes out after the 5 s wait in
    // either case.
    return R != bl::kNak;
}

void FirmwareUpdate::sendWord(int32_t X1, int32_t X2) {
    const auto w = bootloaderWord(X1, X2);
    ctx_.link().send4(w[0], w[1], w[2], w[3]);
}

void FirmwareUpdate::sendPage(int32_t pageBytes) {
    const MemoryImage& image = image_;
    // Loops pageBytes + 1 times at two image bytes per word, so currentAddress grows by
    // 2·(pageBytes + 1).
    for (int32_t I = 0; I <= pageBytes; ++I) {
        const int32_t X1 = image.byteAt(currentAddress);
        const int32_t X2 = image.byteAt(currentAddress + 1);
        currentAddress += 2;
        sendWord(X1, X2);
    }
}

int32_t FirmwareUpdate::programFirmware() {
    Link& link = ctx_.link();
    UserPort& ui = ctx_.ui;
    showBar(false);
    info(Msg::UpdateBlank);
    ui.pump();
    link.delayMs(100);
    info(Msg::UpdateConnecting);
    ui.pump();
    link.delayMs(500);
    if (!bootloaderAnswers()) {
        return kPrgNoContact;
    }
    info(Msg::UpdateConnected);
    ui.pump();
    link.delayMs(1000);
    win().progress(0);
    showBar(false);
    link.clearInput();
    // Asked only after the bootloader answered, so a silent bootloader is reported before anything
    // is erased.
    const int32_t pageBytes = askPageSize();
    // Without a page size the loop below would send empty pages forever and
    // never get past address 0; the box is left as it is, not erased.
    if (pageBytes <= 0) {
        return kPrgNoContact;
    }
    info(Msg::UpdateErasing);
    ui.pump();
    link.clearInput();
    if (!eraseFirmware()) {
        return kPrgEraseFailed;
    }
    info(Msg::UpdateErased);
    ui.pump();
    link.delayMs(1000);

    clearWritePointer();
    info(Msg::UpdateProgramming);
    const int32_t endAddress = image_.endAddress;
    win().progressRange(0, endAddress);
    win().progress(0);
    showBar(true);
    bool ok = true;
    // At least one page always goes out. With a page size of 64, sendPage(63) sends 64 words (128
    // bytes), and with endAddress 300 the pages end at 128, 256 and 384: three pages.
    do {
        sendPage(pageBytes - 1);
        link.delayMs(50);
        ok = writeFirmware();
        link.delayMs(50);
        win().progress(currentAddress);
        ui.pump();
    } while (currentAddress <= endAddress && ok);
    if (!ok) {
        return kPrgProgramFailed;
    }
    win().progress(endAddress - 1);
    info(Msg::UpdateProgrammed);
    ui.pump();
    return kPrgDone;
}

void FirmwareUpdate::run() {
    if (window_.setVisible) {
        window_.setVisible(true);
    }
    reopenLink(ctx_);
    ctx_.link().clearInput();
    const int32_t R = programFirmware();
    status = R;
    // Only a failure code 1..3 gets a message box; success shows nothing here.
    if (R > 0) {
        ctx_.ui.message(updateStatusText(ctx_.language(), R));
    }
    if (window_.setVisible) {
        window_.setVisible(false);
    }
}

// ---- the main window's command ----

bool isBoxFirmwareFile(const std::string& path) {
    // Compares only the first eight characters of the bare file name, with ASCII letters
    // upper-cased: "zembo3_v12.hex" passes, and a name shorter than eight characters never does.
    std::string name = std::filesystem::path(path).filename().string().substr(0, 8);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name == "ZEMBO2_V" || name == "ZEMBO3_V";
}

namespace {

void errorAndStatus(UserPort& ui, const std::string& text) {
    ui.error(text);
    ui.status(text);
}

// The update's first step, on a fresh link: the box identified (it may
// need a few seconds after being plugged in), restarted into its bootloader
// and asked whether the bootloader is there.
bool startBootloader(OpContext& ctx, BoxIdentity& identity, FirmwareUpdate& update) {
    Link& link = ctx.link();
    link.clearInput();
    // Up to four identification tries, one second apart. The restart into the bootloader is sent
    // even when none succeeded, and only the bootloader's own answer decides.
    for (int i = 0; i < kIdentifyTries; ++i) {
        link.delayMs(1000);
        if (ctx.box.TESTPROGRAMMERREADY(identity)) {
            break;
        }
    }
    ctx.box.BOOTLOADERSTARTEN(ctx.settings.port, ctx.settings.baud);
    return update.bootloaderAnswers();
}

// The file step: asks for the firmware file, refuses one that is no box
// firmware, loads and programs it. A chosen file never stays the job: the
// job and the image are cleared afterwards, whatever came of it.
void programChosenFile(OpContext& ctx, Job& job, FirmwareUpdate& update,
                       const ChooseFile& chooseFile, UpdateResult& result) {
    UserPort& ui = ctx.ui;
    const std::optional<std::string> file = chooseFile ? chooseFile() : std::nullopt;
    if (!file) {
        result.step = UpdateResult::Step::FileCancelled;
        return;
    }
    if (!isBoxFirmwareFile(*file)) {
        result.step = UpdateResult::Step::FileRefused;
        errorAndStatus(ui, say(ctx.language(), Msg::OnlyZemboFile));
    } else {
        // Loads into job.image, which the FirmwareUpdate already references, so update.run
        // programs this file.
        const std::string text = loadImageFile(job, ctx.language(), *file, kIntelHex,
                                               [&ui](const std::string& t) { ui.message(t); });
        if (!text.empty()) {
            result.step = UpdateResult::Step::FileNotLoaded;
            errorAndStatus(ui, text);
        } else {
            result.step = UpdateResult::Step::Programmed;
            ui.status("Update  ZEMBO .....");
            ui.pump();
            update.run();
            result.status = update.status;
            ui.status(update.status == kPrgDone ? "Update OK !" : "Update  Error !!!");
        }
    }
    // Reached whether the file was refused, failed to load or was programmed; processor and fuses
    // are then taken from the cleared image's signature fields.
    job.fileName.clear();
    job.image.clear();
    job.processor = job.image.signatureProcessor;
    job.fuseLow = job.image.signatureFuseLow;
    job.fuseHigh = job.image.signatureFuseHigh;
    job.fuseExtended = job.image.signatureFuseExtended;
    ui.jobChanged();
}

// The last step: the box's own program started again and identified.
void restartBox(OpContext& ctx, BoxIdentity& identity, FirmwareUpdate& update,
                UpdateResult& result) {
    UserPort& ui = ctx.ui;
    const Language language = ctx.language();
    result.restarted = update.startFirmware();
    if (result.restarted) {
        ui.status(say(language, Msg::ZemboRestarted));
    } else {
        const std::string text = say(language, Msg::ZemboNotStarted);
        ui.status(text);
        ui.error(text);
    }
    // Identifies the box again so that identity describes the restarted firmware; the result is
    // not checked.
    ctx.box.TESTPROGRAMMERREADY(identity);
}

}  // namespace

UpdateResult updateBoxFirmware(OpContext& ctx, Job& job, BoxIdentity& identity,
                               const ChooseFile& chooseFile, const UpdateWindow& window) {
    UserPort& ui = ctx.ui;
    const Language language = ctx.language();

    UpdateResult result;
    // Built on job.image before any file is chosen; the loaded file reaches it through this
    // reference.
    FirmwareUpdate update(ctx, job.image, window);
    // Declared before the link: the cursor turns normal after the link has
    // closed.
    BusyCursor cursor(ui);
    ui.pump();
    // A fresh connection, whatever state the link was left in.
    ctx.link().close();
    OpenLink open(ctx);
    // On this early return result.step stays BootloaderNotStarted and no file dialog is shown.
    if (!startBootloader(ctx, identity, update)) {
        cursor.off();
        errorAndStatus(ui, say(language, Msg::BootloaderNotStarted));
        ui.information(say(language, Msg::HoldOnButton));
        return result;
    }

    cursor.off();
    ui.pump();
    programChosenFile(ctx, job, update, chooseFile, result);

    ctx.link().delayMs(100);
    cursor.on();
    ui.status("        ");
    ui.pump();
    restartBox(ctx, identity, update, result);
    open.close();
    // The window program's refresh also shows the key-slot items the
    // restarted box has.
    ui.jobChanged();
    return result;
}

}  // namespace zembo::ops
