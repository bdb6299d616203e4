#pragma once

// The words of the fuse and lock-bit window, German first, as data: the
// window and its tests show the same texts.

#include <cstdint>
#include <string>
#include <vector>

#include "core/language.h"
#include "core/texts.h"

namespace zembo::ui {

namespace fusetext {
// The main window's menu item and the window's caption.
inline constexpr const char* kMenu = "Fuses / Lock-Bits";
}  // namespace fusetext

// The window's captions; control "TFuseBits" is the window's own.
const std::vector<Caption>& fuseBitsCaptions();
// The menu item that opens the window.
const Caption& fuseBitsMenuCaption();
// The window's own messages are FuseNotRead and FuseChanged of
// core/texts.h.

}  // namespace zembo::ui
