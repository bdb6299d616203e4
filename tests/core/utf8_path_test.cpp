#include "core/utf8_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/binary_file.h"
#include "core/safe_file.h"
#include "tests/support/temp_dir.h"

namespace zembo {
namespace {

namespace fs = std::filesystem;

// Names the program takes as UTF-8 text (a command line, a settings file,
// a file dialog); on Windows the narrow std::filesystem::path forms would
// read them in the ANSI code page and name another file.
const char* const kNames[] = {"Grüße.hex", "Ω-Kalibrierung.eep", "日本語.bin", "plain.hex"};

TEST(Utf8Path, TextToPathAndBackIsTheSameText) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const fs::path path = pathFromUtf8(name);
        EXPECT_EQ(utf8FromPath(path), name);
        // (Compared as a truth: the installed gtest prints no u8string.)
        EXPECT_TRUE(path.filename().u8string() ==
                    std::u8string(reinterpret_cast<const char8_t*>(name)));
    }
}

TEST(Utf8Path, FileNamedInUtf8IsWrittenFoundAndReadBack) {
    const testing::TempDir dir;
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / pathFromUtf8(name);
        ASSERT_FALSE(replaceFile(path, std::string("content of ") + name));

        // The folder lists it under the very name given.
        bool listed = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            listed = listed || utf8FromPath(entry.path().filename()) == name;
        }
        EXPECT_TRUE(listed);

        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openBinaryFile(path, "rb"),
                                                                   std::fclose);
        ASSERT_TRUE(file);
        char text[64] = {};
        const std::size_t got = std::fread(text, 1, sizeof text, file.get());
        EXPECT_EQ(std::string(text, got), std::string("content of ") + name);
    }
}

}  // namespace
}  // namespace zembo
