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

constexpr std::array<Msg, 3> kResultTexts{
    Msg::UpdateNoContact,
    Msg::UpdateEraseFailed,
    Msg::UpdateProgramFailed,
};

constexpr int IDENTIFY_TRIES = 4;

std::array<uint8_t, 2> encodeDataByte(int32_t value) {
    const auto b = static_cast<uint8_t>(value & 0xFF);
    const bool high = (b & 0x80) != 0;
    const uint8_t mask = high ? shared::PAYLOAD_MASK_HIGH : shared::PAYLOAD_MASK_LOW;
    return {high ? bl::PREFIX_HIGH : bl::PREFIX_LOW, static_cast<uint8_t>((b ^ mask) & 0x7F)};
}

}  // namespace

std::array<uint8_t, 4> bootloaderWord(int32_t X1, int32_t X2) {
    const auto a = encodeDataByte(X1);
    const auto b = encodeDataByte(X2);
    return {a[0], a[1], b[0], b[1]};
}

std::string PRGSTATUSTEXT(Language language, int32_t R) {
    if (R < PRG_NO_CONTACT || R > PRG_PROGRAM_FAILED) {
        return {};
    }
    return say(language, kResultTexts[static_cast<std::size_t>(R - 1)]);
}

// ---- the bootloader conversation ----

FirmwareUpdate::FirmwareUpdate(OpContext& ctx, const UpdateWindow& window)
    : ctx_(ctx), window_(window) {}

UserPort& FirmwareUpdate::win() const {
    return window_.port ? *window_.port : ctx_.ui;
}

void FirmwareUpdate::info(Msg id) {
    win().status(say(ctx_.state().settings.language, id));
}

void FirmwareUpdate::showBar(bool visible) {
    if (window_.setBarVisible) {
        window_.setBarVisible(visible);
    }
}

bool FirmwareUpdate::BL_ONLINE() {
    Link& link = ctx_.link();
    link.CLEARINCOM();
    link.OUTCOM(bl::ONLINE);
    if (link.INCOM() == bl::ONLINE_REPLY) {
        return true;
    }
    link.DELAYMS(500);
    link.CLEARINCOM();
    link.OUTCOM(bl::ONLINE);
    return link.INCOM() == bl::ONLINE_REPLY;
}

int32_t FirmwareUpdate::GETPAGESIZE() {
    Link& link = ctx_.link();
    link.OUTCOM(bl::PAGESIZE);
    const int32_t n = link.INCOM();
    return n < 0 ? 0 : 16 * n;
}

void FirmwareUpdate::CLEARAVRPROGPOINTER() {
    ctx_.link().OUTCOM(bl::CLEARPOINTER);
    AKTADR = 0;
    ctx_.link().DELAYMS(50);
}

bool FirmwareUpdate::ERASEAPPLIKATION() {
    Link& link = ctx_.link();
    int32_t reply = -1;
    for (int attempt = 0; attempt < 2 && reply != ACK; ++attempt) {
        link.CLEARINCOM();
        CLEARAVRPROGPOINTER();
        link.OUTCOM(bl::ERASE);
        link.DELAYMS(3000);
        reply = link.INCOM();
    }
    link.CLEARINCOM();
    CLEARAVRPROGPOINTER();
    return reply == ACK;
}

bool FirmwareUpdate::PROGAPPLIKATION() {
    ctx_.link().OUTCOM(bl::PROGRAM);
    return ctx_.link().INCOM() == ACK;
}

bool FirmwareUpdate::STARTAPP() {
    Link& link = ctx_.link();
    const State& st = ctx_.state();
    link.CLOSECOM();
    link.DELAYMS(200);
    link.OPENCOM(st.settings.port, st.settings.baud);
    link.CLEARINCOM();
    link.DELAYMS(200);
    link.OUTCOM(bl::STARTAPP);
    const int32_t R = link.INCOM();
    link.DELAYMS(5000);
    link.OUTCOM(cmd::FILLER);
    return R != bl::NAK;
}

void FirmwareUpdate::SENDWORD(int32_t X1, int32_t X2) {
    const auto w = bootloaderWord(X1, X2);
    ctx_.link().OUTCOM4BT(w[0], w[1], w[2], w[3]);
}

void FirmwareUpdate::SENDPAGEDATA(int32_t PS) {
    const MemoryImage& image = ctx_.state().job.image;
    for (int32_t I = 0; I <= PS; ++I) {
        const int32_t X1 = image.byteAt(AKTADR);
        const int32_t X2 = image.byteAt(AKTADR + 1);
        AKTADR += 2;
        SENDWORD(X1, X2);
    }
}

int32_t FirmwareUpdate::PROGZEMBO2() {
    Link& link = ctx_.link();
    UserPort& ui = ctx_.ui;
    showBar(false);
    info(Msg::UpdateBlank);
    ui.pump();
    link.DELAYMS(100);
    info(Msg::UpdateConnecting);
    ui.pump();
    link.DELAYMS(500);
    if (!BL_ONLINE()) {
        return PRG_NO_CONTACT;
    }
    info(Msg::UpdateConnected);
    ui.pump();
    link.DELAYMS(1000);
    win().progress(0);
    showBar(false);
    link.CLEARINCOM();
    const int32_t PS = GETPAGESIZE();
    // Without a page size the loop below would send empty pages forever and
    // never get past address 0; the box is left as it is, not erased.
    if (PS <= 0) {
        return PRG_NO_CONTACT;
    }
    info(Msg::UpdateErasing);
    ui.pump();
    link.CLEARINCOM();
    if (!ERASEAPPLIKATION()) {
        return PRG_ERASE_FAILED;
    }
    info(Msg::UpdateErased);
    ui.pump();
    link.DELAYMS(1000);

    CLEARAVRPROGPOINTER();
    info(Msg::UpdateProgramming);
    const int32_t MEMSTOPADR = ctx_.state().job.image.MEMSTOPADR;
    win().progressRange(0, MEMSTOPADR);
    win().progress(0);
    showBar(true);
    bool OK = true;
    do {
        SENDPAGEDATA(PS - 1);
        link.DELAYMS(50);
        OK = PROGAPPLIKATION();
        link.DELAYMS(50);
        win().progress(AKTADR);
        ui.pump();
    } while (AKTADR <= MEMSTOPADR && OK);
    if (!OK) {
        return PRG_PROGRAM_FAILED;
    }
    win().progress(MEMSTOPADR - 1);
    info(Msg::UpdateProgrammed);
    ui.pump();
    return PRG_DONE;
}

