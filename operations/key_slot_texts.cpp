#include "operations/key_slot_texts.h"

#include <array>

namespace zembo::ops {

namespace {

namespace t = flash_save_text;

constexpr std::array<Translation, 7> kFlashSaveTranslations{{
    {t::TRANSFER_ERROR, "Error during data transfer"},
    {t::PROGRAMMING, "Prog.-Flash ....   please press no key on Zembo !!!"},
    {t::NO_DATA, "Error : No data in PC-RAM --> Open file"},
    {t::ZEMBO_ONLY, "Function only for Zembo"},
    {t::SENDING, "Tranfere data to programmer"},
    {t::ERASING, "Erase flash of Zembo"},
    {t::CHECKING, "Check Flash ...."},
}};

}  // namespace

std::span<const Translation> flashSaveTranslations() {
    return kFlashSaveTranslations;
}

std::string FLASHSAVE_LKORR(int32_t LANGUAGE, std::string_view S) {
    return LKORR(LANGUAGE, kFlashSaveTranslations, S);
}

const std::vector<Caption>& flashSaveCaptions() {
    // The title label's caption differs from what the window's own table
    // makes of the same German text; both are shown as written.
    static const std::vector<Caption> captions = {
        {"FFlashSave", "Daten zum Programmer senden", "Transfer data to programmer"},
        {"LDiP", "Daten in Programmer übertragen", "Send data to programmer"},
        {"BtnAbbrechen", "Abbrechen", "Cancel"},
    };
    return captions;
}

std::string firmwareTooOldText(int32_t PGVERS) {
    return " Update Zembo. on Vers.>=25 / Akt.Vers.: " + std::to_string(PGVERS) + " ";
}

}  // namespace zembo::ops
