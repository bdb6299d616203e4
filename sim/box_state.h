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

}  // namespace zembo::sim
