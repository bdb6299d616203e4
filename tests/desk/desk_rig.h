#pragma once

// The desk against the virtual box on virtual time, with its scene files in
// a fresh folder. Shared by the desk's model tests and the window's tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desk/scene_file.h"
#include "tests/e2e/session.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace zembo::desk::testing {

using e2e::Bytes;
using e2e::cat;

// The bytes that select DMX channel `c` (0-based) and set one level.
inline Bytes channel(int c) {
    return {224, static_cast<uint8_t>(c & 127), 235, static_cast<uint8_t>((c >> 7) & 127)};
}
inline Bytes level(int v) {
    return {static_cast<uint8_t>(v & 0x80 ? 237 : 236), static_cast<uint8_t>(v & 127)};
}

class SceneDir {
  public:
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream f(file(name), std::ios::binary);
        f << bytes;
    }
    std::string read(const std::string& name) const { return zembo::testing::readFile(file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

    // The files in the folder, to see that no temporary is left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            out.push_back(e.path().filename().string());
        }
        return out;
    }

  private:
    zembo::testing::TempDir dir_;
};

// A table whose every entry differs from its neighbours, 0..255.
inline SceneTable patternTable(int seed) {
    SceneTable t;
    for (int i = 0; i <= kSceneLast; ++i) {
        t[i] = (i * 7 + seed * 31 + 1) % 256;
    }
    return t;
}

// What a send of channels from..to of `t` puts on the wire: the first
// channel's number once, then the levels.
inline Bytes runOf(const SceneTable& t, int from, int to) {
    Bytes out = channel(from);
    for (int i = from; i <= to; ++i) {
        const Bytes l = level(t[i]);
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

}  // namespace zembo::desk::testing
