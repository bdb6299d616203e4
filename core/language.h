#pragma once

#include <cstdint>
#include <string>

#include "core/texts.h"

namespace zembo {

// A control's caption in both languages; the windows in ui/ keep their own.
struct Caption {
    std::string control;
    std::string german;
    std::string english;
};

// The caption of a control for a language code, or nullptr for a code other
// than 1 or 2 (the window keeps what it shows).
const std::string* captionFor(const Caption& caption, int32_t LANGUAGE);

// The language the menu switch selects next: 2 after 1, 1 after anything else.
int32_t toggledLanguage(int32_t LANGUAGE);

}  // namespace zembo
