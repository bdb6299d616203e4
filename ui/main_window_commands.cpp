// The main window's commands that run in windows of their own: the target
// commands, the key slots, the box's firmware update and the programming
// over DMX. The commands themselves live in operations/; this only wires
// them to the windows and puts the main window right afterwards.

#include <QAction>

#include "operations/dmx_programming.h"
#include "operations/firmware_update.h"
#include "operations/key_slots.h"
#include "operations/programming.h"
#include "operations/target_commands.h"
#include "ui/command_window_support.h"
#include "ui/command_windows_model.h"
#include "ui/flash_save_window.h"
#include "ui/fuse_bits_window.h"
#include "ui/main_window.h"
#include "ui/production_window.h"
#include "ui/prog_avr_window.h"
#include "ui/prog_over_dmx_window.h"
#include "ui/program_session.h"
#include "ui/update_window.h"
#include "ui/verify_read_windows.h"

namespace zembo::ui {

void TFMain::Programmieren2Click() {
    State& s = session_.state;
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown = ops::programmingFrame(ctx, [this, &s] {
        ProgAvr->applyLanguage(s.settings.language);
        runModal_(*ProgAvr);
        applyLanguage(s.settings.language);
    });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::Prfen1Click() {
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown = ops::compareFrame(ctx, [this] { runModal_(*VerifyAvr); });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::Einlesen1Click() {
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown = ops::readBackFrame(ctx, [this] { runModal_(*FReadAvr); });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::Prozessorlschen1Click() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::eraseTarget(ctx);
    }
    showJobInfo();
}

void TFMain::LockBitssetzten1Click() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::setLockBits(ctx);
    }
    showJobInfo();
}

void TFMain::ProgOverDMXClick() {
    State& s = session_.state;
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown = ops::dmxProgrammingFrame(ctx, [this, &s] {
        FProgOverDMX->applyLanguage(s.settings.language);
        runModal_(*FProgOverDMX);
        applyLanguage(s.settings.language);
    });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::storeInSlot(int32_t slot) {
    {
        // The progress window is not modal: the main window's menus stay
        // off until the transfer has ended.
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::storeInSlot(ctx, slot);
    }
    showJobInfo();
}

void TFMain::MI_DelProgFlashClick() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::eraseAllSlots(ctx);
    }
    showJobInfo();
}

void TFMain::MI_PgFileAnzClick(int32_t C) {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::changeSlotCount(ctx, C);
    }
    showJobInfo();
}

void TFMain::MI_Zembo2UpdateClick() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::updateBoxFirmware(
            ctx, [this] { return messages_.openFileName(session_.state.job.filePath); },
            FD2PrgUpdate->hooks());
    }
    showJobInfo();
}

void TFMain::MI_FuseBitsClick() {
    // The window opens the link itself for each read or write.
    FFuseBits->applyLanguage(session_.state.settings.language);
    showModal(*FFuseBits);
}

void TFMain::MI_ProductionClick() {
    // The station opens and closes the link itself, unit after unit.
    FProduction->applyLanguage(session_.state.settings.language);
    showModal(*FProduction);
}

}  // namespace zembo::ui
