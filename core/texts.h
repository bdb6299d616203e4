#pragma once

// Every fixed message the program shows, by what it says. The commands emit
// a Msg; the German and the English table in texts.cpp give its words. A
// text is one enumerator here plus one row in each table; a row with a
// mistyped name does not compile and a missing or misplaced row fails the
// tables' static_assert.
//
// The enumerators are grouped by the window whose translation table holds
// them; a group's table is what that window's fitName knows.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace zembo {

enum class Msg : uint16_t {
    // ---- the main window TFMain ----
    NoDataLoadFile,
    NoConnectionCheckPort,
    EraseQuestion,
    ProcessorErased,
    LockBitsSet,
    ProgrammerNotFound,
    ProgrammerReady,
    ProcessorMemoryTooSmall,
    AreYouSure,
    Ready,
    NotReady,
    TransferDone,
    TransferFailed,
    WrongProgrammer,
    BootloaderNotStarted,
    HoldOnButton,
    OnlyZemboFile,
    ZemboNotStarted,
    ZemboRestarted,
    TooBig130,
    TooBig523,
    TooBig2000,
    AreYouSureMemoryErased,

    // ---- the programming window TProgAvr ----
    ProgResetPulsed,
    ProgStopped,
    ProgErasing,
    ProgRunning,
    ProgVerifying,
    ProgLockSet,
    ProgReleasingReset,
    ProgSuccess,
    ProgFailed,
    ProgVerifyFailed,
    ProgReloading,
    ProgReloaded,
    ProgNoTarget,
    ProgNoProgrammer,

    // ---- the key-slot window TFFlashSave ----
    SlotTransferError,
    SlotProgramming,
    SlotNoData,
    SlotZemboOnly,
    SlotSending,
    SlotErasing,
    SlotChecking,

    // ---- the DMX programming window TFProgOverDMX ----
    DmxWindowCaption,
    DmxFileName,
    DmxSameVersion,
    DmxStart,
    DmxCancel,
    DmxExit,
    DmxRunning,
    DmxNotReady,
    DmxErasing,
    DmxProgramming,
    DmxFinished,
    DmxStartMainCpu,
    DmxStartBootloader,
    DmxCancelled,

    // ---- the box firmware update window ----
    UpdateConnecting,
    UpdateConnected,
    UpdateErasing,
    UpdateErased,
    UpdateProgramming,
    UpdateProgrammed,
    UpdateNoContact,
    UpdateEraseFailed,
    UpdateProgramFailed,

    // ---- the fuse, lock-bit and EEPROM commands ----
    MemClassicOnly,
    MemNoTarget,
    MemNoAnswer,
    MemCancelled,
    MemEepromLocked,
    MemNotWritten,
    MemFusesWritten,
    MemFusesRead,
    MemEepromReading,
    MemEepromWriting,
    MemEepromChecking,
    MemEepromRead,
    MemEepromWritten,
    MemEepromEqual,
    MemQuestionHead,
    MemQuestionTail,
    MemRiskSpien,
    MemRiskRstdisbl,
    MemRiskDwen,
    MemRiskNoSpien,
    MemClockInternal,
    MemClockExternal,

    // ---- the fuse and lock-bit window TFuseBits ----
    FuseNotRead,
    FuseChanged,

    // ---- picked by language directly, in no window's table ----
    // (%1, %2, %3 stand for the values the caller fills in)
    QuickListSure,
    SlotListFailed,
    SlotErase,
    SlotIdle,
    SlotPageRestFailed,
    UpdateBlank,
    ProgTextMissing,
    VerifyRunning,
    ReadBackRunning,
    ReadBackDone,
    VerifyNotChecked,
    VerifyStart,
    VerifyEqual,
    VerifyDifferent,
    VerifyFirstDifference,
    MemClockChange,
    ReadBackLocked,
    ReadBackCancelled,
    PatchOldSignature,
    PatchFuseError,
    PatchTitleTooLong,
    PatchNoApplication,
    PatchNoSignature,
    UnknownProcessor,
    MemFuseMismatch,
    MemEepromMismatch,
    MemEepromTooLarge,
    ProcessorCode,
    SignatureInNoEntry,
    SignatureJobWithoutEntry,
    ElfJobTooManyFuses,
    TargetNoAnswer,
    TargetUnknownSignature,
    TargetCaption,
    TargetReadAtStart,
    ProductionCaption,
    ProductionNoJob,
    ProductionJobUnusable,
    ProductionSerialRule,
    ProductionNoSerial,
    ProductionSerial,
    ProductionSerialGivenBack,
    ProductionDatabase,
    ProductionUnit,
    ProductionUnitWithSerial,

