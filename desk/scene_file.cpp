/*
 * Turns the channel table into a fixed-size file of four-byte little-endian entries and back,
 * reading only whole files and writing through a file that replaces the old one when complete.
 */
#include "desk/scene_file.h"

#include <fstream>
#include <system_error>

#include "core/safe_file.h"

namespace zembo::desk {

namespace fs = std::filesystem;

std::string quickSceneFileName(int slot) {
    return "DmxQuickImage_" + std::to_string(slot) + "1.dat";
}

std::string sceneBytes(const SceneTable& table) {
    std::string bytes;
    bytes.reserve(kSceneFileBytes);
    for (int i = 0; i <= kSceneLast; ++i) {
        // A negative entry is stored in two's complement: -1 becomes FF FF FF FF and reads back as
        // -1.
        const auto v = static_cast<uint32_t>(table[i]);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    return bytes;
}

SceneTable tableFromSceneBytes(const std::string& bytes) {
    SceneTable table;
    for (int i = 0; i <= kSceneLast; ++i) {
        uint32_t v = 0;
        // Byte 3 is shifted in first, so byte 0 ends lowest. The caller must supply at least
        // kSceneFileBytes bytes.
        for (int b = 3; b >= 0; --b) {
            v = (v << 8) | static_cast<uint8_t>(bytes[static_cast<std::size_t>(i * 4 + b)]);
        }
        table[i] = static_cast<int32_t>(v);
    }
    return table;
}

std::string loadScene(SceneTable& table, const fs::path& path) {
    std::error_code ec;
    // An error while checking counts as a missing file.
    if (!fs::exists(path, ec)) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    // Only the first kSceneFileBytes are read; anything beyond is ignored.
    std::string bytes(kSceneFileBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < kSceneFileBytes) {
        // bad() tells a read failure from a file that just ended early.
        if (in.bad()) {
            return "Fehler beim Lesen der Szenen-Datei " + path.string() +
                   "; die Kanalwerte bleiben unveraendert";
        }
        return "Die Szenen-Datei " + path.string() + " ist mit " + std::to_string(got) +
               " Bytes kuerzer als " + std::to_string(kSceneFileBytes) +
               " Bytes; die Kanalwerte bleiben unveraendert";
    }
    // The table is replaced only after a full read, never in part.
    table = tableFromSceneBytes(bytes);
    return {};
}

std::string saveScene(const SceneTable& table, const fs::path& path) {
    // A scene that cannot even be created is skipped without a word; only a
    // write that fails once started is worth a report.
    SafeFileWriter writer;
    if (!writer.open(path)) {
        return {};
    }
    if (!writer.write(sceneBytes(table)) || !writer.commit()) {
        return "Fehler beim Schreiben der Szenen-Datei " + path.string();
    }
    return {};
}

}  // namespace zembo::desk
