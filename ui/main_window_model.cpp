/*
 * Builds what the main window shows without touching any widget: the two-language caption table,
 * the lists of menu items that are switched as groups, and the texts and flags of the information
 * panel. jobInfoPanel gathers the job, the settings and the box identity into one InfoPanel
 * through the smaller text helpers, so the window only has to copy the fields across. The caption
 * and menu tables are built on first use and live for the whole run, which keeps the references
 * handed out valid. takeQuickListEntry and clearQuickList are the only functions here that change
 * their arguments, writing into the job or the settings.
 */
#include "ui/main_window_model.h"

#include <cstdio>

#include "core/language.h"
#include "core/processors.h"
#include "core/texts.h"
#include "formats/elf_file.h"
#include "formats/file_types.h"
#include "formats/rw_files.h"
#include "link/link.h"
#include "operations/job_loading.h"
#include "operations/key_slot_texts.h"
#include "operations/key_slots.h"

namespace zembo::ui {

namespace {

// Two upper-case hex digits for a byte, e.g. 217 gives "D9"; values above 0xFF print more digits,
// and the buffer leaves room for them.
std::string hex2(int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(value));
    return buffer;
}

// The table runs in three blocks: 17 fixed entries, the 16 generated key-slot entries, then 19
// more, each as control name, German text, English text.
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
    // The slot items differ only in their number, so their names and texts are composed; slot 3
    // gives control "AVRDatenfrTaste3bertragen" with "Prog.-Daten in Pos. 3 speichern" and
    // "Transfer file to memory: 3".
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
    // A function-local static is built once, on the first call, and is never rebuilt; the returned
    // reference stays valid until the program ends.
    static const std::vector<Caption> captions = buildMainWindowCaptions();
    return captions;
}