    // ---- the file readers and writers, picked by language directly ----
    FileUnknownFormat,
    FileWriteError,
    FileNoDataInBuffer,
    FileStopAddressTooHigh,
    FileElfReadOnly,
    FileNoDataFound,
    FileNoDataFoundIn,
    FileBeyondImage,
    HexDumpNotCorrect,
    IntelReadError,
    IntelCountError,
    IntelAddressError,
    IntelTypeError,
    IntelDataError,
    IntelSegmentError,
    IntelLinearError,
    IntelChecksumConvertError,
    IntelChecksumError,
    IntelCryptError,
    MotorolaCountError,
    MotorolaAddressError,
    MotorolaAddressTooBig,
    MotorolaDataError,
    MotorolaChecksumError,
    TekCountError,
    TekAddressError,
    TekAddressSumError,
    TekDataError,
    TekChecksumError,
    TekExtChecksumError,
    ElfDamaged,
    ElfCutShort,
    ElfSectionOutside,
    ElfSectionsOverlap,
    ElfSectionTooManyFuses,
    ElfSectionNotOneLockByte,
    ElfSectionNotThreeSignatureBytes,
    ElfNotElf,
    Elf64Bit,
    ElfNotLittle32,
    ElfProgramHeaders,
    ElfSectionHeaders,
    ElfSection,
    ElfOtherMachine,
    ElfNotLinked,
    ElfUnreadable,
    ElfFlash,
    ElfFuses,
    ElfLockBits,
    ElfSignature,

    // ---- the command line's own ----
    CliInterrupted,
    CliSignatureInNoProcessor,
    CliUnknown,
    CliNothingWritten,
    CliFileSignatureDiffersGoingOn,
    CliFileSignatureDiffers,
    CliSignatureMismatchGoingOn,
    CliSignatureMismatch,
    CliImageLargerThanFlash,
    CliElfNoEeprom,
    CliFusesFromElf,
    CliFusesFromSignatureBlock,
    CliFusesFromOption,
    CliFusesFromProzFileAss,
    CliFusesNone,
    CliNoFirmwareAfterRestart,
    CliFirmwareReported,
    CliFirmwareDiffers,
    CliNoDeviceType,
    CliSentSameVersionToo,
    CliSent,

    // ---- DMX input from Art-Net and sACN (zembo-cli dmx bridge, its window) ----
    DmxInputTitle,
    DmxInputListening,
    DmxInputSource,
    DmxInputNoSource,
    DmxInputRates,
    DmxInputDropped,
    DmxInputEnded,
    DmxInputCannotListen,
    DmxInputUniverse,

    Count
};

inline constexpr std::size_t kMsgCount = static_cast<std::size_t>(Msg::Count);

// The words of a message; the English one equals the German one for a text
// the program shows in German in both languages.
std::string_view germanText(Msg id);
std::string_view englishText(Msg id);

// A message in the user's language: English for Language::English, German for
// any other code. The second form fills in %1, %2, ... in order.
std::string say(Language language, Msg id);
std::string say(Language language, Msg id, std::initializer_list<std::string_view> values);

// The German-only messages, so a check can tell them from an English row
// left as a copy of the German one.
bool germanInBothLanguages(Msg id);

// The windows that translate the German texts they show.
enum class TextTable : uint8_t {
    Main,
    ProgAvr,
    FlashSave,
    ProgOverDmx,
    Update,
    ChipMemory,
    FuseBits
};

// A German message and its English form.
struct Translation {
    std::string_view german;
    std::string_view english;
};

// A window's table, in the order of its messages.
std::vector<Translation> translations(TextTable table);

// A window's fitName for a German text that arrives as text: in German, and for
// any other code than 2, the text unchanged; in English its partner in the
// window's table when the text matches a German entry exactly. A text the
// table lacks comes back unchanged, except in the programming and the DMX
// programming window, which show "Text missing" instead.
std::string fitName(Language language, TextTable table, std::string_view S);

}  // namespace zembo
