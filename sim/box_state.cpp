/*
 * Moves a box's persistent state between a directory and the simulator in two reading steps and
 * one writing step. readStateShape fills a BoxConfig from target.json and box.json before the
 * model is built. loadStateContents then copies the flash, EEPROM and dataflash images, fuse
 * bytes, lock, erase count and fixture versions into the model made from that configuration. A
 * missing file or JSON member leaves the existing value, while a present file that is unreadable,
 * malformed, out of range or the wrong size stops loading with an error text. saveState and
 * saveUnit write through replaceFile and return an error text, empty on success, and
 * nextUnitNumber scans unit records so numbering continues past earlier runs.
 */
#include "sim/box_state.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/processors.h"
#include "core/safe_file.h"

namespace zembo::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// File names count from 1, so fixture k maps to fixtures[k - 1]; the fourth fixture reads
// fixture-4-flash.bin and fixture-4.json.
std::string fixtureFlashName(std::size_t k) {
    return "fixture-" + std::to_string(k) + "-flash.bin";
}
std::string fixtureJsonName(std::size_t k) {
    return "fixture-" + std::to_string(k) + ".json";
}
// The suffix carries its own dash or dot: unitName(7, "-eeprom.bin") gives unit-7-eeprom.bin and
// unitName(7, ".json") gives unit-7.json, the form nextUnitNumber scans for.
std::string unitName(int k, const char* suffix) {
    return "unit-" + std::to_string(k) + suffix;
}

