#include "operations/chip_memory_texts.h"

#include <array>
#include <cstdio>

#include "core/state.h"

namespace zembo::ops {

namespace {

constexpr std::array<Translation, 20> kTranslations{{
    {memtext::CLASSIC,
     "Fuses, lock bits and EEPROM work this way only for ATmega and ATtiny; AT90S processors "
     "keep their existing commands"},
    {memtext::NO_TARGET, "No connection to the AVR processor"},
    {memtext::NO_ANSWER, "The programmer stopped answering"},
    {memtext::CANCELLED, "Cancelled"},
    {memtext::LOCKED, "EEPROM locked: the AVR processor's lock bits are set (erase it first)"},
    {memtext::NOT_WRITTEN, "Not written"},
    {memtext::FUSES_WRITTEN, "Fuses written and verified"},
    {memtext::FUSES_READ, "Fuses read"},
    {memtext::EEPROM_READING, "Reading EEPROM ..."},
    {memtext::EEPROM_WRITING, "Writing EEPROM ..."},
    {memtext::EEPROM_CHECKING, "Checking EEPROM ..."},
    {memtext::EEPROM_READ, "EEPROM read"},
    {memtext::EEPROM_WRITTEN, "EEPROM written and verified"},
    {memtext::EEPROM_EQUAL, "EEPROM and file are equal"},
    {memtext::QUESTION_HEAD, "Warning: afterwards the programmer may no longer reach the chip!"},
    {memtext::QUESTION_TAIL, "Write anyway?"},
    {memtext::RISK_SPIEN, "SPIEN unprogrammed: serial programming switched off"},
    {memtext::RISK_RSTDISBL,
     "RSTDISBL programmed: the reset pin becomes a port pin, no more serial programming"},
    {memtext::RISK_DWEN,
     "DWEN programmed: debugWIRE takes the reset pin, no more serial programming"},
    {memtext::RISK_CKSEL,
     "CKSEL selects an external clock or crystal: without it on the board the chip does not "
     "run"},
}};

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

}  // namespace

std::span<const Translation> chipMemoryTranslations() {
    return kTranslations;
}

std::string memText(int32_t LANGUAGE, std::string_view german) {
    if (LANGUAGE == ENGLISH) {
        for (const auto& t : kTranslations) {
            if (t.german == german) {
                return std::string(t.english);
            }
        }
    }
    return std::string(german);
}

std::string fuseMismatchText(int32_t LANGUAGE, const char* byteName, int written, int read) {
    const std::string readText = read < 0 ? std::string("-") : format("0x%02X", read);
    if (LANGUAGE == ENGLISH) {
        return format("Fuse byte %s differs after writing: written 0x%02X, read %s", byteName,
                      written, readText.c_str());
    }
    return format("Fuse-Byte %s nach dem Schreiben falsch: geschrieben 0x%02X, gelesen %s",
                  byteName, written, readText.c_str());
}

std::string eepromMismatchText(int32_t LANGUAGE, uint32_t address) {
    return LANGUAGE == ENGLISH ? format("EEPROM differs at address 0x%04X", address)
                               : format("EEPROM-Fehler an Adresse 0x%04X", address);
}

std::string eepromTooLargeText(int32_t LANGUAGE, std::size_t bytes, const std::string& chip,
                               uint32_t eepromBytes) {
    return LANGUAGE == ENGLISH ? format("File too large for the EEPROM: %zu bytes, the %s has %u",
                                        bytes, chip.c_str(), eepromBytes)
                               : format("Datei zu groß für das EEPROM: %zu Bytes, der %s hat %u",
                                        bytes, chip.c_str(), eepromBytes);
}

}  // namespace zembo::ops
