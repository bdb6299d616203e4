#include "operations/programming_texts.h"

#include <array>

#include "core/state.h"

namespace zembo::ops {

namespace {

constexpr std::array<Translation, 14> kProgAvrTranslations{{
    {prog::RESET_PULSED, "AVR --> reset pulsed !!!"},
    {prog::STOPPED, "AVR --> deactivated !!!"},
    {prog::ERASING, "Erase processor !!!"},
    {prog::PROGRAMMING, "Program is running ..."},
    {prog::VERIFYING, "Compare data ..."},
    {prog::LOCK_SET, "Set lock - bits"},
    {prog::RELEASING_RESET, "Reset off !!!"},
    {prog::SUCCESS, "Programming finished with no errors !!!"},
    {prog::FAILED, "Programing error / programming canceled !!!"},
    {prog::VERIFY_FAILED, "Test error !!!"},
    {prog::RELOADING, "Reload file ..."},
    {prog::RELOADED, "Read file successful"},
    {prog::NO_TARGET, "Connection to AVR not ready"},
    {prog::NO_PROGRAMMER, "Programmer not ready"},
}};

std::string pick(int32_t LANGUAGE, std::string german, std::string english) {
    return LANGUAGE == ENGLISH ? english : german;
}

}  // namespace

std::span<const Translation> progAvrTranslations() {
    return kProgAvrTranslations;
}

std::string progAvrLKORR(int32_t LANGUAGE, std::string_view S) {
    if (LANGUAGE != ENGLISH) {
        return std::string(S);
    }
    for (const Translation& t : kProgAvrTranslations) {
        if (t.german == S) {
            return std::string(t.english);
        }
    }
    return prog::TEXT_MISSING;
}

const std::vector<Caption>& progAvrCaptions() {
    static const std::vector<Caption> captions = {
        {"TProgAvr", "AVR Programmieren", "Programming AVR"},
        {"Label3", "Datei-Name", "File name"},
        {"Label1", "Prozessor-Typ", "Processor-type"},
        {"Label10", "Speichergröße", "Size of memory"},
        {"Label2", "Anz.Datenbytes", "Size of data"},
        {"Label8", "Daten-Info", "Data-info"},
        {"CBReloadFile", "Datei neu laden", "Reload file"},
        {"ChErase", "Proz.löschen", "Erase proc."},
        {"ChVerify", "Daten prüfen", "Check data"},
        {"ChSetLock", "Proz.schützen", "Set lock bit"},
        {"ChReset", "Reset freigeben", "Reset release"},
        {"BtnProgAvr", "Programmieren starten", "Start programming"},
        {"BtnProgCancel", "Prog. abbrechen", "Cancel progr."},
        {"BtnRes", "Reset-Puls", "Reset-puls"},
        {"BtnResetOn", "AVR stoppen", "AVR deactivate"},
        {"BtnBeenden", "Beenden", "Exit"},
    };
    return captions;
}

namespace verify {
std::string notChecked(int32_t LANGUAGE) {
    return pick(LANGUAGE, "AVR noch nicht geprueft --> Pruefen anklicken",
                "AVR not checked --> click check");
}
std::string startCaption(int32_t LANGUAGE) {
    return pick(LANGUAGE, "Pruefen", "Check");
}
std::string equal(int32_t LANGUAGE) {
    return pick(LANGUAGE, "Daten stimmen mit Puffer ueberein !!!", "Data and buffer are equal !!!");
}
std::string different(int32_t LANGUAGE) {
    return pick(LANGUAGE, "Fehler beim Vergleich !!! (Lock-Bits ?!?!)",
                "Compare error !!! (Lock-Bits ?!?!)");
}
}  // namespace verify

namespace readback {
std::string locked(int32_t LANGUAGE) {
    return pick(LANGUAGE, "Fehler beim Einlesen !!! (Lock-Bits ?!?!)",
                "Read error !!! (Lock-Bits ?!?!)");
}
}  // namespace readback

const std::vector<Caption>& verifyAvrCaptions() {
    static const std::vector<Caption> captions = {
        {"TVerifyAvr", verify::CAPTION, verify::CAPTION},
        {"LInfo", verify::DESIGN_INFO, verify::DESIGN_INFO},
        {"StartVerify", "Pruefen", "Check"},
        {"BtnOK", "OK", "OK"},
    };
    return captions;
}

const std::vector<Caption>& readAvrCaptions() {
    static const std::vector<Caption> captions = {
        {"TFReadAvr", readback::CAPTION, readback::CAPTION},
        {"LInfo", readback::DESIGN_INFO, readback::DESIGN_INFO},
        {"StartVerify", readback::START_CAPTION, readback::START_CAPTION},
        {"BtnOK", "OK", "OK"},
    };
    return captions;
}

std::string mainText(int32_t LANGUAGE, std::string_view german) {
    return LKORR(LANGUAGE, mainWindowTranslations(), german);
}

std::string unknownProcessor(int32_t LANGUAGE, int32_t PROZTYP) {
    const std::string code = std::to_string(PROZTYP);
    return pick(LANGUAGE, "Prozessor-Typ " + code + " unbekannt --> nichts ausgefuehrt !!!",
                "Processor-type " + code + " unknown --> nothing done !!!");
}

}  // namespace zembo::ops