// A linear search that returns the first entry whose control name matches exactly, case included.
const std::string& germanCaption(const std::string& control) {
    for (const Caption& c : mainWindowCaptions()) {
        if (c.control == control) {
            return c.german;
        }
    }
    // Only names from the table above are asked for.
    static const std::string none;
    // The empty string is static so the returned reference never dangles.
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

// Up to 30 characters the name is kept as is; a 50-character name becomes its first 10, "..." and
// its last 31, 44 characters in all.
std::string shortenFileName(const std::string& name) {
    if (name.size() <= 30) {
        return name;
    }
    return name.substr(0, 10) + "..." + name.substr(name.size() - 31);
}

// Processors without fuses show "---"; otherwise the three fuse bytes come from the job in the
// order extended, high, low.
std::string fuseSettingText(const Job& job) {
    if (!hasFuses(job.processor)) {
        return "---";
    }
    return "Ext.: " + hex2(job.fuseExtended) + "  / " + "High: " + hex2(job.fuseHigh) + "  / " +
           "Low: " + hex2(job.fuseLow);
}

std::string portInfoText(const Settings& settings, bool usb) {
    if (usb) {
        return "USB <--> ZEMBO";
    }
    // The port name, six blanks and the speed, e.g. a port and 19200 give "<name>      19200
    // Baud".
    return Link::portName(settings.port) + "      " + std::to_string(settings.baud) + " Baud";
}

// red, when given, is cleared first, so it is true only on the firmware-too-old path.
std::string progTypText(const BoxIdentity& box, bool* red) {
    if (red) {
        *red = false;
    }
    if (!box.isProgrammer()) {
        return "???";
    }
    // A box that needs a firmware update shows only the too-old text, in red, and none of its size
    // or slot count.
    if (box.needsFirmwareUpdate()) {
        if (red) {
            *red = true;
        }
        return ops::firmwareTooOldText(box.firmwareVersion);
    }
    std::string size;
    // The size part appears only when the box reports flash; with 4 MByte and 16 slots shown,
    // version 30 gives "Zembo. / 4 MByte / 16 / Vers.: 30", and without flash "Zembo. / Vers.:
    // 30".
    if (box.flashBytes() > 0) {
        size = " / " + std::to_string(box.flashMegabytes()) + " MByte / " +
               std::to_string(box.slotCountShown());
    }
    return "Zembo." + size + " / Vers.: " + std::to_string(box.firmwareVersion);
}

InfoPanel jobInfoPanel(const Settings& settings, const Job& job, const BoxIdentity& box, bool usb,
                       bool extendedMarker) {
    InfoPanel p;
    const MemoryImage& image = job.image;
    // Each field is computed from the job and settings alone, so the panel can be rebuilt at any
    // time without side effects.
    p.FileName = shortenFileName(job.fileName);
    p.FileTyp = fileTypeName(settings.language, job.fileType);
    // The load took the file's processor over (ops::loadJobFile); the
    // panel only says where it came from.
    p.ProzessorTyp = processorName(job.processor);
    // The "(File Info)" tag appears when either the image's signature block or the ELF data names
    // a processor.
    if (image.signatureProcessor > 0 || formats::elfProcessor(job.elf)) {
        p.ProzessorTyp += "  (File Info)";
    }
    p.ProzessorSize = std::to_string(flashBytesOf(job.processor)) + " Bytes";
    p.MemSize = std::to_string(image.endAddress) + " Bytes";
    p.FuseSetting = fuseSettingText(job);
    p.LSDataInfo = image.dataInfo;
    p.portMenuEnabled = !usb;
    p.LPortInfo = portInfoText(settings, usb);
    p.LSProgTyp = progTypText(box, &p.progTypRed);
    // A box flagged red also switches off the box menus, so nothing is sent to firmware that is
    // too old.
    p.boxMenusEnabled = !p.progTypRed;
    p.upperSlotsVisible = box.hasAllSlots();
    // Only an image longer than the processor's flash sets the status override; otherwise it stays
    // empty and the status line is left alone.
    if (flashBytesOf(job.processor) < image.endAddress) {
        p.statusOverride = say(settings.language, Msg::ProcessorMemoryTooSmall);
    }
    // The quick list is numbered from 1 while the panel arrays start at 0: entry 1 fills index 0
    // and entry kQuickListSize fills the last index; an entry with an empty file name is hidden.
    for (int i = 1; i <= kQuickListSize; ++i) {
        p.quickCaptions[static_cast<std::size_t>(i - 1)] = settings.quickList[i].fileName;
        p.quickVisible[static_cast<std::size_t>(i - 1)] = !settings.quickList[i].fileName.empty();
    }
    p.extendedMenus = extendedMarker;
    return p;
}

// N is used as the quick-list index unchanged, in the same 1-based numbering as jobInfoPanel.
std::string takeQuickListEntry(Job& job, const Settings& settings, int32_t N) {
    job.fileName = settings.quickList[N].fileName;
    job.fileType = settings.quickList[N].fileType;
    job.processor = settings.quickList[N].processor;
    const int32_t fuses = settings.quickList[N].packedFuses;
    // The three fuses are packed one byte each: low in bits 0 to 7, high in 8 to 15, extended in
    // 16 to 23; 0xFFD9EF gives low EF, high D9, extended FF.
    job.fuseLow = fuses & 0xFF;
    job.fuseHigh = (fuses >> 8) & 0xFF;
    job.fuseExtended = (fuses >> 16) & 0xFF;
    // The file is loaded only after the job's name, type, processor and fuses have been set,
    // because the loader reads them from the job.
    return ops::loadJobFile(job, settings.language, job.fileName, job.fileType);
}

void clearQuickList(Settings& settings) {
    for (int i = 1; i <= kQuickListSize; ++i) {
        settings.quickList[i].fileName.clear();
        // Every entry from 1 to kQuickListSize gets the same values, so jobInfoPanel hides all of
        // them afterwards.
        settings.quickList[i].fileType = 2;
        settings.quickList[i].processor = 1;
        settings.quickList[i].packedFuses = 0;
    }
}

}  // namespace zembo::ui
