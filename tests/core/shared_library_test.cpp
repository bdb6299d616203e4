// Libraries loaded while the program runs: the first of several names that
// loads, typed calls found in it, and the reasons given when either fails.

#include "core/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zembo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// File names that are expected to exist nowhere, so loading them always fails.
constexpr const char* kMissing = "libzembo-test-no-such-library.so.1";
constexpr const char* kAlsoMissing = "libzembo-test-no-such-library.so.2";

TEST(SharedLibrary, TakesTheFirstFileThatLoads) {
    struct Case {
        std::vector<std::string> files;
        bool loaded;
        const char* file;
        const char* error;
    };
    // libm.so.6 must be loadable on the test machine. When every name fails, the error lists all
    // the names tried, joined by "or", followed by the reason given for the last one; an empty
    // list gives its own reason.
    const Case cases[] = {
        {{"libm.so.6"}, true, "libm.so.6", ""},
        {{kMissing, "libm.so.6", kAlsoMissing}, true, "libm.so.6", ""},
        {{kMissing},
         false,
         "",
         "cannot load libzembo-test-no-such-library.so.1: "
         "libzembo-test-no-such-library.so.1: cannot open shared object file"},
        {{kMissing, kAlsoMissing},
         false,
         "",
         "cannot load libzembo-test-no-such-library.so.1 or libzembo-test-no-such-library.so.2: "
         "libzembo-test-no-such-library.so.2: cannot open"},
        {{}, false, "", "cannot load: no library named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.files));
        SharedLibrary library(c.files);
        EXPECT_EQ(library.loaded(), c.loaded);
        EXPECT_EQ(library.file(), c.file);
        // StartsWith is used because the system's message after the given prefix may go on
        // differently.
        EXPECT_THAT(library.error(), StartsWith(c.error));
    }
}

TEST(SharedLibrary, FindsTypedCallsAndNamesTheOneMissing) {
    SharedLibrary library({"libm.so.6"});
    double (*cosine)(double) = nullptr;
    // find fills the pointer with the symbol cast to the pointer's own type, so the call can be
    // made directly.
    ASSERT_TRUE(library.find("cos", cosine)) << library.error();
    EXPECT_EQ(cosine(0.0), 1.0);
    // A successful find leaves error() empty.
    EXPECT_EQ(library.error(), "");

    double (*missing)(double) = nullptr;
    EXPECT_FALSE(library.find("zembo_no_such_call", missing));
    // A failed find leaves the pointer null, and the reason names both the library and the call.
    EXPECT_EQ(missing, nullptr);
    EXPECT_THAT(library.error(), StartsWith("cannot use libm.so.6: "));
    EXPECT_THAT(library.error(), HasSubstr("zembo_no_such_call"));

    // A library that did not load has no calls, and keeps its reason.
    SharedLibrary none({kMissing});
    // find on a library that never loaded fails at once and keeps the original load reason instead
    // of replacing it.
    EXPECT_FALSE(none.find("cos", cosine));
    EXPECT_THAT(none.error(), StartsWith("cannot load "));
}

}  // namespace
}  // namespace zembo
