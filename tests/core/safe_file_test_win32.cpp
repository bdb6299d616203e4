/*
 * Windows-only checks of replaceFile while another handle holds the target open with read sharing
 * only: a short hold is outlasted, a hold that lasts through the call fails and keeps the old
 * file, and no temporary is left.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/safe_file.h"
#include "core/utf8_path.h"
#include "tests/support/temp_dir.h"

namespace zembo {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Another program (a viewer, a virus scanner) holding the file open without
// letting it be deleted: Windows refuses to replace it meanwhile.
HANDLE holdOpen(const fs::path& path) {
    // Opening with only FILE_SHARE_READ denies write and delete sharing for as long as the handle
    // stays open.
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(SafeFileWindows, ReplaceWaitsForAProgramThatHoldsTheFileBriefly) {
    const testing::TempDir dir;
    // A non-ASCII name checks that the retry works on a path given in UTF-8.
    const fs::path target = dir.path() / pathFromUtf8("Grüße.hex");
    ASSERT_FALSE(replaceFile(target, "old"));
    const HANDLE held = holdOpen(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is closed after 300 ms, so replaceFile succeeds only if it keeps retrying at
    // least that long.
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::CloseHandle(held);
    });
    const std::error_code error = replaceFile(target, "new");
    // Joined before the checks so the thread is never destroyed while joinable, which would call
    // std::terminate.
    release.join();
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(contentOf(target), "new");
}

TEST(SafeFileWindows, FileHeldForGoodFailsAndKeepsTheOldContent) {
    const testing::TempDir dir;
    const fs::path target = dir.path() / "held.hex";
    ASSERT_FALSE(replaceFile(target, "old"));
    const HANDLE held = holdOpen(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle stays open for the whole call, so every retry meets the hold.
    const std::error_code error = replaceFile(target, "new");
    ::CloseHandle(held);
    EXPECT_TRUE(error);
    EXPECT_EQ(contentOf(target), "old");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zembo
