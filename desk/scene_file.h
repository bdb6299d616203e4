#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/indexed_array.h"

namespace zembo::desk {

// Highest index of the channel table; entries past kChannelCount are kept in the
// scene files but never sent.
inline constexpr int kSceneLast = 565;
using SceneTable = IndexedArray<int32_t, 0, kSceneLast>;

// A scene file is the whole table, each entry four bytes, low byte first.
inline constexpr std::size_t kSceneFileBytes = (kSceneLast + 1) * 4;

inline constexpr const char* kStdSceneFile = "StdDmxAry02.dat";

// "DmxQuickImage_11.dat" ... "DmxQuickImage_41.dat" for slots 1..4.
std::string quickSceneFileName(int slot);

// The table as the bytes of a scene file, and back.
std::string sceneBytes(const SceneTable& table);
SceneTable tableFromSceneBytes(const std::string& bytes);

// Reads a scene file into `table`. A missing file or one that cannot be
// opened leaves the table as it is and is no error. A file too short or
// unreadable also leaves the whole table as it is, so a damaged file can
// never leave half a scene behind; the result then says what went wrong.
// Empty means nothing to report.
std::string loadScene(SceneTable& table, const std::filesystem::path& path);

// Writes `table` as a scene file, replacing an older one only once the new
// one is complete. A file that cannot be created is skipped without a word;
// a write that fails afterwards is reported in the result, and the older
// file stays as it was. Empty means nothing to report.
std::string saveScene(const SceneTable& table, const std::filesystem::path& path);

}  // namespace zembo::desk
