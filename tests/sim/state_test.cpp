// The box's state directory: what is written, that it loads back, and that
// bad files are refused rather than half used.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/processors.h"
#include "sim/box_state.h"
#include "state_dir_fixture.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

namespace fs = std::filesystem;

// Adds to the fixture a way to plant raw files and a loader that runs the same two steps zembo-sim
// does: shape first, then contents.
class StateDir : public StateDirFixture {
  protected:
    void write(const std::string& name, const std::string& content) const {
        // SetUp removed the folder, so it must be made before the first file goes in.
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    // A model made the way zembo-sim makes it from the directory.
    std::string load(BoxConfig config, std::unique_ptr<BoxModel>* model) const {
        // The shape step reads the directory before any model exists, so the model is built to the
        // files' shape; RoundTripKeepsEveryPart relies on it to end up with kATmega16 from a
        // config that never names it.
        if (auto e = readStateShape(dir, config); !e.empty()) {
            // On a shape error no model is built and `*model` is left as the caller passed it.
            return e;
        }
        *model = std::make_unique<BoxModel>(config);
        // Fills the new model from the files and returns that step's message, or an empty string
        // when all loaded.
        return loadStateContents(dir, **model);
    }
};

TEST_F(StateDir, FilesAndKeysAreThoseAgreed) {
    // Two fixtures are configured so that the fixture files are written as well.
    BoxConfig c;
    c.fixtures = 2;
    c.fixtureType = 4;
    BoxModel box(c);
    ASSERT_EQ(saveState(dir, box), "");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"box.json", "dataflash.bin", "dmx-frame.bin", "dmx.json",
                                        "fixture-1-flash.bin", "fixture-1.json",
                                        "fixture-2-flash.bin", "fixture-2.json",
                                        "target-eeprom.bin", "target-flash.bin", "target.json"}));
    // Compared whole: keys in alphabetical order, two-space indent and a closing newline are all
    // part of the expected format.
    EXPECT_EQ(text("target.json"),
              "{\n  \"erase_count\": 0,\n  \"fuse_ext\": 255,\n  \"fuse_high\": 217,\n"
              "  \"fuse_low\": 98,\n  \"lock\": 255,\n  \"processor\": 34\n}\n");
    EXPECT_EQ(text("box.json"),
              "{\n  \"firmware_version\": 30,\n  \"flash_mbyte\": 2,\n  \"in_bootloader\": false,\n"
              "  \"slots\": 16\n}\n");
    EXPECT_EQ(text("fixture-2.json"), "{\n  \"version\": 1\n}\n");
    // Sizes follow the default box: processor 34 gives 32768 bytes of flash and 1024 of EEPROM,
    // and flash_mbyte 2 gives 2 * 1024 * 1024 bytes of data flash.
    EXPECT_EQ(fs::file_size(dir / "target-flash.bin"), 32768u);
    EXPECT_EQ(fs::file_size(dir / "target-eeprom.bin"), 1024u);
    EXPECT_EQ(fs::file_size(dir / "dataflash.bin"), 2u * 1024 * 1024);
    EXPECT_EQ(fs::file_size(dir / "fixture-1-flash.bin"), 32768u);
}

TEST_F(StateDir, RoundTripKeepsEveryPart) {
    BoxConfig c;
    c.processor = kATmega16;
    c.fixtures = 1;
    c.fixtureProcessor = kATtiny45;
    // Going through Wire lets the slot count and bootloader state be set with real commands, 229 4
    // and then 202.
    Wire wire(c);
    std::mt19937 rng(5);
    for (auto& b : wire.box.target().flash()) {
        b = static_cast<uint8_t>(rng());
    }
    for (auto& b : wire.box.target().eeprom()) {
        b = static_cast<uint8_t>(rng());
    }
    wire.box.target().fuseLow = 1;
    wire.box.target().fuseHigh = 2;
    wire.box.target().fuseExt = 3;
    wire.box.target().lock = 0xFC;
    wire.box.target().eraseCount = 77;
    wire.box.dataFlash()[12345] = 0x42;
    wire.box.fixtures()[0].flash()[7] = 0x17;
    wire.box.fixtures()[0].setVersion(300);
    wire.send({229, 4});
    wire.send({202});
    ASSERT_EQ(saveState(dir, wire.box), "");

    // Only the fixture setup matches the saved box; everything else must come back from the files.
    BoxConfig fresh;
    fresh.fixtures = 1;
    fresh.fixtureProcessor = kATtiny45;
    std::unique_ptr<BoxModel> loaded;
    ASSERT_EQ(load(fresh, &loaded), "");
    EXPECT_EQ(loaded->target().processor(), kATmega16);
    EXPECT_EQ(loaded->target().flash(), wire.box.target().flash());
    EXPECT_EQ(loaded->target().eeprom(), wire.box.target().eeprom());
    EXPECT_EQ(loaded->target().fuseLow, 1);
    EXPECT_EQ(loaded->target().fuseHigh, 2);
    EXPECT_EQ(loaded->target().fuseExt, 3);
    EXPECT_EQ(loaded->target().lock, 0xFC);
    EXPECT_EQ(loaded->target().eraseCount, 77u);
    EXPECT_EQ(loaded->dataFlash(), wire.box.dataFlash());
    EXPECT_EQ(loaded->slotCount(), 4);
    EXPECT_TRUE(loaded->inBootloader());
    EXPECT_EQ(loaded->fixtures()[0].flash(), wire.box.fixtures()[0].flash());
    EXPECT_EQ(loaded->fixtures()[0].version(), 300);
}

