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
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown = ops::programmingFrame(ctx, session_.job, session_.identity, [this] {
        ProgAvr->applyLanguage(session_.settings.language);
        runModal_(*ProgAvr);
        applyLanguage(session_.settings.language);
    });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::Prfen1Click() {
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown =
        ops::compareFrame(ctx, session_.job, session_.identity, [this] { runModal_(*VerifyAvr); });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::Einlesen1Click() {
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown =
        ops::readBackFrame(ctx, session_.job, session_.identity, [this] { runModal_(*FReadAvr); });
    showJobInfo();
    if (shown) {
        FormActivate();
    }
}

void TFMain::Prozessorlschen1Click() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::eraseTarget(ctx, session_.identity);
    }
    showJobInfo();
}

void TFMain::LockBitssetzten1Click() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::setLockBits(ctx, session_.job.processor, session_.identity);
    }
    showJobInfo();
}

void TFMain::ProgOverDMXClick() {
    ops::OpContext ctx = commandContext(session_, ui_);
    const bool shown = ops::dmxProgrammingFrame(ctx, session_.job, session_.identity, [this] {
        FProgOverDMX->applyLanguage(session_.settings.language);
        runModal_(*FProgOverDMX);
        applyLanguage(session_.settings.language);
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
        ops::storeInSlot(ctx, session_.job, session_.identity, session_.slots, session_.settings,
                         slot);
    }
    showJobInfo();
}

void TFMain::MI_DelProgFlashClick() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::eraseAllSlots(ctx, session_.identity);
    }
    showJobInfo();
}

void TFMain::MI_PgFileAnzClick(int32_t C) {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::changeSlotCount(ctx, session_.identity, session_.slots, C);
    }
    showJobInfo();
}

void TFMain::MI_Zembo2UpdateClick() {
    {
        BusyScope busy(ui_);
        ops::OpContext ctx = commandContext(session_, ui_);
        ops::updateBoxFirmware(
            ctx, session_.job, session_.identity,
            [this] { return messages_.openFileName(session_.job.filePath); },
            FD2PrgUpdate->hooks());
    }
    showJobInfo();
}

void TFMain::MI_FuseBitsClick() {
    // The window opens the link itself for each read or write.
    FFuseBits->applyLanguage(session_.settings.language);
    showModal(*FFuseBits);
}

void TFMain::MI_ProductionClick() {
    // The station opens and closes the link itself, unit after unit.
    FProduction->applyLanguage(session_.settings.language);
    showModal(*FProduction);
}

}  // namespace zembo::ui
