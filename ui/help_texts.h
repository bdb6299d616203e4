#pragma once

#include <string>
#include <vector>

#include "core/language.h"
#include "core/texts.h"

namespace zembo::ui {

// The cable help's captions in both languages, by control (the window's own
// caption under its class name).
const std::vector<Caption>& cableHelpCaptions();
// The wiring table, heading row first; the same in both languages.
const std::vector<std::vector<std::string>>& cableTable();

}  // namespace zembo::ui
