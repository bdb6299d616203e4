/*
 * Holds every message the user sees, once in German and once in English, with the lookups over
 * them. Both tables are indexed by the Msg value itself, and static_asserts prove at compile time
 * that each holds every message once, in enumeration order, so every lookup is a plain array
 * index. say() picks the table by language and can fill %1..%9 placeholders. kTables splits the
 * first messages into consecutive per-window groups; translations() lists a group's pairs and
 * fitName() turns a German text shown in a window into English by searching that group.
 */
#include "core/texts.h"

#include <array>
#include <span>

#include "core/language.h"

namespace zembo {

namespace {

// Lookups never read `id`; it lets complete() prove that each row sits at its message's index.
struct Row {
    Msg id;
    std::string_view text;
    // Shown in German in both languages (English rows only).
    bool germanInBoth = false;
};

// Every message once, in the order of the enumeration.
constexpr bool complete(std::span<const Row> rows) {
    // A table one row short or long fails here; short, a lookup by a late Msg would index past its
    // end.
    if (rows.size() != kMsgCount) {
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row's id must equal its position, so a swapped, doubled or missing line stops the
        // build instead of showing one message's text for another; an empty text is refused as
        // well, while "  " of UpdateBlank passes.
        if (static_cast<std::size_t>(rows[i].id) != i || rows[i].text.empty()) {
            return false;
        }
    }
    return true;
}

// German texts, one per Msg. They are also the keys fitName() matches byte for byte, so a German
// text here must stay exactly as the windows show it, and same() copies some of them into the
// English table.
constexpr Row kGerman[] = {
    {Msg::NoDataLoadFile, "Keine Daten im Puffer --> Daten laden."},
    {Msg::NoConnectionCheckPort, "Keine Verbindung zum Programmer --> COM-Port pruefen"},
    {Msg::EraseQuestion, "Soll der Prozessor wirklich geloescht werden !?!"},
    {Msg::ProcessorErased, "AVR-Prozessor ist geloescht !!!"},
    {Msg::LockBitsSet, "Lock-Bits des AVR-Prozessors wurden gesetzt !!!"},
    {Msg::ProgrammerNotFound, "Programmer nicht erkannt"},
    {Msg::ProgrammerReady, "Programmer ist bereit"},
    {Msg::ProcessorMemoryTooSmall, "Prozessor-Speicher zu klein !!!"},
    {Msg::AreYouSure, "Sind Sie sicher ?"},
    {Msg::Ready, "Bereit"},
    {Msg::NotReady, "Nicht bereit"},
    {Msg::TransferDone, "Daten erfolgreich in Programmer uebertragen"},
    {Msg::TransferFailed, "Fehler bei Datenuebertragung"},
    {Msg::WrongProgrammer, "Falscher Programmer !!!"},
    {Msg::BootloaderNotStarted, "Bootloader konnte nicht gestartet werden !!!"},
    {Msg::HoldOnButton, "ON-Taste waehrend UPDATE gedrueckt halten"},
    {Msg::OnlyZemboFile, "Nur ZEMBO2 oder ZEMBO3 - Datei erlaubt !!!"},
    {Msg::ZemboNotStarted, "ZEMBO konnte nicht gestartet werden !!!"},
    {Msg::ZemboRestarted, "ZEMBO neu gestartet !!!"},
    {Msg::TooBig130, "Speicherbedarf zu gross (max. 130 KByte)"},
    {Msg::TooBig523, "Speicherbedarf zu gross (max. 523 KByte)"},
    {Msg::TooBig2000, "Speicherbedarf zu gross (max. 2000 KByte)"},
    {Msg::AreYouSureMemoryErased, "Sind Sie sicher ?   Der Speicher wird geloescht !!!"},

    {Msg::ProgResetPulsed, "AVR --> Reset Puls !!!"},
    {Msg::ProgStopped, "AVR --> gestoppt !!!"},
    {Msg::ProgErasing, "Prozessor löschen !!!"},
    {Msg::ProgRunning, "Programmieren läuft ...."},
    {Msg::ProgVerifying, "Daten prüfen ...."},
    {Msg::ProgLockSet, "Lock - Bits gesetzt !!!"},
    {Msg::ProgReleasingReset, "Reset freigeben !!!"},
    {Msg::ProgSuccess, "Programmieren ohne Fehler beendet !!!"},
    {Msg::ProgFailed, "Fehler beim Programmieren / Progr. abgebrochen !!!"},
    {Msg::ProgVerifyFailed, "Fehler beim Prüfen !!!"},
    {Msg::ProgReloading, "Datei wird neu geladen ...."},
    {Msg::ProgReloaded, "Datei erfolgreich geladen"},
    {Msg::ProgNoTarget, "Keine Verbindung um AVR-Prozessor"},
    {Msg::ProgNoProgrammer, "Keine Verbindung zum Programmer"},

    {Msg::SlotTransferError, "Fehler beim Übertragen der Daten aufgetreten"},
    {Msg::SlotProgramming, "Prog.-Flash ....   bitte keine Zembo-Taste druecken !!!"},
    {Msg::SlotNoData, "Keine Daten im Speicher --> Datei öffnen"},
    {Msg::SlotZemboOnly, "Funktion nur für Zembo"},
    {Msg::SlotSending, "Daten in Programmer übertragen"},
    {Msg::SlotErasing, "Zembo-Speicher loeschen"},
    {Msg::SlotChecking, "Flash prüfen ...."},

    {Msg::DmxWindowCaption, "Gerät ueber RS485 (DMX) programmieren"},
    {Msg::DmxFileName, "Dateiname"},
    {Msg::DmxSameVersion, "Gleiche Vers.Nr. programmieren"},
    {Msg::DmxStart, "Programmieren starten"},
    {Msg::DmxCancel, "Programmieren abbrechen"},
    {Msg::DmxExit, "Beenden"},
    {Msg::DmxRunning, "Programmieren läuft ...."},
    {Msg::DmxNotReady, "Programmer nicht bereit"},
    {Msg::DmxErasing, "Speicher im AVR loeschen ..."},
    {Msg::DmxProgramming, "Speicher im AVR programmieren ..."},
    {Msg::DmxFinished, "Programmierung beendet !"},
    {Msg::DmxStartMainCpu, "Main-CPU starten..."},
    {Msg::DmxStartBootloader, "Bootloader starten ..."},
    {Msg::DmxCancelled, "Programmierung abgebrochen !"},

    {Msg::UpdateConnecting, "Verbindung mit ZEMBO aufbauen"},
    {Msg::UpdateConnected, "Verbindung hergestellt !"},
    {Msg::UpdateErasing, "Speicher im ZEMBO2 loeschen ..."},
    {Msg::UpdateErased, "Speicher ist geloescht !"},
    {Msg::UpdateProgramming, "Speicher im ZEMBO2 programmieren ..."},
    {Msg::UpdateProgrammed, "Speicher ist programmiert !"},
    {Msg::UpdateNoContact, "Serieller Port nicht initialisierbar oder ZEMBO nicht eingeschaltet"},
    {Msg::UpdateEraseFailed, "Fehler bei Speicher löschen"},
    {Msg::UpdateProgramFailed, "Fehler bei der Programmierung des ZEMBO"},

    {Msg::MemClassicOnly,
     "Fuses, Lock-Bits und EEPROM gehen so nur bei ATmega und ATtiny; AT90S-Prozessoren "
     "behalten ihre bisherigen Befehle"},
    {Msg::MemNoTarget, "Keine Verbindung zum AVR-Prozessor"},
    {Msg::MemNoAnswer, "Der Programmer antwortet nicht mehr"},
    {Msg::MemCancelled, "Abgebrochen"},
    {Msg::MemEepromLocked,
     "EEPROM gesperrt: die Lock-Bits des AVR-Prozessors sind gesetzt (erst löschen)"},
    {Msg::MemNotWritten, "Nicht geschrieben"},
    {Msg::MemFusesWritten, "Fuses geschrieben und geprüft"},
    {Msg::MemFusesRead, "Fuses gelesen"},
    {Msg::MemEepromReading, "EEPROM lesen ...."},
    {Msg::MemEepromWriting, "EEPROM schreiben ...."},
    {Msg::MemEepromChecking, "EEPROM prüfen ...."},
    {Msg::MemEepromRead, "EEPROM gelesen"},
    {Msg::MemEepromWritten, "EEPROM geschrieben und geprüft"},
    {Msg::MemEepromEqual, "EEPROM stimmt mit der Datei überein"},
    {Msg::MemQuestionHead,
     "Achtung: danach erreicht der Programmer den Chip womöglich nicht mehr!"},
    {Msg::MemQuestionTail, "Trotzdem schreiben?"},
    {Msg::MemRiskSpien, "SPIEN nicht programmiert: serielle Programmierung abgeschaltet"},
    {Msg::MemRiskRstdisbl,
     "RSTDISBL programmiert: der Reset-Pin wird zum Port-Pin, keine serielle Programmierung mehr"},
    {Msg::MemRiskDwen,
     "DWEN programmiert: debugWIRE belegt den Reset-Pin, keine serielle Programmierung mehr"},
    {Msg::MemRiskNoSpien,
     "keine SPIEN-Sicherung in der Tabelle dieses Chips: ob er danach erreichbar bleibt, ist nicht "
     "zu prüfen"},
    {Msg::MemClockInternal, "interner Oszillator"},
    {Msg::MemClockExternal, "externer Takt oder Quarz"},

    {Msg::FuseNotRead, "Noch nicht gelesen --> Lesen anklicken"},
    {Msg::FuseChanged, "Geändert --> Schreiben anklicken"},

    {Msg::QuickListSure, "Sind Sie sicher !!!"},
    {Msg::SlotListFailed, "Fehler in Routine : ReadFileListFromZembo"},
    {Msg::SlotErase, "Erase ...."},
    {Msg::SlotIdle, "---"},
    {Msg::SlotPageRestFailed, "ProgFlashPageRest hat nicht funktioniert"},
    {Msg::UpdateBlank, "  "},
    {Msg::ProgTextMissing, "Text missing"},
    {Msg::VerifyRunning, "Test  ...."},
    {Msg::ReadBackRunning, "Einlesen läuft ...."},
    {Msg::ReadBackDone, "Alle Daten in Puffer eingelesen !!!"},
    {Msg::VerifyNotChecked, "AVR noch nicht geprueft --> Pruefen anklicken"},
    {Msg::VerifyStart, "Pruefen"},
    {Msg::VerifyEqual, "Daten stimmen mit Puffer ueberein !!!"},
    {Msg::VerifyDifferent, "Fehler beim Vergleich !!! (Lock-Bits ?!?!)"},
    {Msg::VerifyFirstDifference, "Erste Abweichung bei Adresse %1: Ziel %2, Puffer %3"},
    {Msg::MemClockChange, "Achtung, der Takt wechselt: %1 --> %2"},
    {Msg::ReadBackLocked, "Fehler beim Einlesen !!! (Lock-Bits ?!?!)"},
    {Msg::ReadBackCancelled, "Einlesen abgebrochen !"},
    {Msg::PatchOldSignature, "Sgnatur alt --> Bitte auf $A55507 wechseln"},
    {Msg::PatchFuseError, "Fehler in Fuse %1 !!!"},
    {Msg::PatchTitleTooLong, "Titel zu lang !!!  Platz für höchstens %1 Zeichen"},
    {Msg::PatchNoApplication, "Keine Applikation geladen !!!"},
    {Msg::PatchNoSignature, "Keine Signatur gefunden !!!"},
    {Msg::UnknownProcessor, "Prozessor-Typ %1 unbekannt --> nichts ausgefuehrt !!!"},
    {Msg::MemFuseMismatch, "Fuse-Byte %1 nach dem Schreiben falsch: geschrieben %2, gelesen %3"},
    {Msg::MemEepromMismatch, "EEPROM-Fehler an Adresse %1"},
    {Msg::MemEepromTooLarge, "Datei zu groß für das EEPROM: %1 Bytes, der %2 hat %3"},
    {Msg::ProcessorCode, "Code %1"},
    {Msg::SignatureInNoEntry,
     "Warnung: die Signatur %1 des Zielprozessors steht in keinem Tabelleneintrag; nicht geprueft, "
     "ob er ein %2 ist"},
    {Msg::SignatureJobWithoutEntry,
     "Warnung: die Signatur %1 des Zielprozessors gehoert zu %2, fuer den Prozessor des Auftrags "
     "(%3) gibt es keinen Signatureintrag; nicht geprueft"},
    {Msg::ElfJobTooManyFuses, "Die ELF-Datei haelt %1 Fuse-Bytes; der %2 hat %3"},
    {Msg::TargetNoAnswer, "kein Prozessor antwortet"},
    {Msg::TargetUnknownSignature, "unbekannte Signatur %1"},
    {Msg::TargetCaption, "Ziel-Prozessor"},
    {Msg::TargetReadAtStart, "wird beim Start gelesen"},
    {Msg::ProductionCaption, "Fertigung"},
    {Msg::ProductionNoJob, "Kein Auftrag gewählt"},
    {Msg::ProductionJobUnusable, "Auftrag nicht verwendbar"},
    {Msg::ProductionSerialRule, "Seriennummer ab %1, %2, %3"},
    {Msg::ProductionNoSerial, "ohne Seriennummer"},
    {Msg::ProductionSerial, "Seriennummer %1"},
    {Msg::ProductionSerialGivenBack, "  (Seriennummer %1 zurückgegeben)"},
    {Msg::ProductionDatabase, "Datenbank: %1"},
    {Msg::ProductionUnit, "Gerät %1"},
    {Msg::ProductionUnitWithSerial, "Gerät %1, Seriennummer %2"},
    {Msg::FileUnknownFormat, "Unbekanntes Format"},
    {Msg::FileWriteError, "Schreibfehler oder Diskette voll"},
    {Msg::FileNoDataInBuffer, "Keine Daten im Speicher vorhanden"},
    {Msg::FileStopAddressTooHigh, "Stopadresse ist zu hoch (max \"FFFF\" erlaubt)"},
    {Msg::FileElfReadOnly,
     "ELF-Dateien werden nur gelesen --> anderen Datei-Typ zum Speichern waehlen"},
    {Msg::FileNoDataFound, "Keine Daten in der Datei gefunden !  -->  Format OK ?"},
    {Msg::FileNoDataFoundIn, "Keine Daten in der Datei : %1 gefunden !  -->  Format OK ?"},
    {Msg::FileBeyondImage,
     "%1 Bytes der Datei liegen hinter der Adresse FFFFFF des 16-MiB-Speichers und wurden nicht "
     "geladen"},
    {Msg::HexDumpNotCorrect, "Hex-dump Daten nicht korrekt"},
    {Msg::IntelReadError, "Lesefehler in Zeile : %1"},
    {Msg::IntelCountError, "Intel-hex-file Zähler-Byte nicht korrekt in Zeile : %1"},
    {Msg::IntelAddressError, "Intel-hex-file Address-Wort nicht korrekt in Zeile : %1"},
    {Msg::IntelTypeError,
     "Unbekannte Kode-Nummer (nur 00,01,02 und 03 sind erlaubt) in Zeile : %1"},
    {Msg::IntelDataError, "Intel-hex-file Fehler in Daten-Byte in Zeile : %1"},
    {Msg::IntelSegmentError, "Intel-hex-file Segment-Record ist nicht korrekt in Zeile : %1"},
    {Msg::IntelLinearError,
     "Intel-hex-file Linear Adressen-Record ist nicht korrekt in Zeile : %1"},
    {Msg::IntelChecksumConvertError, "Konvertierungsfehler : Fehler in Prüfsumme in Zeile : %1"},
    {Msg::IntelChecksumError, "Fehler bei Prüfsummenbildung in Zeile : %1"},
    {Msg::IntelCryptError, "Verschlüsselte Datei fehlerhaft (Zeichen unter Code 0) in Zeile : %1"},
    {Msg::MotorolaCountError, "Motorola Zählerbyte nicht korrekt"},
    {Msg::MotorolaAddressError, "Motorola-hex-file Adress-Wort nicht korrekt"},
    {Msg::MotorolaAddressTooBig, "Motorola-hex-file Adresse zu groß (max 512000) !!!"},
    {Msg::MotorolaDataError, "Motorola-hex-file Daten-Byte nicht korrekt"},
    {Msg::MotorolaChecksumError, "Motorola-hex-file Fehler in Prüfsumme "},
    {Msg::TekCountError, "Tektronics-hex-file Zähler-Byte nicht korrekt"},
    {Msg::TekAddressError, "Tektronics-hex-file Adress-Wort nicht korrekt"},
    {Msg::TekAddressSumError, "Tektronics-hex-file Adressen-Prüfsumme nicht korrekt"},
    {Msg::TekDataError, "Tektronics-hex-file Fehler in Daten-Byte"},
    {Msg::TekChecksumError, "Tektronics-hex-file Prüfsumme nicht korrekt"},
    {Msg::TekExtChecksumError, "Tektronics-hex-file Prüfsumme nicht korrekt "},
    {Msg::ElfDamaged, "ELF-Datei beschaedigt oder unvollstaendig%1"},
    {Msg::ElfCutShort, "ELF-Datei beschaedigt oder unvollstaendig: %1 hinter dem Dateiende"},
    {Msg::ElfSectionOutside, "Abschnitt %1 (%2) liegt ausserhalb der Speicher des Chips"},
    {Msg::ElfSectionsOverlap, "Abschnitte %1 und %2 ueberschneiden sich (%3)"},
    {Msg::ElfSectionTooManyFuses, "Abschnitt %1 haelt mehr Fuse-Bytes als Low, High und Extended"},
    {Msg::ElfSectionNotOneLockByte, "Abschnitt %1 ist kein einzelnes Lock-Byte"},
    {Msg::ElfSectionNotThreeSignatureBytes, "Abschnitt %1 haelt keine drei Signatur-Bytes"},
    {Msg::ElfNotElf, "Keine ELF-Datei"},
    {Msg::Elf64Bit, "64-Bit-ELF-Datei: ein AVR-Programm ist eine 32-Bit-ELF-Datei"},
    {Msg::ElfNotLittle32, "ELF-Datei, aber nicht 32 Bit little-endian wie fuer den AVR"},
    {Msg::ElfProgramHeaders, "Programm-Header"},
    {Msg::ElfSectionHeaders, "Abschnitts-Header"},
    {Msg::ElfSection, "Abschnitt %1"},
    {Msg::ElfOtherMachine, "ELF-Datei fuer eine andere Maschine (%1), nicht fuer den AVR"},
    {Msg::ElfNotLinked, "ELF-Datei ist kein gelinktes Programm"},
    {Msg::ElfUnreadable, "ELF-Datei nicht lesbar oder zu gross"},
    {Msg::ElfFlash, "Programmspeicher"},
    {Msg::ElfFuses, "Fuses"},
    {Msg::ElfLockBits, "Lock-Bits"},
    {Msg::ElfSignature, "Signatur"},
    {Msg::CliInterrupted, "Abgebrochen mit Strg-C"},
    {Msg::CliSignatureInNoProcessor,
     "Die Signatur %1 des Zielprozessors gehoert zu keinem Prozessor des Katalogs; mit --processor "
     "angeben"},
    {Msg::CliUnknown, "unbekannt"},
    {Msg::CliNothingWritten, " --> nichts geschrieben"},
    {Msg::CliFileSignatureDiffersGoingOn,
     "Warnung: die Signatur %1 des Zielprozessors weicht von der .signature %2 der Datei ab; es "
     "geht weiter (--force)"},
    {Msg::CliFileSignatureDiffers,
     "Die Signatur %1 des Zielprozessors weicht von der .signature %2 der Datei ab --> nichts "
     "ausgefuehrt (--force macht trotzdem weiter)"},
    {Msg::CliSignatureMismatchGoingOn,
     "Warnung: die Signatur %1 gehoert zu %2, nicht zu %3; es geht weiter (--force)"},
    {Msg::CliSignatureMismatch,
     "Die Signatur %1 des Zielprozessors gehoert zu %2, nicht zu %3 --> nichts ausgefuehrt "
     "(--force macht trotzdem weiter)"},
    {Msg::CliImageLargerThanFlash,
     "Das Image (%1 Bytes) ist groesser als der Flash des %2 (%3 Bytes)"},
    {Msg::CliElfNoEeprom, "Die ELF-Datei %1 hat keinen Abschnitt .eeprom"},
    {Msg::CliFusesFromElf, "Fuses aus der ELF-Datei: %1"},
    {Msg::CliFusesFromSignatureBlock, "Fuses aus dem Signaturblock der Datei: %1"},
    {Msg::CliFusesFromOption, "Fuses aus --fuses: %1"},
    {Msg::CliFusesFromProzFileAss, "Fuses aus der Prozessor-Datei-Tabelle fuer diese Datei: %1"},
    {Msg::CliFusesNone,
     "Keine Fuses geschrieben: weder die Datei noch --fuses noch die Prozessor-Datei-Tabelle "
     "nennt welche"},
    {Msg::CliNoFirmwareAfterRestart,
     "ZEMBO meldet sich nach dem Neustart nicht mit seiner Firmware"},
    {Msg::CliFirmwareReported, "ZEMBO meldet Firmware-Version %1"},
    {Msg::CliFirmwareDiffers, "Die Datei traegt die Firmware-Version %1, ZEMBO meldet aber %2"},
    {Msg::CliNoDeviceType,
     "Das Image hat keinen Signaturblock mit Geraetetyp: kein Geraet wuerde angesprochen --> "
     "nichts gesendet"},
    {Msg::CliSentSameVersionToo,
     "An Geraete des Typs %1 gesendet: Version %2, auch fuer Geraete, die sie schon haben "
     "(--same-version)"},
    {Msg::CliSent,
     "An Geraete des Typs %1 gesendet: Version %2; Geraete, die Version %2 schon haben, uebergehen "
     "sie (--same-version programmiert auch sie)"},
    {Msg::DmxInputTitle, "DMX-Eingang (Art-Net/sACN)"},
    {Msg::DmxInputListening, "DMX-Eingang auf %1; Strg-C schaltet den DMX-Ausgang aus und beendet"},
    {Msg::DmxInputSource, "Quelle: %1 (%2, Prioritaet %3)"},
    {Msg::DmxInputNoSource, "Quelle: keine"},
    {Msg::DmxInputRates, "%1 Pakete/s, %2 Kanaele/s, Leitung %3 %"},
    {Msg::DmxInputDropped, "%1 fehlerhafte Pakete verworfen"},
    {Msg::DmxInputEnded, "DMX-Ausgang aus, DMX-Eingang beendet"},
    {Msg::DmxInputCannotListen, "DMX-Eingang kann nicht empfangen: %1"},
    {Msg::DmxInputUniverse, "Universum: Art-Net %1, sACN %2"},
};
// complete() runs in constant evaluation here: the check costs nothing at run time.
static_assert(complete(kGerman), "one German row per message, in the order of Msg");

// The German words for a message shown in German in both languages.
constexpr Row same(Msg id) {
    // Indexes kGerman directly; this is sound only because kGerman is defined above and already
    // proved complete, so position `id` is that message's German row. The flag set here is what
    // germanInBothLanguages() reports.
    return {id, kGerman[static_cast<std::size_t>(id)].text, true};
}

// English texts in the same order. Rows built with same() carry the German text and the flag; only
// those rows have it set, even where an English text happens to equal the German one.
constexpr Row kEnglish[] = {
    {Msg::NoDataLoadFile, "No data in buffer --> load file"},
    {Msg::NoConnectionCheckPort, "No connection to the programmer --> check the COM port"},
    {Msg::EraseQuestion, "Erase the processor --> are you sure !?!"},
    {Msg::ProcessorErased, "The AVR processor is erased !!!"},
    {Msg::LockBitsSet, "Lock - bits are set !!!"},
    {Msg::ProgrammerNotFound, "Programmer not found"},
    {Msg::ProgrammerReady, "Programmer ready"},
    {Msg::ProcessorMemoryTooSmall, "Memory of processor to small !!!"},
    {Msg::AreYouSure, "Are you sure ?"},
    {Msg::Ready, "Ready"},
    {Msg::NotReady, "Not Ready"},
    {Msg::TransferDone, "Data transfer successful"},
    {Msg::TransferFailed, "Error during data transfer"},
    {Msg::WrongProgrammer, "Wrong programmer !!!"},
    {Msg::BootloaderNotStarted, "Bootloader could not be started !!!"},
    {Msg::HoldOnButton, "Press and hold the ON button during UPDATE"},
    {Msg::OnlyZemboFile, "Only ZEMBO2 or ZEMBO3 - file allowed !!!"},
    {Msg::ZemboNotStarted, "ZEMBO could not be started !!!"},
    {Msg::ZemboRestarted, "ZEMBO restarted !!!"},
    {Msg::TooBig130, "Storage requirements too big (max. 130 KByte)"},
    {Msg::TooBig523, "Storage requirements too big (max. 523 KByte)"},
    {Msg::TooBig2000, "Storage requirements too big (max. 2000 KByte)"},
    {Msg::AreYouSureMemoryErased, "Are you sure ?  The memory will be erased !!!"},

    {Msg::ProgResetPulsed, "AVR --> reset pulsed !!!"},
    {Msg::ProgStopped, "AVR --> deactivated !!!"},
    {Msg::ProgErasing, "Erase processor !!!"},
    {Msg::ProgRunning, "Program is running ..."},
    {Msg::ProgVerifying, "Compare data ..."},
    {Msg::ProgLockSet, "Set lock - bits"},
    {Msg::ProgReleasingReset, "Reset off !!!"},
    {Msg::ProgSuccess, "Programming finished with no errors !!!"},
    {Msg::ProgFailed, "Programing error / programming canceled !!!"},
    {Msg::ProgVerifyFailed, "Test error !!!"},
    {Msg::ProgReloading, "Reload file ..."},
    {Msg::ProgReloaded, "Read file successful"},
    {Msg::ProgNoTarget, "Connection to AVR not ready"},
    {Msg::ProgNoProgrammer, "Programmer not ready"},

    {Msg::SlotTransferError, "Error during data transfer"},
    {Msg::SlotProgramming, "Prog.-Flash ....   please press no key on Zembo !!!"},
    {Msg::SlotNoData, "Error : No data in PC-RAM --> Open file"},
    {Msg::SlotZemboOnly, "Function only for Zembo"},
    {Msg::SlotSending, "Tranfere data to programmer"},
    {Msg::SlotErasing, "Erase flash of Zembo"},
    {Msg::SlotChecking, "Check Flash ...."},

    {Msg::DmxWindowCaption, "Program fixture via RS485 (DMX)"},
    {Msg::DmxFileName, "File name"},
    {Msg::DmxSameVersion, "Programm the same Vers.Nr too"},
    {Msg::DmxStart, "Start programming"},
    {Msg::DmxCancel, "Stop programming"},
    {Msg::DmxExit, "Exit"},
    {Msg::DmxRunning, "Program is running ..."},
    {Msg::DmxNotReady, "Programmer not ready"},
    {Msg::DmxErasing, "Erase AVR ..."},
    {Msg::DmxProgramming, "Program AVR memory ...."},
    {Msg::DmxFinished, "Programming finished !"},
    {Msg::DmxStartMainCpu, "Start Main-CPU..."},
    {Msg::DmxStartBootloader, "Start boot loader..."},
    {Msg::DmxCancelled, "Programming canceled"},

    {Msg::UpdateConnecting, "Connect Zembo"},
    {Msg::UpdateConnected, "Zembo connected !"},
    {Msg::UpdateErasing, "Erase Zembo ..."},
    {Msg::UpdateErased, "Memory is erased !"},
    {Msg::UpdateProgramming, "Program Zembo ..."},
    {Msg::UpdateProgrammed, "Programing finished !"},
    {Msg::UpdateNoContact, "no contact to Zembo. Turn on Zembo"},
    {Msg::UpdateEraseFailed, "Error during erase memory"},
    {Msg::UpdateProgramFailed, "Error during programming Zembo"},

    {Msg::MemClassicOnly,
     "Fuses, lock bits and EEPROM work this way only for ATmega and ATtiny; AT90S processors "
     "keep their existing commands"},
    {Msg::MemNoTarget, "No connection to the AVR processor"},
    {Msg::MemNoAnswer, "The programmer stopped answering"},
    {Msg::MemCancelled, "Cancelled"},
    {Msg::MemEepromLocked, "EEPROM locked: the AVR processor's lock bits are set (erase it first)"},
    {Msg::MemNotWritten, "Not written"},
    {Msg::MemFusesWritten, "Fuses written and verified"},
    {Msg::MemFusesRead, "Fuses read"},
    {Msg::MemEepromReading, "Reading EEPROM ..."},
    {Msg::MemEepromWriting, "Writing EEPROM ..."},
    {Msg::MemEepromChecking, "Checking EEPROM ..."},
    {Msg::MemEepromRead, "EEPROM read"},
    {Msg::MemEepromWritten, "EEPROM written and verified"},
    {Msg::MemEepromEqual, "EEPROM and file are equal"},
    {Msg::MemQuestionHead, "Warning: afterwards the programmer may no longer reach the chip!"},
    {Msg::MemQuestionTail, "Write anyway?"},
    {Msg::MemRiskSpien, "SPIEN unprogrammed: serial programming switched off"},
    {Msg::MemRiskRstdisbl,
     "RSTDISBL programmed: the reset pin becomes a port pin, no more serial programming"},
    {Msg::MemRiskDwen,
     "DWEN programmed: debugWIRE takes the reset pin, no more serial programming"},
    {Msg::MemRiskNoSpien,
     "no SPIEN bit in this chip's fuse table: whether it stays reachable cannot be checked"},
    {Msg::MemClockInternal, "internal oscillator"},
    {Msg::MemClockExternal, "external clock or crystal"},

    {Msg::FuseNotRead, "Not read yet --> click Read"},
    {Msg::FuseChanged, "Changed --> click Write"},

    same(Msg::QuickListSure),
    {Msg::SlotListFailed, "Error in routine : ReadFileListFromZembo"},
    same(Msg::SlotErase),
    same(Msg::SlotIdle),
    {Msg::SlotPageRestFailed, "ProgFlashPageRest did not work"},
    same(Msg::UpdateBlank),
    same(Msg::ProgTextMissing),
    same(Msg::VerifyRunning),
    {Msg::ReadBackRunning, "Reading ...."},
    {Msg::ReadBackDone, "All data read into the buffer !!!"},
    {Msg::VerifyNotChecked, "AVR not checked --> click check"},
    {Msg::VerifyStart, "Check"},
    {Msg::VerifyEqual, "Data and buffer are equal !!!"},
    {Msg::VerifyDifferent, "Compare error !!! (Lock-Bits ?!?!)"},
    {Msg::VerifyFirstDifference, "First difference at address %1: target %2, buffer %3"},
    {Msg::MemClockChange, "Warning, the clock changes: %1 --> %2"},
    {Msg::ReadBackLocked, "Read error !!! (Lock-Bits ?!?!)"},
    {Msg::ReadBackCancelled, "Reading canceled"},
    {Msg::PatchOldSignature, "Old signature --> please change to $A55507"},
    {Msg::PatchFuseError, "Error in fuse %1 !!!"},
    {Msg::PatchTitleTooLong, "Title too long !!!  Room for at most %1 characters"},
    {Msg::PatchNoApplication, "No application loaded !!!"},
    {Msg::PatchNoSignature, "No signature found !!!"},
    {Msg::UnknownProcessor, "Processor-type %1 unknown --> nothing done !!!"},
    {Msg::MemFuseMismatch, "Fuse byte %1 differs after writing: written %2, read %3"},
    {Msg::MemEepromMismatch, "EEPROM differs at address %1"},
    {Msg::MemEepromTooLarge, "File too large for the EEPROM: %1 bytes, the %2 has %3"},
    {Msg::ProcessorCode, "code %1"},
    {Msg::SignatureInNoEntry,
     "Warning: the target's signature %1 is in no table entry; not checked against the job's "
     "processor %2"},
    {Msg::SignatureJobWithoutEntry,
     "Warning: the target's signature %1 belongs to %2, but the job's processor %3 has no "
     "signature entry; not checked"},
    {Msg::ElfJobTooManyFuses, "The ELF file holds %1 fuse bytes; the %2 has %3"},
    {Msg::TargetNoAnswer, "no processor answers"},
    {Msg::TargetUnknownSignature, "unknown signature %1"},
    {Msg::TargetCaption, "Target"},
    {Msg::TargetReadAtStart, "read when the run starts"},
    {Msg::ProductionCaption, "Production"},
    {Msg::ProductionNoJob, "No job chosen"},
    {Msg::ProductionJobUnusable, "The job cannot be used"},
    {Msg::ProductionSerialRule, "serial from %1, %2, %3"},
    {Msg::ProductionNoSerial, "no serial number"},
    {Msg::ProductionSerial, "serial %1"},
    {Msg::ProductionSerialGivenBack, "  (serial %1 given back)"},
    {Msg::ProductionDatabase, "Database: %1"},
    {Msg::ProductionUnit, "Unit %1"},
    {Msg::ProductionUnitWithSerial, "Unit %1, serial %2"},
    {Msg::FileUnknownFormat, "Unknown format"},
    {Msg::FileWriteError, "Disk write error or disk full"},
    {Msg::FileNoDataInBuffer, "No data in memory buffer"},
    {Msg::FileStopAddressTooHigh, "Stop address to high (max \"FFFF\" allowed)"},
    {Msg::FileElfReadOnly, "ELF files are for loading only --> choose another file type to save"},
    {Msg::FileNoDataFound, "In File no data found !  -->  Format OK ?"},
    {Msg::FileNoDataFoundIn, "No data found in file : %1 !  -->  Format OK ?"},
    {Msg::FileBeyondImage,
     "%1 bytes of the file lie beyond address FFFFFF of the 16 MiB image and were not loaded"},
    {Msg::HexDumpNotCorrect, "Hex-dump data not correct"},
    {Msg::IntelReadError, "File read error in Line : %1"},
    {Msg::IntelCountError, "Counter-Byte wrong in Line : %1"},
    {Msg::IntelAddressError, "Adress word wrong in Line : %1"},
    {Msg::IntelTypeError, "Unkown code number (only 00,01,02 and 03 allowed) in Line : %1"},
    {Msg::IntelDataError, "Error in data byte   -->  Line : %1"},
    {Msg::IntelSegmentError, "Error in segment record   -->  Line : %1"},
    {Msg::IntelLinearError, "Linear adress record wrong  -->  Line : %1"},
    {Msg::IntelChecksumConvertError, "Convert error in checksum  -->  Line : %1"},
    {Msg::IntelChecksumError, "Error in checksum  -->  Line : %1"},
    {Msg::IntelCryptError, "Scrambled file not valid (character below code 0) in Line : %1"},
    {Msg::MotorolaCountError, "Motorola count byte not correct"},
    {Msg::MotorolaAddressError, "Motorola-hex-file address word not correct"},
    {Msg::MotorolaAddressTooBig, "Motorola-hex-file address to big (max 512000) !!!"},
    {Msg::MotorolaDataError, "Motorola-hex-file data byte not correct"},
    {Msg::MotorolaChecksumError, "Motorola-hex-file check sum not correct"},
    {Msg::TekCountError, "Tektronics-hex-file count byte not correct"},
    {Msg::TekAddressError, "Tektronics-hex-file address word not correct"},
    {Msg::TekAddressSumError, "Tektronics-hex-file address check sum not correct"},
    {Msg::TekDataError, "Tektronics-hex-file data byte not correct"},
    {Msg::TekChecksumError, "Tektronics-hex-file check sum not correct"},
    {Msg::TekExtChecksumError, "Tektronics-hex-file Check sum not correct"},
    {Msg::ElfDamaged, "ELF file damaged or cut short%1"},
    {Msg::ElfCutShort, "ELF file damaged or cut short: %1 past the end of the file"},
    {Msg::ElfSectionOutside, "Section %1 (%2) lies outside the chip's memories"},
    {Msg::ElfSectionsOverlap, "Sections %1 and %2 overlap (%3)"},
    {Msg::ElfSectionTooManyFuses, "Section %1 holds more fuse bytes than low, high and extended"},
    {Msg::ElfSectionNotOneLockByte, "Section %1 is not a single lock byte"},
    {Msg::ElfSectionNotThreeSignatureBytes, "Section %1 does not hold three signature bytes"},
    {Msg::ElfNotElf, "Not an ELF file"},
    {Msg::Elf64Bit, "64-bit ELF file: an AVR program is a 32-bit ELF file"},
    {Msg::ElfNotLittle32, "ELF file, but not 32-bit little-endian as for the AVR"},
    {Msg::ElfProgramHeaders, "program headers"},
    {Msg::ElfSectionHeaders, "section headers"},
    {Msg::ElfSection, "section %1"},
    {Msg::ElfOtherMachine, "ELF file for another machine (%1), not for the AVR"},
    {Msg::ElfNotLinked, "ELF file is not a linked program"},
    {Msg::ElfUnreadable, "ELF file cannot be read or is too large"},
    {Msg::ElfFlash, "program memory"},
    {Msg::ElfFuses, "fuses"},
    {Msg::ElfLockBits, "lock bits"},
    {Msg::ElfSignature, "signature"},
    {Msg::CliInterrupted, "Cancelled with Ctrl-C"},
    {Msg::CliSignatureInNoProcessor,
     "The target's signature %1 belongs to no processor of the catalogue; name it with "
     "--processor"},
    {Msg::CliUnknown, "unknown"},
    {Msg::CliNothingWritten, " --> nothing written"},
    {Msg::CliFileSignatureDiffersGoingOn,
     "Warning: the target's signature %1 differs from the file's .signature %2; going on "
     "(--force)"},
    {Msg::CliFileSignatureDiffers,
     "The target's signature %1 differs from the file's .signature %2 --> nothing done (--force "
     "goes on all the same)"},
    {Msg::CliSignatureMismatchGoingOn,
     "Warning: the target's signature %1 belongs to %2, not to %3; going on (--force)"},
    {Msg::CliSignatureMismatch,
     "The target's signature %1 belongs to %2, not to %3 --> nothing done (--force goes on all the "
     "same)"},
    {Msg::CliImageLargerThanFlash,
     "The image (%1 bytes) is larger than the flash of %2 (%3 bytes)"},
    {Msg::CliElfNoEeprom, "The ELF file %1 has no .eeprom section"},
    {Msg::CliFusesFromElf, "Fuses from the ELF file: %1"},
    {Msg::CliFusesFromSignatureBlock, "Fuses from the file's signature block: %1"},
    {Msg::CliFusesFromOption, "Fuses from --fuses: %1"},
    {Msg::CliFusesFromProzFileAss, "Fuses from the processor-file table's entry for this file: %1"},
    {Msg::CliFusesNone,
     "No fuses written: neither the file, --fuses nor the processor-file table names any"},
    {Msg::CliNoFirmwareAfterRestart, "ZEMBO does not answer with its firmware after the restart"},
    {Msg::CliFirmwareReported, "ZEMBO reports firmware version %1"},
    {Msg::CliFirmwareDiffers, "The file carries firmware version %1, but ZEMBO reports %2"},
    {Msg::CliNoDeviceType,
     "The image has no signature block with a device type: no fixture would be addressed --> "
     "nothing sent"},
    {Msg::CliSentSameVersionToo,
     "Sent to fixtures of device type %1: version %2, taken also by fixtures that already run it "
     "(--same-version)"},
    {Msg::CliSent,
     "Sent to fixtures of device type %1: version %2; fixtures that already run version %2 skip it "
     "(--same-version programs them too)"},
    {Msg::DmxInputTitle, "DMX input (Art-Net/sACN)"},
    {Msg::DmxInputListening, "DMX input on %1; Ctrl-C switches the DMX output off and ends"},
    {Msg::DmxInputSource, "Source: %1 (%2, priority %3)"},
    {Msg::DmxInputNoSource, "Source: none"},
    {Msg::DmxInputRates, "%1 packets/s, %2 channels/s, line %3 %"},
    {Msg::DmxInputDropped, "%1 bad packets dropped"},
    {Msg::DmxInputEnded, "DMX output off, DMX input ended"},
    {Msg::DmxInputCannotListen, "DMX input cannot listen: %1"},
    {Msg::DmxInputUniverse, "Universe: Art-Net %1, sACN %2"},
};
// Failing here stops the build, as for the German table.
static_assert(complete(kEnglish), "one English row per message, in the order of Msg");

// Which messages a window's table holds, and what it shows for a German text
// it lacks in English: the text itself, or "Text missing".
struct Table {
    // Must equal the entry's position in kTables, since lookups index kTables by this value;
    // tablesInOrder() checks it.
    TextTable table;
    // First and last message of the group, both inclusive; translations() and fitName() walk every
    // index between them.
    Msg first;
    Msg last;
    // Read only by fitName(), for a German text that its group does not hold.
    bool textMissing;
};

// Seven entries in TextTable order. Main holds messages 0..22, NoDataLoadFile to
// AreYouSureMemoryErased; ProgAvr holds the fourteen from ProgResetPulsed to ProgNoProgrammer.
// Messages after FuseChanged, from QuickListSure on, are in no group, so fitName() and
// translations() never reach them.
constexpr std::array<Table, 7> kTables{{
    {TextTable::Main, Msg::NoDataLoadFile, Msg::AreYouSureMemoryErased, false},
    {TextTable::ProgAvr, Msg::ProgResetPulsed, Msg::ProgNoProgrammer, true},
    {TextTable::FlashSave, Msg::SlotTransferError, Msg::SlotChecking, false},
    {TextTable::ProgOverDmx, Msg::DmxWindowCaption, Msg::DmxCancelled, true},
    {TextTable::Update, Msg::UpdateConnecting, Msg::UpdateProgramFailed, false},
    {TextTable::ChipMemory, Msg::MemClassicOnly, Msg::MemClockExternal, false},
    {TextTable::FuseBits, Msg::FuseNotRead, Msg::FuseChanged, false},
}};

// The tables cover the window groups in order, without gaps or overlaps.
constexpr bool tablesInOrder() {
    // The index the next entry must start at; the first entry must start at Msg 0.
    std::size_t next = 0;
    for (std::size_t i = 0; i < kTables.size(); ++i) {
        // Each entry must sit at its own TextTable index, begin right after the previous one ends
        // and not end before it begins; where the last entry ends is not checked.
        if (static_cast<std::size_t>(kTables[i].table) != i ||
            static_cast<std::size_t>(kTables[i].first) != next ||
            kTables[i].last < kTables[i].first) {
            return false;
        }
        // Main ends at AreYouSureMemoryErased, index 22, so ProgAvr must start at index 23.
        next = static_cast<std::size_t>(kTables[i].last) + 1;
    }
    return true;
}
// A misordered or overlapping entry stops the build instead of giving a window another window's
// texts.
static_assert(tablesInOrder(), "the window tables follow each other in the order of Msg");

// A Msg value is its row's position in both tables, as complete() proves.
constexpr std::size_t index(Msg id) {
    return static_cast<std::size_t>(id);
}

// Replaces each %1..%9 in `pattern` with the value at positions 0..8. A placeholder with no value
// is dropped; a % not followed by a digit 1..9, such as the last one in "line %3 %", is copied as
// it stands. Example: "Fehler in Fuse %1 !!!" with {"High"} gives "Fehler in Fuse High !!!".
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    // Only a first guess: filled values can make the result longer.
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // The `i + 1 < pattern.size()` test keeps a % at the very end from reading past the
        // pattern; that % is copied. Only one digit is read, so "%10" would give value 0 followed
        // by "0", and "%0" stays as text.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            // '1' maps to 0, the first value.
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // "Seriennummer %1" with no values gives "Seriennummer ", the placeholder gone without
            // trace.
            if (n < values.size()) {
                out += *(values.begin() + n);
            }
            // Skips the digit too, whether or not a value was put in.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// `id` must be one of the Msg enumerators; there the row is id's own, as complete() proves.
std::string_view germanText(Msg id) {
    return kGerman[index(id)].text;
}

// For rows made by same() this is the German text.
std::string_view englishText(Msg id) {
    return kEnglish[index(id)].text;
}

// Any language other than English gets the German text.
std::string say(Language language, Msg id) {
    return std::string(language == Language::English ? englishText(id) : germanText(id));
}

// Same choice of table, then fill(): English with Msg::IntelReadError and {"12"} gives "File read
// error in Line : 12".
std::string say(Language language, Msg id, std::initializer_list<std::string_view> values) {
    return fill(language == Language::English ? englishText(id) : germanText(id), values);
}

// Only the English table ever has the flag set, through same().
bool germanInBothLanguages(Msg id) {
    return kEnglish[index(id)].germanInBoth;
}

// One pair per message of the window's group, German first, in Msg order: 23 pairs for Main, 14
// for ProgAvr. The texts come from string literals that exist for the whole run.
std::vector<Translation> translations(TextTable table) {
    // `table` must be one of the seven TextTable values; tablesInOrder() ties each value to its
    // own entry.
    const Table& t = kTables[static_cast<std::size_t>(table)];
    std::vector<Translation> out;
    // Inclusive bounds, so a group of one message still gives one pair.
    for (std::size_t i = index(t.first); i <= index(t.last); ++i) {
        out.push_back({kGerman[i].text, kEnglish[i].text});
    }
    return out;
}

// Turns a German text shown in a window into the window's language. For German it comes back as it
// stands; for English the group's German rows are searched and the first exact match gives its
// English row.
std::string fitName(Language language, TextTable table, std::string_view S) {
    if (language != Language::English) {
        return std::string(S);
    }
    // Searching only this group keeps a text that belongs to another window from being translated
    // here.
    const Table& t = kTables[static_cast<std::size_t>(table)];
    for (std::size_t i = index(t.first); i <= index(t.last); ++i) {
        // Exact, byte-for-byte match: a German text that differs by one space or by a spelled-out
        // umlaut is not found.
        if (kGerman[i].text == S) {
            return std::string(kEnglish[i].text);
        }
    }
    // In ProgAvr, "Bereit" (a Main message) gives "Text missing"; in Main the same unknown-text
    // case gives "Bereit" back unchanged.
    return t.textMissing ? say(Language::English, Msg::ProgTextMissing) : std::string(S);
}

}  // namespace zembo
