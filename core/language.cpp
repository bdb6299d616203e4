/*
 * Prints a language as its number, picks a caption's text for it, and names the language the menu
 * switch selects next.
 */
#include "core/language.h"

#include <ostream>

namespace zembo {

std::ostream& operator<<(std::ostream& out, Language language) {
    return out << languageNumber(language);
}

const std::string* captionFor(const Caption& caption, Language language) {
    if (language == Language::German) {
        return &caption.german;
    }
    if (language == Language::English) {
        return &caption.english;
    }
    return nullptr;
}

Language toggledLanguage(Language language) {
    // A kept number such as 3 toggles to German.
    return language == Language::German ? Language::English : Language::German;
}

}  // namespace zembo
