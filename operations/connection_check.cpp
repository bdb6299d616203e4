#include "operations/connection_check.h"

#include "core/texts.h"
#include "operations/guards.h"
#include "operations/key_slots.h"

namespace zembo::ops {

bool checkConnection(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots) {
    const Language language = ctx.language();
    UserPort& ui = ctx.ui;
    ui.status("");
    // The cursor turns normal before the answer's box; the link closes
    // after it.
    BusyCursor cursor(ui);
    OpenLink open(ctx);
    const bool ready = ctx.box.TESTPROGRAMMERREADY(identity);
    if (ready) {
        readSlotList(ctx, identity, slots);
        // Reading the list closed the link on its way out.
        open.open();
        ctx.box.INITPROGMODE(identity);
        ui.status(say(language, Msg::Ready));
        cursor.off();
        ui.jobChanged();
        ui.information(say(language, Msg::ProgrammerReady));
    } else {
        ui.status(say(language, Msg::NotReady));
        cursor.off();
        ui.jobChanged();
        ui.error(say(language, Msg::ProgrammerNotFound));
    }
    return ready;
}

}  // namespace zembo::ops
