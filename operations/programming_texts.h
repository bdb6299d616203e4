#pragma once

// The words of the target commands' windows, as data, so that the windows
// and the command line show exactly the same texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace zembo::ops {

// ---- the programming window TProgAvr ----

namespace prog {
inline constexpr const char* RESET_PULSED = "AVR --> Reset Puls !!!";
inline constexpr const char* STOPPED = "AVR --> gestoppt !!!";
inline constexpr const char* ERASING = "Prozessor löschen !!!";
inline constexpr const char* PROGRAMMING = "Programmieren läuft ....";
inline constexpr const char* VERIFYING = "Daten prüfen ....";
inline constexpr const char* LOCK_SET = "Lock - Bits gesetzt !!!";
inline constexpr const char* RELEASING_RESET = "Reset freigeben !!!";
inline constexpr const char* SUCCESS = "Programmieren ohne Fehler beendet !!!";
inline constexpr const char* FAILED = "Fehler beim Programmieren / Progr. abgebrochen !!!";
inline constexpr const char* VERIFY_FAILED = "Fehler beim Prüfen !!!";
inline constexpr const char* RELOADING = "Datei wird neu geladen ....";
inline constexpr const char* RELOADED = "Datei erfolgreich geladen";
inline constexpr const char* NO_TARGET = "Keine Verbindung um AVR-Prozessor";
inline constexpr const char* NO_PROGRAMMER = "Keine Verbindung zum Programmer";
inline constexpr const char* TEXT_MISSING = "Text missing";
}  // namespace prog

// The window's message table.
std::span<const Translation> progAvrTranslations();
// The window's LKORR: German unchanged; in English the partner from the
// table, or "Text missing" for a text the table does not hold.
std::string progAvrLKORR(int32_t LANGUAGE, std::string_view S);
// The window's captions; control "TProgAvr" is the window's own.
const std::vector<Caption>& progAvrCaptions();

// ---- the compare window TVerifyAvr and the read-back window TFReadAvr ----

// Neither window has a table; they pick German or English directly, and
// some texts exist in one language only.
namespace verify {
inline constexpr const char* CAPTION = "AVR mit Puffer vergleichen";
inline constexpr const char* DESIGN_INFO = "Noch nicht geprueft !!";
inline constexpr const char* RUNNING = "Test  ....";
std::string notChecked(int32_t LANGUAGE);
std::string startCaption(int32_t LANGUAGE);
std::string equal(int32_t LANGUAGE);
std::string different(int32_t LANGUAGE);
}  // namespace verify

namespace readback {
inline constexpr const char* CAPTION = "AVR  zuruecklesen";
inline constexpr const char* DESIGN_INFO = "Noch nicht eingelesen !!";
inline constexpr const char* START_CAPTION = "Einlesen";
inline constexpr const char* RUNNING = "Einlesen läuft ....";
inline constexpr const char* DONE = "Alle Daten in Puffer eingelesen !!!";
// A target whose lock bits keep its memory from being read: it would answer
// every byte 0x00.
std::string locked(int32_t LANGUAGE);
}  // namespace readback

// Both windows' fixed captions ("OK" included).
const std::vector<Caption>& verifyAvrCaptions();
const std::vector<Caption>& readAvrCaptions();

// ---- the main window's messages these commands show ----

namespace mainmsg {
inline constexpr const char* NO_DATA = "Keine Daten im Puffer --> Daten laden.";
inline constexpr const char* NO_PROGRAMMER = "Keine Verbindung zum Programmer --> COM-Port pruefen";
inline constexpr const char* ERASE_QUESTION = "Soll der Prozessor wirklich geloescht werden !?!";
inline constexpr const char* ERASED = "AVR-Prozessor ist geloescht !!!";
inline constexpr const char* LOCKED = "Lock-Bits des AVR-Prozessors wurden gesetzt !!!";
}  // namespace mainmsg

// Through the main window's own translation.
std::string mainText(int32_t LANGUAGE, std::string_view german);

// A processor code the catalogue does not know (no name, no memory size):
// nothing can be programmed, compared or read for it.
std::string unknownProcessor(int32_t LANGUAGE, int32_t PROZTYP);

}  // namespace zembo::ops
