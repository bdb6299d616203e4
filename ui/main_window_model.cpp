#include "ui/main_window_model.h"

#include <cstdio>

#include "core/language.h"
#include "core/processors.h"
#include "formats/elf_file.h"
#include "formats/file_types.h"
#include "formats/rw_files.h"
#include "link/link.h"
#include "operations/key_slots.h"

namespace zembo::ui {

namespace {

std::string hex2(int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(value));
    return buffer;
}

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

const std::vector<Caption>& mainWindowCaptions() {
    static const std::vector<Caption> captions = buildMainWindowCaptions();
    return captions;
}

const std::string& germanCaption(const std::string& control) {
    for (const Caption& c : mainWindowCaptions()) {
        if (c.control == control) {
            return c.german;
        }
    }
    // Only names from the table above are asked for.
    static const std::string none;
    return none;
}

const std::vector<std::string>& extendedMenuItems() {
    static const std::vector<std::string> items = [] {
        std::vector<std::string> list = {
            "MI_QuickProg", "MI_ProgRead", "MI_SonderFkt", "MI_FaderPult", "MI_QXT",
        };
        for (const formats::FileType& t : formats::fileTypes()) {
            if (t.extendedMenu) {
                list.emplace_back(t.menuEntry);
            }
        }
        list.insert(list.end(), {"MHlpSig", "MI_CopyRightTrenner", "MI_Copyright"});
        return list;
    }();
    return items;
}

const std::vector<std::string>& boxMenus() {
    static const std::vector<std::string> menus = {"MI_QuickProg", "MI_ProgRead", "MI_DataInFlash"};
    return menus;
}

std::string shortenFileName(const std::string& name) {
    if (name.size() <= 30) {
        return name;
    }
    return name.substr(0, 10) + "..." + name.substr(name.size() - 31);
}

std::string fuseSettingText(const State& s) {
    if (!hasFuses(s.PROZTYP)) {
        return "---";
    }
    return "Ext.: " + hex2(s.FUSEEXT) + "  / " + "High: " + hex2(s.FUSEHIGH) + "  / " +
           "Low: " + hex2(s.FUSELOW);
}

std::string portInfoText(const State& s, bool usb) {
    if (usb) {
        return "USB <--> ZEMBO";
    }
    return Link::GETPORTNAME(s.AKTPORT) + "      " + std::to_string(s.BAUD) + " Baud";
}

std::string progTypText(const State& s, bool* red) {
    if (red) {
        *red = false;
    }
    if (s.PROGRTYP != ZEMBO) {
        return "???";
    }
    if (s.PGVERS < 25) {
        if (red) {
            *red = true;
        }
        return " Update Zembo. on Vers.>=25 / Akt.Vers.: " + std::to_string(s.PGVERS) + " ";
    }
    std::string size;
    if (s.FLASHCODE == 0x26) {
        size = s.PGFILEANZ == 16 ? " / 2 MByte / 16" : " / 2 MByte / 4";
    } else if (s.FLASHCODE == 0x28) {
        size = s.PGFILEANZ == 16 ? " / 8 MByte / 16" : " / 8 MByte / 4";
    }
    return "Zembo." + size + " / Vers.: " + std::to_string(s.PGVERS);
}

InfoPanel REFRESHINFO(State& s, bool usb, bool extendedMarker) {
    InfoPanel p;
    const MemoryImage& image = s.image;
    p.FileName = shortenFileName(s.AKTFILENAME);
    p.FileTyp = GETFILETYPSTR(s, s.FILEFORMAT);
    // An ELF file names its processor through its .signature and brings
    // its fuses; takeOverImageProcessor takes both.
    if (image.PROZNUMMER > 0 || formats::elfProcessor(s.elf)) {
        ops::takeOverImageProcessor(s);
        p.ProzessorTyp = GETPROZNAME(s.PROZTYP) + "  (File Info)";
    } else {
        ops::takeOverImageProcessor(s);
        p.ProzessorTyp = GETPROZNAME(s.PROZTYP);
    }
    p.ProzessorSize = std::to_string(GETPROZSIZEINBYTE(s.PROZTYP)) + " Bytes";
    p.MemSize = std::to_string(image.MEMSTOPADR) + " Bytes";
    p.FuseSetting = fuseSettingText(s);
    p.LSDataInfo = image.DATAINFO;
    p.portMenuEnabled = !usb;
    p.LPortInfo = portInfoText(s, usb);
    p.LSProgTyp = progTypText(s, &p.progTypRed);
    p.boxMenusEnabled = !p.progTypRed;
    p.upperSlotsVisible = s.PGFILEANZ == 16;
    if (GETPROZSIZEINBYTE(s.PROZTYP) < image.MEMSTOPADR) {
        p.statusOverride = say(s.LANGUAGE, Msg::ProcessorMemoryTooSmall);
    }
    for (int i = 1; i <= QUICKLIST_SIZE; ++i) {
        p.quickCaptions[static_cast<std::size_t>(i - 1)] = s.FILENAMEARY[i];
        p.quickVisible[static_cast<std::size_t>(i - 1)] = !s.FILENAMEARY[i].empty();
    }
    p.extendedMenus = extendedMarker;
    return p;
}

std::string LOADQUICKFILE(State& s, int32_t N) {
    s.AKTFILENAME = s.FILENAMEARY[N];
    s.FILEFORMAT = s.FILEFORMATARY[N];
    s.PROZTYP = s.PROZTYPARY[N];
    const int32_t fuses = s.FUSEARY[N];
    s.FUSELOW = fuses & 0xFF;
    s.FUSEHIGH = (fuses >> 8) & 0xFF;
    s.FUSEEXT = (fuses >> 16) & 0xFF;
    return LOADFILE(s, s.AKTFILENAME, s.FILEFORMAT);
}

void clearQuickList(State& s) {
    for (int i = 1; i <= QUICKLIST_SIZE; ++i) {
        s.FILENAMEARY[i].clear();
        s.FILEFORMATARY[i] = 2;
        s.PROZTYPARY[i] = 1;
        s.FUSEARY[i] = 0;
    }
}

}  // namespace zembo::ui
