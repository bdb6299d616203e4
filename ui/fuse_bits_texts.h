#pragma once

// The words of the fuse and lock-bit window, German first, as data: the
// window and its tests show the same texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace zembo::ui {

namespace fusetext {
// The main window's menu item and the window's caption.
inline constexpr const char* MENU = "Fuses / Lock-Bits";
inline constexpr const char* NOT_READ = "Noch nicht gelesen --> Lesen anklicken";
inline constexpr const char* CHANGED = "Geändert --> Schreiben anklicken";
}  // namespace fusetext

// The window's captions; control "TFuseBits" is the window's own.
const std::vector<Caption>& fuseBitsCaptions();
// The menu item that opens the window.
const Caption& fuseBitsMenuCaption();
// The window's own messages, German to English.
std::span<const Translation> fuseBitsTranslations();
std::string fuseBitsText(int32_t LANGUAGE, std::string_view german);

}  // namespace zembo::ui