// Reads a whole file; nothing when it does not exist; sets *error when it
// exists and cannot be read.
std::optional<std::vector<uint8_t>> readFile(const fs::path& path, std::string* error) {
    std::error_code ec;
    // A failing exists() sets ec and returns false, so a path that cannot be checked is treated
    // like a missing one and *error stays untouched.
    if (!fs::exists(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // bad() rather than fail(), because reading to the end sets eofbit and failbit, and those are
    // not errors here.
    if (in.bad()) {
        *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return bytes;
}

std::optional<json> readJson(const fs::path& path, std::string* error) {
    auto bytes = readFile(path, error);
    if (!bytes) {
        return std::nullopt;
    }
    // The non-throwing parse marks bad text as discarded instead of throwing. A valid array or
    // number is rejected too, since every caller reads named members.
    json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        *error = path.string() + " is not a JSON object";
        return std::nullopt;
    }
    return j;
}

// An integer member in [lo, hi]; absent members leave *value alone.
bool readInt(const json& j, const char* key, int64_t lo, int64_t hi, int64_t* value,
             const fs::path& path, std::string* error) {
    if (!j.contains(key)) {
        return true;
    }
    const json& v = j.at(key);
    // Out-of-range values are rejected rather than clipped: "slots": 200 against hi 127 returns
    // false and leaves *value as it was. A float such as 3.0 also fails is_number_integer.
    if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi) {
        *error = path.string() + ": \"" + key + "\" must be a whole number from " +
                 std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    *value = v.get<int64_t>();
    return true;
}

bool readBool(const json& j, const char* key, bool* value, const fs::path& path,
              std::string* error) {
    if (!j.contains(key)) {
        return true;
    }
    if (!j.at(key).is_boolean()) {
        *error = path.string() + ": \"" + key + "\" must be true or false";
        return false;
    }
    *value = j.at(key).get<bool>();
    return true;
}

bool copyImage(const fs::path& path, std::vector<uint8_t>& into, std::string* error) {
    auto bytes = readFile(path, error);
    if (!bytes) {
        // An empty error means the file was absent, so the buffer keeps its contents; a non-empty
        // one is a read failure. Each caller returns at its first failure, so *error is empty on
        // entry.
        return error->empty();
    }
    // The image must match the buffer the model already sized from its configuration, so an image
    // of another processor or flash size is refused rather than resizing the model.
    if (bytes->size() != into.size()) {
        *error = path.string() + " holds " + std::to_string(bytes->size()) + " bytes, expected " +
                 std::to_string(into.size());
        return false;
    }
    into = std::move(*bytes);
    return true;
}

std::string writeWhole(const fs::path& path, std::string_view bytes) {
    if (const std::error_code ec = replaceFile(path, bytes)) {
        return "cannot write " + path.string() + ": " + ec.message();
    }
    return {};
}

std::string writeJson(const fs::path& path, const json& j) {
    const std::string text = j.dump(2) + "\n";
    return writeWhole(path, text);
}

std::string writeBinary(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return writeWhole(path,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string readStateShape(const fs::path& dir, BoxConfig& config) {
    std::string error;
    // A missing target.json keeps config.processor; an unreadable or malformed one returns its
    // error through the else branch.
    if (auto j = readJson(dir / "target.json", &error)) {
        int64_t processor = config.processor;
        if (!readInt(*j, "processor", 0, 255, &processor, dir / "target.json", &error)) {
            return error;
        }
        // This runs after the range check, so 300 reports the range, while an in-range number
        // outside the catalogue reports this text.
        if (!isAvrProcessor(static_cast<int32_t>(processor))) {
            return (dir / "target.json").string() + ": processor " + std::to_string(processor) +
                   " is not an AVR processor of the catalogue";
        }
        config.processor = static_cast<int32_t>(processor);
    } else if (!error.empty()) {
        return error;
    }
    if (auto j = readJson(dir / "box.json", &error)) {
        const fs::path path = dir / "box.json";
        int64_t version = config.firmwareVersion;
        int64_t slots = config.slots;
        int64_t mbyte = config.flashMbyte;
        bool bootloader = config.startInBootloader;
        // The short-circuit stops at the first bad member, and config is assigned only after all
        // four pass, so a failing box.json leaves config unchanged.
        if (!readInt(*j, "firmware_version", 0, 255, &version, path, &error) ||
            !readInt(*j, "slots", 0, 127, &slots, path, &error) ||
            !readInt(*j, "flash_mbyte", 2, 8, &mbyte, path, &error) ||
            !readBool(*j, "in_bootloader", &bootloader, path, &error)) {
            return error;
        }
        // readInt only bounds flash_mbyte to 2..8, so a value such as 4 passes that check and is
        // refused here.
        if (mbyte != 2 && mbyte != 8) {
            return path.string() + ": \"flash_mbyte\" must be 2 or 8";
        }
        config.firmwareVersion = static_cast<int>(version);
        config.slots = static_cast<int>(slots);
        config.flashMbyte = static_cast<int>(mbyte);
        config.startInBootloader = bootloader;
    } else if (!error.empty()) {
        return error;
    }
    return {};
}

std::string loadStateContents(const fs::path& dir, BoxModel& model) {
    std::string error;
    if (!copyImage(dir / "target-flash.bin", model.target().flash(), &error) ||
        !copyImage(dir / "target-eeprom.bin", model.target().eeprom(), &error) ||
        !copyImage(dir / "dataflash.bin", model.dataFlash(), &error)) {
        return error;
    }
    if (auto j = readJson(dir / "target.json", &error)) {
        const fs::path path = dir / "target.json";
        AvrTarget& t = model.target();
        // The current values serve as defaults so absent members survive; erase_count is bounded
        // by 0xFFFFFFFF, so the uint32_t cast cannot truncate.
        int64_t low = t.fuseLow, high = t.fuseHigh, ext = t.fuseExt, lock = t.lock;
        int64_t erases = t.eraseCount;
        if (!readInt(*j, "fuse_low", 0, 255, &low, path, &error) ||
            !readInt(*j, "fuse_high", 0, 255, &high, path, &error) ||
            !readInt(*j, "fuse_ext", 0, 255, &ext, path, &error) ||
            !readInt(*j, "lock", 0, 255, &lock, path, &error) ||
            !readInt(*j, "erase_count", 0, 0xFFFFFFFF, &erases, path, &error)) {
            return error;
        }
        t.fuseLow = static_cast<uint8_t>(low);
        t.fuseHigh = static_cast<uint8_t>(high);
        t.fuseExt = static_cast<uint8_t>(ext);
        t.lock = static_cast<uint8_t>(lock);
        t.eraseCount = static_cast<uint32_t>(erases);
    } else if (!error.empty()) {
        return error;
    }
    auto& fixtures = model.fixtures();
    // Only as many fixtures as the model already holds are loaded; higher-numbered fixture files
    // in the directory are not read.
    for (std::size_t k = 1; k <= fixtures.size(); ++k) {
        Fixture& f = fixtures[k - 1];
        if (!copyImage(dir / fixtureFlashName(k), f.flash(), &error)) {
            return error;
        }
        if (auto j = readJson(dir / fixtureJsonName(k), &error)) {
            int64_t version = f.version();
            if (!readInt(*j, "version", 0, 65535, &version, dir / fixtureJsonName(k), &error)) {
                return error;
            }
            // A missing fixture JSON keeps the version the fixture already had.
            f.setVersion(static_cast<int>(version));
        } else if (!error.empty()) {
            return error;
        }
    }
    return {};
}

std::string saveState(const fs::path& dir, const BoxModel& model) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "cannot create " + dir.string() + ": " + ec.message();
    }
    const AvrTarget& t = model.target();
    const json target = {
        {"processor", t.processor()}, {"fuse_low", t.fuseLow}, {"fuse_high", t.fuseHigh},
        {"fuse_ext", t.fuseExt},      {"lock", t.lock},        {"erase_count", t.eraseCount}};
    const json box = {{"firmware_version", model.firmwareVersion()},
                      {"slots", model.slotCount()},
                      {"flash_mbyte", model.flashMbyte()},
                      {"in_bootloader", model.inBootloader()}};
    std::string error;
    // Only the first error is kept, but each later write is still attempted, so one failed file
    // does not stop the others from being saved.
    auto keep = [&error](std::string e) {
        if (error.empty()) {
            error = std::move(e);
        }
    };
    keep(writeBinary(dir / "target-flash.bin", t.flash()));
    keep(writeBinary(dir / "target-eeprom.bin", t.eeprom()));
    keep(writeJson(dir / "target.json", target));
    keep(writeBinary(dir / "dataflash.bin", model.dataFlash()));
    keep(writeJson(dir / "box.json", box));
    // What the DMX line carried last, for a look after the run; a box starts
    // with an empty frame, so it is not read back.
    const DmxFrame& frame = model.dmx().frame();
    keep(writeBinary(dir / "dmx-frame.bin", std::vector<uint8_t>(frame.begin(), frame.end())));
    keep(writeJson(dir / "dmx.json", json{{"output_on", model.dmx().outputOn()}}));
    const auto& fixtures = model.fixtures();
    for (std::size_t k = 1; k <= fixtures.size(); ++k) {
        keep(writeBinary(dir / fixtureFlashName(k), fixtures[k - 1].flash()));
        keep(writeJson(dir / fixtureJsonName(k), json{{"version", fixtures[k - 1].version()}}));
    }
    return error;
}

}  // namespace zembo::sim

namespace zembo::sim {

// Unlike saveState, writing stops at the first failure, so the record is only written after both
// images succeed.
std::string saveUnit(const fs::path& dir, const UnitDeparture& unit) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "cannot create " + dir.string() + ": " + ec.message();
    }
    const AvrTarget& t = unit.target;
    const json record = {
        {"unit", unit.number},         {"processor", t.processor()}, {"fuse_low", t.fuseLow},
        {"fuse_high", t.fuseHigh},     {"fuse_ext", t.fuseExt},      {"lock", t.lock},
        {"erase_count", t.eraseCount}, {"released", unit.released},  {"spoiled", unit.spoiled}};
    // The record last: a reader that sees it finds both images complete.
    std::string error = writeBinary(dir / unitName(unit.number, "-flash.bin"), t.flash());
    if (error.empty()) {
        error = writeBinary(dir / unitName(unit.number, "-eeprom.bin"), t.eeprom());
    }
    if (error.empty()) {
        error = writeJson(dir / unitName(unit.number, ".json"), record);
    }
    return error;
}

int nextUnitNumber(const fs::path& dir) {
    int highest = 0;
    std::error_code ec;
    // A missing or unreadable directory sets ec, which ends the loop before any entry, so the
    // result is 1.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "unit-";
        constexpr std::string_view suffix = ".json";
        // The length test requires at least one character between prefix and suffix, so unit-.json
        // is skipped; unit-4-flash.bin fails the suffix test.
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix)) {
            continue;
        }
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size() - suffix.size();
        int k = 0;
        const auto [stop, err] = std::from_chars(first, last, k);
        // stop == last rejects trailing characters such as unit-5a.json. With unit-3.json and
        // unit-12.json present, highest ends at 12 and the result is 13.
        if (err == std::errc() && stop == last && k > highest) {
            highest = k;
        }
    }
    return highest + 1;
}

}  // namespace zembo::sim
