#pragma once

#include <filesystem>
#include <string>

#include "sim/box_config.h"
#include "sim/box_model.h"

namespace zembo::sim {

// The box's state in a directory, one file per part:
//   target-flash.bin, target-eeprom.bin, target.json  the target processor
//   dataflash.bin, box.json           the box itself
//   fixture-K-flash.bin, fixture-K.json  fixture K, counted from 1
//   unit-K-flash.bin, unit-K-eeprom.bin, unit-K.json
//                                     target K that left a box swapping targets
// Each file goes through the program's safe-replace writer, so a file is
// either the old one or the new one, never half of either.

// Takes from the directory what decides the box's shape (processor, firmware
// version, slot count, flash size, bootloader mode) into the configuration
// before the model is made. Files that are missing leave the configuration as
// it is. Returns an error text, empty on success.
std::string readStateShape(const std::filesystem::path& dir, BoxConfig& config);

// Loads the contents (flash images, fuses, lock, erase count, fixture
// versions) into a model made from that configuration.
std::string loadStateContents(const std::filesystem::path& dir, BoxModel& model);

std::string saveState(const std::filesystem::path& dir, const BoxModel& model);

// Writes one unit's files. unit-K.json holds unit, processor, fuse_low,
// fuse_high, fuse_ext, lock, erase_count, released and spoiled.
std::string saveUnit(const std::filesystem::path& dir, const UnitDeparture& unit);

// The number the next unit gets: one past the highest unit-K.json in the
// directory, so that a box started again on the same directory does not
// overwrite the units of its last run; 1 for a directory without any.
int nextUnitNumber(const std::filesystem::path& dir);

}  // namespace zembo::sim