TEST_F(StateDir, LoadedBoxReportsTheSavedFirmwareVersion) {
    BoxConfig c;
    c.firmwareVersion = 41;
    BoxModel box(c);
    ASSERT_EQ(saveState(dir, box), "");
    std::unique_ptr<BoxModel> loaded;
    ASSERT_EQ(load(BoxConfig{}, &loaded), "");
    EXPECT_EQ(loaded->firmwareVersion(), 41);
    // Command 194 answers firmware version, then 12, 38 and the slot count, so the first byte
    // shows 41 in place of the default 30.
    loaded->hostWrite(Bytes{194}, 0);
    EXPECT_EQ(loaded->hostRead(1000), (Bytes{41, 12, 38, 16}));
}

// SetUp removed the folder, so loading finds nothing and gives erased flash, all 0xFF.
TEST_F(StateDir, MissingDirectoryMeansAFreshBox) {
    std::unique_ptr<BoxModel> loaded;
    ASSERT_EQ(load(BoxConfig{}, &loaded), "");
    EXPECT_EQ(loaded->target().flash(), std::vector<uint8_t>(32768, 0xFF));
}

TEST_F(StateDir, BadFilesAreRefused) {
    struct Case {
        const char* file;
        std::string content;
    };
    // Covers cut-off JSON, a non-object, an unknown processor, a fuse above 255, wrong value
    // types, an unsupported flash size, negative slots, and binary files of the wrong length.
    const Case cases[] = {
        {"target.json", "{ \"processor\": 34, "},
        {"target.json", "[1, 2]"},
        {"target.json", "{\"processor\": 240}"},
        {"target.json", "{\"fuse_low\": 256}"},
        {"target.json", "{\"lock\": \"locked\"}"},
        {"box.json", "{\"flash_mbyte\": 4}"},
        {"box.json", "{\"in_bootloader\": 1}"},
        {"box.json", "{\"slots\": -1}"},
        {"target-flash.bin", std::string(100, '\xFF')},
        {"dataflash.bin", std::string(1024, '\xFF')},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, so only its one bad file is there.
        fs::remove_all(dir);
        write(c.file, c.content);
        std::unique_ptr<BoxModel> loaded;
        EXPECT_NE(load(BoxConfig{}, &loaded), "") << c.file << ": " << c.content;
    }
}

TEST_F(StateDir, SavingOverAnOldStateReplacesEachFileWhole) {
    BoxModel first(BoxConfig{});
    first.target().flash()[0] = 1;
    ASSERT_EQ(saveState(dir, first), "");
    BoxConfig c;
    c.processor = kATmega128;
    BoxModel second(c);
    // The second box has 131072 bytes of flash, so a file overwritten in place instead of replaced
    // would keep a wrong size or old bytes.
    ASSERT_EQ(saveState(dir, second), "");
    EXPECT_EQ(fs::file_size(dir / "target-flash.bin"), 131072u);
    std::unique_ptr<BoxModel> loaded;
    ASSERT_EQ(load(BoxConfig{}, &loaded), "");
    EXPECT_EQ(loaded->target().processor(), kATmega128);
    for (const auto& e : fs::directory_iterator(dir)) {
        // No temporary file of the writer is left behind.
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
    }
}

}  // namespace
}  // namespace zembo::sim::test