void FirmwareUpdate::PROGAVROVERBL() {
    if (window_.setVisible) {
        window_.setVisible(true);
    }
    reopenLink(ctx_);
    ctx_.link().CLEARINCOM();
    const int32_t R = PROGZEMBO2();
    PRGSTATUS = R;
    if (R > 0) {
        ctx_.ui.message(PRGSTATUSTEXT(ctx_.state().settings.language, R));
    }
    if (window_.setVisible) {
        window_.setVisible(false);
    }
}

// ---- the main window's command ----

bool isBoxFirmwareFile(const std::string& path) {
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
bool startBootloader(OpContext& ctx, FirmwareUpdate& update) {
    Link& link = ctx.link();
    link.CLEARINCOM();
    for (int i = 0; i < IDENTIFY_TRIES; ++i) {
        link.DELAYMS(1000);
        if (ctx.box.TESTPROGRAMMERREADY(ctx.state().identity)) {
            break;
        }
    }
    ctx.box.BOOTLOADERSTARTEN(ctx.state().settings.port, ctx.state().settings.baud);
    return update.BL_ONLINE();
}

// The file step: asks for the firmware file, refuses one that is no box
// firmware, loads and programs it. A chosen file never stays the job: the
// job and the image are cleared afterwards, whatever came of it.
void programChosenFile(OpContext& ctx, FirmwareUpdate& update, const ChooseFile& chooseFile,
                       UpdateResult& result) {
    UserPort& ui = ctx.ui;
    State& st = ctx.state();
    const std::optional<std::string> file = chooseFile ? chooseFile() : std::nullopt;
    if (!file) {
        result.step = UpdateResult::Step::FileCancelled;
        return;
    }
    if (!isBoxFirmwareFile(*file)) {
        result.step = UpdateResult::Step::FileRefused;
        errorAndStatus(ui, say(st.settings.language, Msg::OnlyZemboFile));
    } else {
        const std::string text =
            LOADFILE(st, *file, INTSTHEX, [&ui](const std::string& t) { ui.message(t); });
        if (!text.empty()) {
            result.step = UpdateResult::Step::FileNotLoaded;
            errorAndStatus(ui, text);
        } else {
            result.step = UpdateResult::Step::Programmed;
            ui.status("Update  ZEMBO .....");
            ui.pump();
            update.PROGAVROVERBL();
            result.PRGSTATUS = update.PRGSTATUS;
            ui.status(update.PRGSTATUS == PRG_DONE ? "Update OK !" : "Update  Error !!!");
        }
    }
    st.job.fileName.clear();
    st.job.image.CLEARMEM();
    st.job.processor = st.job.image.PROZNUMMER;
    st.job.fuseLow = st.job.image.PROZFUSEL;
    st.job.fuseHigh = st.job.image.PROZFUSEH;
    st.job.fuseExtended = st.job.image.PROZFUSEE;
    ui.jobChanged();
}

// The last step: the box's own program started again and identified.
void restartBox(OpContext& ctx, FirmwareUpdate& update, UpdateResult& result) {
    UserPort& ui = ctx.ui;
    const Language language = ctx.state().settings.language;
    result.restarted = update.STARTAPP();
    if (result.restarted) {
        ui.status(say(language, Msg::ZemboRestarted));
    } else {
        const std::string text = say(language, Msg::ZemboNotStarted);
        ui.status(text);
        ui.error(text);
    }
    ctx.box.TESTPROGRAMMERREADY(ctx.state().identity);
}

}  // namespace

UpdateResult updateBoxFirmware(OpContext& ctx, const ChooseFile& chooseFile,
                               const UpdateWindow& window) {
    UserPort& ui = ctx.ui;
    const Language language = ctx.state().settings.language;

    UpdateResult result;
    FirmwareUpdate update(ctx, window);
    // Declared before the link: the cursor turns normal after the link has
    // closed.
    BusyCursor cursor(ui);
    ui.pump();
    // A fresh connection, whatever state the link was left in.
    ctx.link().CLOSECOM();
    OpenLink open(ctx);
    if (!startBootloader(ctx, update)) {
        cursor.off();
        errorAndStatus(ui, say(language, Msg::BootloaderNotStarted));
        ui.information(say(language, Msg::HoldOnButton));
        return result;
    }

    cursor.off();
    ui.pump();
    programChosenFile(ctx, update, chooseFile, result);

    ctx.link().DELAYMS(100);
    cursor.on();
    ui.status("        ");
    ui.pump();
    restartBox(ctx, update, result);
    open.close();
    // The window program's refresh also shows the key-slot items the
    // restarted box has.
    ui.jobChanged();
    return result;
}

}  // namespace zembo::ops
