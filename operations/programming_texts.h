#pragma once

// The target commands' words are messages of core/texts.h; the windows'
// captions are kept beside the windows in ui/.

#include <cstdint>
#include <string>

#include "core/texts.h"

namespace zembo::ops {

// A processor code the catalogue does not know (no name, no memory size):
// nothing can be programmed, compared or read for it.
std::string unknownProcessor(Language language, int32_t processor);

}  // namespace zembo::ops
