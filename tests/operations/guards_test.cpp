// The open link and the busy cursor are undone on every way out of a scope,
// once, and only when they were set.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "operations/guards.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using Kind = RecordingUserPort::Event::Kind;

long countOf(const Tokens& wire, const std::string& token) {
    return std::count(wire.begin(), wire.end(), token);
}

TEST(OpenLink, ClosesWhenTheScopeIsLeftByAnException) {
    Rig r;
    try {
        ops::OpenLink open(r.ctx);
        ops::BusyCursor cursor(r.ui);
        EXPECT_TRUE(r.link.isOpen());
        throw std::runtime_error("the command failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(r.link.isOpen());
    EXPECT_FALSE(r.box.port.isOpen());
    EXPECT_THAT(r.ui.values(Kind::Busy), ElementsAre(1, 0));
}

// A command that closes before its last message box closes once: the
// guard then leaves the link alone, even after a nested command closed and
// the command opened it again.
TEST(OpenLink, ClosesOnceAndOpensAgainOnRequest) {
    Rig r;
    {
        ops::OpenLink open(r.ctx);
        open.open();
        EXPECT_EQ(countOf(r.wire, "connect"), 2);
        open.close();
        EXPECT_FALSE(r.link.isOpen());
    }
    EXPECT_EQ(r.wire, (Tokens{"close", "connect", "close", "connect", "close"}));
}

TEST(OpenLink, ReopenClosesThenOpensOnTheJobsPort) {
    Rig r;
    ops::OpenLink open(r.ctx);
    r.wire.clear();
    ops::reopenLink(r.ctx);
    EXPECT_EQ(r.wire, (Tokens{"close", "close", "connect"}));
    EXPECT_TRUE(r.link.isOpen());
}

TEST(BusyCursor, SetAndResetOnceEach) {
    struct Case {
        const char* name;
        void (*use)(ops::UserPort&);
        std::vector<int> calls;
    };
    const Case cases[] = {
        {"on for the scope", [](ops::UserPort& ui) { ops::BusyCursor cursor(ui); }, {1, 0}},
        {"made off, never set",
         [](ops::UserPort& ui) { ops::BusyCursor cursor(ui, ops::BusyCursor::Off); },
         {}},
        {"set late",
         [](ops::UserPort& ui) {
             ops::BusyCursor cursor(ui, ops::BusyCursor::Off);
             cursor.on();
             cursor.on();
         },
         {1, 0}},
        {"off early, on again",
         [](ops::UserPort& ui) {
             ops::BusyCursor cursor(ui);
             cursor.off();
             cursor.off();
             cursor.on();
         },
         {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserPort ui;
        c.use(ui);
        EXPECT_EQ(ui.values(Kind::Busy), c.calls);
    }
}

}  // namespace
}  // namespace zembo::testing
