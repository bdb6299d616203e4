#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zembo {

// The first `max` bytes of a text, or fewer so that a UTF-8 character is not
// split: the cut steps back over at most three continuation bytes. A text
// that is no UTF-8 there is cut at `max` as it stands.
inline std::string cutUtf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) {
        return std::string(text);
    }
    auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t cut = max;
    for (int i = 0; i < 3 && cut > 0 && continuation(cut); ++i) {
        --cut;
    }
    if (continuation(cut)) {
        cut = max;
    }
    return std::string(text.substr(0, cut));
}

}  // namespace zembo
