#pragma once

// The bootloader signature patcher without its window: the CPU-ID list, the
// rules that decide what each control shows and allows, and patching the
// block into the image and saving it as Intel HEX. The window TFAddBootDat
// and `zembo-cli patch` both drive this model, so the same fields give the
// same image.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/job.h"
#include "core/language.h"
#include "formats/rw_files.h"

namespace zembo {

// One entry of the CPU-ID list cpuIdIndex.
struct CpuChoice {
    const char* text;
    int32_t id;
};

// The entries in list order; entry 0 is "CPU auswaehlen" with CPU-ID 0, the
// others are the processors the catalogue offers to the patcher.
std::span<const CpuChoice> cpuChoices();

// AVR processors: fuses and the catalogue's page size apply.
bool isAvrCpuId(int32_t id);
// Generic CPUs: page length and times are set by hand.
bool isGenericCpuId(int32_t id);

// A fuse field's value: decimal, or hexadecimal after a leading "$".
// Blanks around the number are allowed. A value outside 0..255 is no fuse
// byte and gives nothing, like text that is no number.
std::optional<int32_t> parseFuseText(const std::string& text);

// The title as the image stores it, one byte per character: UTF-8 text
// becomes Latin-1, and a character beyond Latin-1 (or a broken sequence)
// becomes "?".
std::string latin1FromUtf8(const std::string& text);

// What each control of the patcher window shows and whether it can be used.
// The window only mirrors this; the command line reads and sets it the
// same way a user would through the controls.
struct PatcherView {
    std::string appFile;
    std::string appLength;
    bool RB_DynBl = true;          // RB_StatBl is checked when this is false
    int32_t baudCode = 0;          // the checked one of RB_BR1..RB_BR5, 0..4
    bool highBaudsEnabled = true;  // RB_BR2..RB_BR5
    int32_t SE_GerTyp = 1;
    int32_t SE_VersMaj = 1;
    int32_t SE_VersMin = 0;
    bool SE_VersMinEnabled = true;
    int cpuIdIndex = 0;  // the selected entry
    std::string fuseLowText;
    std::string fuseHighText;
    std::string fuseExtendedText;
    bool fusesEnabled = true;
    int32_t SE_PLen = 0;
    bool SE_PLenEnabled = true;
    std::string pageLength;
    int32_t SE_PagePrgTi = 0;
    int32_t SE_EraseTi = 0;
    bool timesEnabled = true;
    std::string fuseLowText1;
};

// How a message is shown: an error box with one OK button, or a plain box.
enum class PatcherMessageKind {
    None,
    Error,
    Plain,
};

struct PatcherMessage {
    PatcherMessageKind kind = PatcherMessageKind::None;
    std::string text;

    explicit operator bool() const { return kind != PatcherMessageKind::None; }
};

// The patcher works on the job's memory image and its block variables, as
// the window does: loading replaces the image, patching edits it. It speaks
// `language` as it is when a message is made (the window's may change).
class SignaturePatcher {
  public:
    SignaturePatcher(Job& job, const Language& language);

    // Window state.
    std::string appName;
    bool bootloaderName = true;
    std::vector<int32_t> cpuIds;  // the CPU-ID of each cpuIdIndex entry

    PatcherView view;

    void FormCreate();
    // The window is shown: forgets the application and clears the image.
    void startOver();

    // BtnAppLadenClick after the user chose `name` (an empty name is a
    // cancelled dialog). Loads with the given file type; `notice` gets the
    // loader's "no data" box.
    PatcherMessage loadApplication(const std::string& name, int32_t fileType,
                                   const NoDataNotice& notice = {});

    // The user checks RB_DynBl (true) or RB_StatBl (false).
    void modeChanged(bool dynamic);
    // CB_CPU_IDChange: the user selected list entry `index`.
    void CB_CPU_IDChange(int index);
    // SE_PLenChange: the user set SE_PLen to `value`.
    void SE_PLenChange(int32_t value);

    // The button BtnPatchAndSave: writes the controls' values into the block and
    // saves the image over the loaded file as Intel HEX. Success gives no
    // message.
    PatcherMessage patchAndSave();

    void showAppLength();
    void showBootloaderName();
    void showFuseLength();
    void showJobInfo();

    // The list entry for a CPU-ID (searching entries 1..31), 0 when none.
    static int entryForCpuId(int32_t id);

  private:
    MemoryImage& image() { return job_.image; }

    // The steps of a patch.
    PatcherMessage readFuses(std::array<int32_t, 3>& fuses) const;
    int32_t patchedBlockAddress();
    PatcherMessage fitTitle(int32_t A, std::string& title, int& zeros);
    void writeBlock(int32_t A, const std::string& title, int zeros, int32_t cpu,
                    const std::array<int32_t, 3>& fuses);

    Job& job_;
    const Language& language_;
};

}  // namespace zembo
