#include "ui/fuse_bits_texts.h"

#include <array>

namespace zembo::ui {

namespace {

constexpr std::array<Translation, 2> kTranslations{{
    {fusetext::NOT_READ, "Not read yet --> click Read"},
    {fusetext::CHANGED, "Changed --> click Write"},
}};

}  // namespace

const std::vector<Caption>& fuseBitsCaptions() {
    static const std::vector<Caption> captions = {
        {"TFuseBits", fusetext::MENU, "Fuses / lock bits"},
        {"LProzCaption", "Prozessor", "Processor"},
        {"LLow", "Low-Fuse", "Low fuse"},
        {"LHigh", "High-Fuse", "High fuse"},
        {"LExt", "Extended-Fuse", "Extended fuse"},
        {"LLock", "Lock-Bits", "Lock bits"},
        {"LHint", "Haken = programmiert (Bit 0)", "Ticked = programmed (bit 0)"},
        {"BtnLesen", "Lesen", "Read"},
        {"BtnSchreiben", "Schreiben", "Write"},
        {"BtnBeenden", "Beenden", "Exit"},
    };
    return captions;
}

const Caption& fuseBitsMenuCaption() {
    static const Caption caption{"MI_FuseBits", fusetext::MENU, "Fuses / lock bits"};
    return caption;
}

std::span<const Translation> fuseBitsTranslations() {
    return kTranslations;
}

std::string fuseBitsText(int32_t LANGUAGE, std::string_view german) {
    return LKORR(LANGUAGE, kTranslations, german);
}

}  // namespace zembo::ui
