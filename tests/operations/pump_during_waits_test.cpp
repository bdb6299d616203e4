// A command's user is pumped from inside the link's waits while the guard
// lives, and the hook before it comes back afterwards.

#include <gtest/gtest.h>

#include "operations/pump_during_waits.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

TEST(PumpDuringWaits, SilentReplyWaitPumpsTheUserAndKeepsItsLength) {
    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    Rig r(silent);
    r.link.open(1, 115200);
    {
        ops::PumpDuringWaits guard(r.ctx);
        const sim::Micros start = r.now();
        EXPECT_EQ(r.link.receive(), -1);
        EXPECT_EQ(r.now() - start, sim::millis(500));
        EXPECT_EQ(r.ui.pumps, 24);
    }
    EXPECT_FALSE(r.link.pump());
    r.link.receive();
    EXPECT_EQ(r.ui.pumps, 24) << "no pump after the guard";
}

TEST(PumpDuringWaits, ReplyAlreadyThereCallsNothing) {
    Rig r;
    r.link.open(1, 115200);
    ops::PumpDuringWaits guard(r.ctx);
    r.proto.TESTPROGRAMMERREADY(r.identity);
    const long before = r.ui.pumps;
    r.link.send(194);  // the box's parameters come back at once
    r.settle();
    r.box.clock->sleepUntil(r.now() + sim::millis(1));
    EXPECT_GE(r.link.receive(), 0);
    EXPECT_EQ(r.ui.pumps, before);
}

TEST(PumpDuringWaits, NestedGuardsRestoreTheOuterHook) {
    Rig r;
    int outer = 0;
    r.link.setPump([&outer] { ++outer; });
    {
        RecordingUserPort other;
        ops::OpContext inner{r.proto, r.files, other, r.settings};
        ops::PumpDuringWaits guard(inner);
        r.link.delayMs(100);
        EXPECT_EQ(other.pumps, 4);
        EXPECT_EQ(outer, 0);
    }
    r.link.delayMs(100);
    EXPECT_EQ(outer, 4);
}

}  // namespace
}  // namespace zembo::testing
