#include "core/language.h"

#include "core/state.h"

namespace zembo {

const std::string* captionFor(const Caption& caption, int32_t LANGUAGE) {
    if (LANGUAGE == DEUTSCH) {
        return &caption.german;
    }
    if (LANGUAGE == ENGLISH) {
        return &caption.english;
    }
    return nullptr;
}

int32_t toggledLanguage(int32_t LANGUAGE) {
    return LANGUAGE == DEUTSCH ? ENGLISH : DEUTSCH;
}

}  // namespace zembo
