#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace zembo {

// The language the person reads. The settings file keeps it as 1 or 2, and a
// number it holds is kept as it is (anything but 2 reads as German) so that
// the file is written back unchanged.
enum class Language : int32_t { German = 1, English = 2 };

inline int32_t languageNumber(Language language) {
    return static_cast<int32_t>(language);
}
inline Language languageFromNumber(int32_t number) {
    return static_cast<Language>(number);
}

// Its settings-file number, for test output and traces.
std::ostream& operator<<(std::ostream& out, Language language);

// A control's caption in both languages; the windows in ui/ keep their own.
struct Caption {
    std::string control;
    std::string german;
    std::string english;
};

// The caption of a control for a language, or nullptr for a number other
// than 1 or 2 (the window keeps what it shows).
const std::string* captionFor(const Caption& caption, Language language);

// The language the menu switch selects next: English after German, German
// after anything else.
Language toggledLanguage(Language language);

}  // namespace zembo
