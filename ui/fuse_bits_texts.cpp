/*
 * Holds the fuse window's captions and the caption of its menu item as static tables. Each row
 * pairs a control name with its German and then its English text. Both tables are built on the
 * first call and returned by reference after that.
 */
#include "ui/fuse_bits_texts.h"

namespace zembo::ui {

const std::vector<Caption>& fuseBitsCaptions() {
    static const std::vector<Caption> captions = {
        {"TFuseBits", fusetext::kMenu, "Fuses / lock bits"},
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
    static const Caption caption{"MI_FuseBits", fusetext::kMenu, "Fuses / lock bits"};
    return caption;
}

}  // namespace zembo::ui
