/*
 * Holds the caption tables for the command windows. Each table is a function-local static built
 * once on first call and returned by reference. Entries pair a control's objectName with its
 * German and English text. Some entries are built by fromMessage from the shared message texts, so
 * they match what say returns elsewhere. productionLaneText maps the production lane's English
 * status phrases to German by exact match.
 */
#include "ui/window_captions.h"

#include <string>
#include <utility>

#include "core/settings.h"
#include "core/texts.h"

namespace zembo::ui {

namespace {

Caption fromMessage(const char* control, Msg id) {
    // German first, then English, the same field order the literal entries use.
    return {control, say(Language::German, id), say(Language::English, id)};
}

}  // namespace

const std::vector<Caption>& progAvrCaptions() {
    // A function-local static is initialised once, on first call, so the returned reference stays
    // valid for the rest of the program.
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

const std::vector<Caption>& verifyAvrCaptions() {
    static const std::vector<Caption> captions = {
        {"TVerifyAvr", "AVR mit Puffer vergleichen", "AVR mit Puffer vergleichen"},
        {"LInfo", "Noch nicht geprueft !!", "Noch nicht geprueft !!"},
        fromMessage("StartVerify", Msg::VerifyStart),
        {"BtnOK", "OK", "OK"},
    };
    return captions;
}

const std::vector<Caption>& readAvrCaptions() {
    static const std::vector<Caption> captions = {
        {"TFReadAvr", "AVR  zuruecklesen", "Read back AVR"},
        {"LInfo", "Noch nicht eingelesen !!", "Not read yet !!"},
        {"StartVerify", "Einlesen", "Read"},
        {"BtnOK", "OK", "OK"},
    };
    return captions;
}

const std::vector<Caption>& questionButtonCaptions() {
    static const std::vector<Caption> captions = {
        {"Yes", "Ja", "Yes"},
        {"No", "Nein", "No"},
    };
    return captions;
}

const std::vector<Caption>& flashSaveCaptions() {
    // The title label's caption differs from the window's message for the
    // same German text; both are shown as written.
    static const std::vector<Caption> captions = {
        {"FFlashSave", "Daten zum Programmer senden", "Transfer data to programmer"},
        {"LDiP", "Daten in Programmer übertragen", "Send data to programmer"},
        {"BtnAbbrechen", "Abbrechen", "Cancel"},
    };
    return captions;
}

const std::vector<Caption>& progOverDmxCaptions() {
    static const std::vector<Caption> captions = {
        fromMessage("FProgOverDMX", Msg::DmxWindowCaption),
        fromMessage("LFSTitel", Msg::DmxFileName),
        fromMessage("CB_VProg", Msg::DmxSameVersion),
        fromMessage("BtnProgOvDmx", Msg::DmxStart),
        fromMessage("BtnCancelProgOvDmx", Msg::DmxCancel),
        fromMessage("BtnBeenden", Msg::DmxExit),
        {"LVersTitel1", "Versions.Nr.", "Versions.Nr."},
        {"LVersTitel3", "Daten ", "Daten "},
        {"LVersTitel2", "Prog.Buffer : ", "Prog.Buffer : "},
        {"LInfoTitel", "Info :", "Info :"},
    };
    return captions;
}

const std::vector<Caption>& productionCaptions() {
    static const std::vector<Caption> captions = {
        fromMessage("FProduction", Msg::ProductionCaption),
        {"LJobTitle", "Auftrag", "Job"},
        {"BtnJob", "Auftrag wählen ...", "Choose job ..."},
        {"LDatabaseTitle", "Datenbank", "Database"},
        {"LStationTitle", "Station", "Station"},
        {"LOperatorTitle", "Bediener", "Operator"},
        {"BtnStart", "Start", "Start"},
        {"BtnStop", "Stopp", "Stop"},
        {"BtnBeenden", "Beenden", "Exit"},
        {"LPassedTitle", "Gut", "Passed"},
        {"LFailedTitle", "Fehler", "Failed"},
        {"LTotalTitle", "Gesamt", "Total"},
        {"ColTime", "Zeit (UTC)", "Time (UTC)"},
        {"ColSerial", "Seriennr.", "Serial"},
        {"ColResult", "Ergebnis", "Result"},
        {"ColMessage", "Meldung", "Message"},
    };
    return captions;
}

const Caption& productionMenuCaption() {
    // The menu item shares Msg::ProductionCaption with the window's own caption, so the two always
    // read the same.
    static const Caption caption = fromMessage("MI_Production", Msg::ProductionCaption);
    return caption;
}

const std::vector<Caption>& dmxInputCaptions() {
    static const std::vector<Caption> captions = {
        fromMessage("F_DmxInput", Msg::DmxInputTitle),
        {"LListen", "Empfangen auf", "Listen on"},
        {"LArtNetUniverse", "Art-Net-Universum (Port-Adresse)", "Art-Net universe (port-address)"},
        {"LSacnUniverse", "sACN-Universum", "sACN universe"},
        {"BtnStart", "Start", "Start"},
        {"BtnStop", "Stop", "Stop"},
    };
    return captions;
}

const Caption& dmxInputMenuCaption() {
    // Shares Msg::DmxInputTitle with F_DmxInput's caption in dmxInputCaptions.
    static const Caption caption = fromMessage("MI_DmxInput", Msg::DmxInputTitle);
    return caption;
}

std::string productionLaneText(Language language, const std::string& laneText) {
    // English returns the lane text unchanged, because the lane already speaks English.
    if (language == Language::English) {
        return laneText;
    }
    // The match is exact, including case and spacing: "erasing" becomes "Löschen", but "Erasing"
    // stays as it is.
    static const std::vector<std::pair<std::string, std::string>> german = {
        {"waiting for a target", "Warte auf das nächste Gerät"},
        {"remove the unit", "Gerät abnehmen"},
        {"the box does not answer", "Der Programmer antwortet nicht"},
        {"erasing", "Löschen"},
        {"programming", "Programmieren"},
        {"verifying", "Prüfen"},
        {"writing the fuses", "Fuses schreiben"},
        {"writing the serial into the EEPROM", "Seriennummer ins EEPROM schreiben"},
        {"setting the lock bits", "Lock-Bits setzen"},
        {"reading fuses and lock back", "Fuses und Lock-Bits zurücklesen"},
        // The window's own.
        {"stopping after this unit", "Stopp nach diesem Gerät"},
        {"stopped", "Angehalten"},
    };
    // A linear scan is enough for twelve pairs; the first exact match wins.
    for (const auto& [english, text] : german) {
        if (english == laneText) {
            return text;
        }
    }
    // Any text not in the table, such as a lane phrase with extra detail appended, is passed
    // through unchanged.
    return laneText;
}

}  // namespace zembo::ui
