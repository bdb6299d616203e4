#include "operations/connection_check.h"

#include "core/texts.h"
#include "operations/guards.h"
#include "operations/key_slots.h"

namespace zembo::ops {

bool checkConnection(OpContext& ctx) {
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    ui.status("");
    // The cursor turns normal before the answer's box; the link closes
    // after it.
    BusyCursor cursor(ui);
    OpenLink open(ctx);
    const bool ready = ctx.box.TESTPROGRAMMERREADY(ctx.state().identity);
    if (ready) {
        readSlotList(ctx);
        // Reading the list closed the link on its way out.
        open.open();
        ctx.box.INITPROGMODE(ctx.state().identity);
        ui.status(say(st.settings.language, Msg::Ready));
        cursor.off();
        ui.jobChanged();
        ui.information(say(st.settings.language, Msg::ProgrammerReady));
    } else {
        ui.status(say(st.settings.language, Msg::NotReady));
        cursor.off();
        ui.jobChanged();
        ui.error(say(st.settings.language, Msg::ProgrammerNotFound));
    }
    return ready;
}

}  // namespace zembo::ops
