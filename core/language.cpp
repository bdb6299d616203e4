#include "core/language.h"

#include <array>

#include "core/state.h"

namespace zembo {

namespace {

constexpr std::array<Translation, 23> kMainWindowTranslations{{
    {"Keine Daten im Puffer --> Daten laden.", "No data in buffer --> load file"},
    {"Keine Verbindung zum Programmer --> COM-Port pruefen",
     "No connection to the programmer --> check the COM port"},
    {"Soll der Prozessor wirklich geloescht werden !?!",
     "Erase the processor --> are you sure !?!"},
    {"AVR-Prozessor ist geloescht !!!", "The AVR processor is erased !!!"},
    {"Lock-Bits des AVR-Prozessors wurden gesetzt !!!", "Lock - bits are set !!!"},
    {"Programmer nicht erkannt", "Programmer not found"},
    {"Programmer ist bereit", "Programmer ready"},
    {"Prozessor-Speicher zu klein !!!", "Memory of processor to small !!!"},
    {"Sind Sie sicher ?", "Are you sure ?"},
    {"Bereit", "Ready"},
    {"Nicht bereit", "Not Ready"},
    {"Daten erfolgreich in Programmer uebertragen", "Data transfer successful"},
    {"Fehler bei Datenuebertragung", "Error during data transfer"},
    {"Falscher Programmer !!!", "Wrong programmer !!!"},
    {"Bootloader konnte nicht gestartet werden !!!", "Bootloader could not be started !!!"},
    {"ON-Taste waehrend UPDATE gedrueckt halten", "Press and hold the ON button during UPDATE"},
    {"Nur ZEMBO2 oder ZEMBO3 - Datei erlaubt !!!", "Only ZEMBO2 or ZEMBO3 - file allowed !!!"},
    {"ZEMBO konnte nicht gestartet werden !!!", "ZEMBO could not be started !!!"},
    {"ZEMBO neu gestartet !!!", "ZEMBO restarted !!!"},
    {"Speicherbedarf zu gross (max. 130 KByte)", "Storage requirements too big (max. 130 KByte)"},
    {"Speicherbedarf zu gross (max. 523 KByte)", "Storage requirements too big (max. 523 KByte)"},
    {"Speicherbedarf zu gross (max. 2000 KByte)", "Storage requirements too big (max. 2000 KByte)"},
    {"Sind Sie sicher ?   Der Speicher wird geloescht !!!",
     "Are you sure ?  The memory will be erased !!!"},
}};

std::vector<Caption> buildMainWindowCaptions() {
    std::vector<Caption> c = {
        {"Datei1", "Datei", "File"},
        {"MI_Datei_Oeffnen", "Datei oeffnen", "Open file"},
        {"DateiTyp1", "Datei - Typ", "Type of file"},
        {"MSelPort", "Port einstellen", "Choose COM - port"},
        {"Verbindungprfen1", "Verbindung pruefen", "Test line"},
        {"Beenden1", "Beenden", "Exit"},
        {"MI_QuickProg", "Quick-Prog.", "Quick-Prog."},
        {"QPListeLoeschen_", "Quick-Prog.Liste loeschen", "Delete Quick-Prog. list"},
        {"MI_ProgRead", "Prog./Lesen", "Prog/Read"},
        {"Prozessorlschen1", "Loeschen", "Erase"},
        {"Programmieren2", "Programmieren", "Program"},
        {"Prfen1", "Mit Puffer vergleichen", "Compare with buffer"},
        {"LockBitssetzten1", "Lock-Bits setzen", "Set Lock-Bits"},
        {"Einlesen1", "Einlesen", "Read"},
        {"MemoryDumpanzeigen1", "Hauptspeicher anzeigen", "Show main memory"},
        {"ProgOverDMX", "Prog. ueber DMX", "Prog. over DMX"},
        {"MI_DataInFlash", "Daten uebertragen", "Transfer file"},
    };
    for (int slot = 1; slot <= 16; ++slot) {
        const std::string n = std::to_string(slot);
        c.push_back({"AVRDatenfrTaste" + n + "bertragen", "Prog.-Daten in Pos. " + n + " speichern",
                     "Transfer file to memory: " + n});
    }
    const std::vector<Caption> rest = {
        {"Mi_LoadFileList", "Dateiliste aus ZEMBO laden", "Load file list"},
        {"MI_DelProgFlash", "Alle Dateien im ZEMBO loeschen", "Erase all 16 files"},
        {"MI_ZemboTyp", "Zembo Typ einstellen", "Set Zembo type"},
        {"MI_PgFileAnz4", "Anz. Speicherplaetze  -->  4", "Number of files -->  4"},
        {"MI_PgFileAnz16", "Anz. Speicherplaetze  -->  16", "Number of files -->  16"},
        {"Hilfe1", "Hilfe", "Help"},
        {"Kabelbelegung1", "Kabelbelegung", "Program connector"},
        {"DeutschEnglish1", "<Deutsch>/English", "German/<English>"},
        {"MI_SonderFkt", "Sonderfunktionen", "Special"},
        {"Label2", "Dateiname", "File name"},
        {"Label3", "Datei-Typ", "Type of file"},
        {"Label4", "Prozessor", "Processor"},
        {"Label5", "Speichergr.", "Size of memory"},
        {"Label20", "Fuse-Einstellung", "Fuse set"},
        {"Label10", "Daten im Puffer", "Data in buffer"},
        {"Label17", "Daten-Info", "Data - info"},
        {"Label15", "Port-Info", "Port - info"},
        {"Label14", "Programmer-Typ", "Type of Progr."},
        {"Label12", "Status-Info", "Status - info"},
    };
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

}  // namespace

std::string LKORR(int32_t LANGUAGE, std::span<const Translation> table, std::string_view S) {
    if (LANGUAGE == ENGLISH) {
        for (const Translation& t : table) {
            if (t.german == S) {
                return std::string(t.english);
            }
        }
    }
    return std::string(S);
}

const std::string* captionFor(const Caption& caption, int32_t LANGUAGE) {
    if (LANGUAGE == DEUTSCH) {
        return &caption.german;
    }
    if (LANGUAGE == ENGLISH) {
        return &caption.english;
    }
    return nullptr;
}

int32_t toggledLanguage(int32_t LANGUAGE) {
    return LANGUAGE == DEUTSCH ? ENGLISH : DEUTSCH;
}

std::span<const Translation> mainWindowTranslations() {
    return kMainWindowTranslations;
}

const std::vector<Caption>& mainWindowCaptions() {
    static const std::vector<Caption> captions = buildMainWindowCaptions();
    return captions;
}

}  // namespace zembo
