#pragma once

// The key-slot commands' one text with a value in it. Their messages are
// in core/texts.h, the progress window's captions beside the window in ui/.

#include <cstdint>
#include <string>

namespace zembo::ops {

// The box line's text for a firmware too old for the key-slot commands.
std::string firmwareTooOldText(int32_t firmwareVersion);

}  // namespace zembo::ops
