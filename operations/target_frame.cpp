#include "operations/target_frame.h"

#include "core/chip_memories.h"
#include "core/processors.h"
#include "core/texts.h"
#include "operations/guards.h"
#include "operations/pump_during_waits.h"

namespace zembo::ops {

bool withoutChipMemories(int32_t code) {
    return zembo::isClassic(code) || chipMemories(code) == nullptr;
}

// Opens the link, identifies the box, enters programming mode and runs
// `work`; closes the link. The error boxes of the frame are shown here.
CommandStatus targetFrame(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                          const std::function<CommandStatus()>& work) {
    PumpDuringWaits pumping(ctx);
    UserPort& ui = ctx.ui;
    ui.status("");
    ui.clearCancel();
    if (withoutChipMemories(processor)) {
        ui.error(say(ctx.language(), Msg::MemClassicOnly));
        return CommandStatus::Refused;
    }
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(identity)) {
        ui.error(say(ctx.language(), Msg::NoConnectionCheckPort));
        return CommandStatus::NoProgrammer;
    }
    if (!ctx.box.INITPROGMODE(identity)) {
        ui.error(say(ctx.language(), Msg::MemNoTarget));
        return CommandStatus::NoTarget;
    }
    BusyCursor cursor(ui);
    return work();
}

}  // namespace zembo::ops
