#pragma once

// The words of the fuse, lock-bit and EEPROM commands, German first, as
// data: the window, the command line and the tests show the same texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/language.h"

namespace zembo::ops {

namespace memtext {
inline constexpr const char* CLASSIC =
    "Fuses, Lock-Bits und EEPROM gehen so nur bei ATmega und ATtiny; AT90S-Prozessoren "
    "behalten ihre bisherigen Befehle";
inline constexpr const char* NO_TARGET = "Keine Verbindung zum AVR-Prozessor";
inline constexpr const char* NO_ANSWER = "Der Programmer antwortet nicht mehr";
inline constexpr const char* CANCELLED = "Abgebrochen";
inline constexpr const char* LOCKED =
    "EEPROM gesperrt: die Lock-Bits des AVR-Prozessors sind gesetzt (erst löschen)";
inline constexpr const char* NOT_WRITTEN = "Nicht geschrieben";
inline constexpr const char* FUSES_WRITTEN = "Fuses geschrieben und geprüft";
inline constexpr const char* FUSES_READ = "Fuses gelesen";
inline constexpr const char* EEPROM_READING = "EEPROM lesen ....";
inline constexpr const char* EEPROM_WRITING = "EEPROM schreiben ....";
inline constexpr const char* EEPROM_CHECKING = "EEPROM prüfen ....";
inline constexpr const char* EEPROM_READ = "EEPROM gelesen";
inline constexpr const char* EEPROM_WRITTEN = "EEPROM geschrieben und geprüft";
inline constexpr const char* EEPROM_EQUAL = "EEPROM stimmt mit der Datei überein";
inline constexpr const char* QUESTION_HEAD =
    "Achtung: danach erreicht der Programmer den Chip "
    "womöglich nicht mehr!";
inline constexpr const char* QUESTION_TAIL = "Trotzdem schreiben?";
inline constexpr const char* RISK_SPIEN =
    "SPIEN nicht programmiert: serielle Programmierung abgeschaltet";
inline constexpr const char* RISK_RSTDISBL =
    "RSTDISBL programmiert: der Reset-Pin wird zum Port-Pin, keine serielle Programmierung mehr";
inline constexpr const char* RISK_DWEN =
    "DWEN programmiert: debugWIRE belegt den Reset-Pin, keine serielle Programmierung mehr";
inline constexpr const char* RISK_CKSEL =
    "CKSEL wählt einen externen Takt oder Quarz: ohne ihn auf der Platine läuft der Chip nicht";
}  // namespace memtext

// German to English for every fixed text above.
std::span<const Translation> chipMemoryTranslations();
// German unchanged; in English the partner, or the German text when the
// table has none.
std::string memText(int32_t LANGUAGE, std::string_view german);

// Texts with values in them.
std::string fuseMismatchText(int32_t LANGUAGE, const char* byteName, int written, int read);
std::string eepromMismatchText(int32_t LANGUAGE, uint32_t address);
std::string eepromTooLargeText(int32_t LANGUAGE, std::size_t bytes, const std::string& chip,
                               uint32_t eepromBytes);

}  // namespace zembo::ops
