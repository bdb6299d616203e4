#pragma once

// The texts of the key-slot commands and of their progress window
// TFFlashSave: the window's captions in both languages and its own
// German-to-English table. The main window's messages are in
// core/language.h.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace zembo::ops {

// The window's German messages, as the commands pass them to FLASHSAVE_LKORR.
namespace flash_save_text {
inline constexpr std::string_view TRANSFER_ERROR = "Fehler beim Übertragen der Daten aufgetreten";
inline constexpr std::string_view PROGRAMMING =
    "Prog.-Flash ....   bitte keine Zembo-Taste druecken !!!";
inline constexpr std::string_view NO_DATA = "Keine Daten im Speicher --> Datei öffnen";
inline constexpr std::string_view ZEMBO_ONLY = "Funktion nur für Zembo";
inline constexpr std::string_view SENDING = "Daten in Programmer übertragen";
inline constexpr std::string_view ERASING = "Zembo-Speicher loeschen";
inline constexpr std::string_view CHECKING = "Flash prüfen ....";
// The same in both languages.
inline constexpr std::string_view ERASE = "Erase ....";
inline constexpr std::string_view IDLE = "---";
inline constexpr std::string_view PAGE_REST_FAILED = "ProgFlashPageRest hat nicht funktioniert";
}  // namespace flash_save_text

// The window's table: English when LANGUAGE is 2, otherwise (and for any
// text not in it) the text unchanged.
std::span<const Translation> flashSaveTranslations();
std::string FLASHSAVE_LKORR(int32_t LANGUAGE, std::string_view S);

// What SETLANGUAGE of TFFlashSave sets: the window's caption (control
// "FFlashSave"), its title label LDiP and its button BtnAbbrechen.
const std::vector<Caption>& flashSaveCaptions();

// The main window's messages of the key-slot commands, in German; they pass
// through the main window's table (mainWindowTranslations) on the way out.
namespace slot_text {
inline constexpr std::string_view TOO_BIG_130 = "Speicherbedarf zu gross (max. 130 KByte)";
inline constexpr std::string_view TOO_BIG_523 = "Speicherbedarf zu gross (max. 523 KByte)";
inline constexpr std::string_view TOO_BIG_2000 = "Speicherbedarf zu gross (max. 2000 KByte)";
inline constexpr std::string_view NO_CONNECTION =
    "Keine Verbindung zum Programmer --> COM-Port pruefen";
inline constexpr std::string_view TRANSFER_DONE = "Daten erfolgreich in Programmer uebertragen";
inline constexpr std::string_view TRANSFER_FAILED = "Fehler bei Datenuebertragung";
inline constexpr std::string_view WRONG_PROGRAMMER = "Falscher Programmer !!!";
inline constexpr std::string_view SURE = "Sind Sie sicher ?";
inline constexpr std::string_view SURE_ERASED =
    "Sind Sie sicher ?   Der Speicher wird geloescht !!!";
inline constexpr std::string_view READY = "Bereit";
inline constexpr std::string_view NOT_READY = "Nicht bereit";
inline constexpr std::string_view PROGRAMMER_READY = "Programmer ist bereit";
inline constexpr std::string_view PROGRAMMER_NOT_FOUND = "Programmer nicht erkannt";
// Not in the table: German in both languages.
inline constexpr std::string_view LIST_FAILED = "Fehler in Routine : ReadFileListFromZembo";
}  // namespace slot_text

// The box line's text for a firmware too old for the key-slot commands.
std::string firmwareTooOldText(int32_t PGVERS);

}  // namespace zembo::ops
