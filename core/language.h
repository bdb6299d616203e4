#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembo {

// A German message and its English form.
struct Translation {
    std::string_view german;
    std::string_view english;
};

// A control's caption in both languages.
struct Caption {
    std::string control;
    std::string german;
    std::string english;
};

// The translation every window with an English table applies to what it
// shows: the English form when LANGUAGE is 2 and the text is in the table
// exactly as written, otherwise the text unchanged.
std::string LKORR(int32_t LANGUAGE, std::span<const Translation> table, std::string_view S);

// The caption of a control for a language code, or nullptr for a code other
// than 1 or 2 (the window keeps what it shows).
const std::string* captionFor(const Caption& caption, int32_t LANGUAGE);

// The language the menu switch selects next: 2 after 1, 1 after anything else.
int32_t toggledLanguage(int32_t LANGUAGE);

// The main window's message table and captions.
std::span<const Translation> mainWindowTranslations();
const std::vector<Caption>& mainWindowCaptions();

}  // namespace zembo
