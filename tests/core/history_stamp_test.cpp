// The history line's date and time come from the user's locale without
// switching the process's locale, which every other thread shares.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/record_files.h"
#include "tests/support/scoped_env.h"

namespace {

// Calls of setlocale that change the locale, counted while a test watches.
std::atomic<bool> watching{false};
std::atomic<int> switches{0};

}  // namespace

// Stands in for the C library's setlocale in this test program and passes
// every call on to it.
extern "C" char* setlocale(int category, const char* locale) noexcept {
    using Real = char* (*)(int, const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "setlocale"));
    if (watching && locale != nullptr) {
        ++switches;
    }
    return real(category, locale);
}

namespace zembo {
namespace {

using ::testing::MatchesRegex;
using zembo::testing::ScopedEnv;

TEST(HistoryStamp, UsesTheUserLocaleWithoutSwitchingTheProcessLocale) {
    // The classic forms for the classic locale and for one the system does
    // not know.
    for (const char* locale : {"C", "xx_XX.NOSUCH"}) {
        SCOPED_TRACE(locale);
        ScopedEnv env("LC_ALL", locale);
        switches = 0;
        watching = true;
        const HistoryStamp stamp = localHistoryStamp();
        watching = false;
        EXPECT_EQ(switches, 0);
        EXPECT_THAT(stamp.date, MatchesRegex("[0-9][0-9]/[0-9][0-9]/[0-9][0-9]"));
        EXPECT_THAT(stamp.time, MatchesRegex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
    }
}

}  // namespace
}  // namespace zembo
