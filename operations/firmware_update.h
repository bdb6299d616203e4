#pragma once

// The box's own firmware, renewed through its bootloader: the bootloader's
// command set and data words (shared with the fixtures programmed over DMX),
// the update run of the progress window TFD2PrgUpdate, and the main window's
// command "kZemboFirmware  update".

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/language.h"
#include "core/memory_image.h"
#include "core/texts.h"
#include "operations/context.h"

namespace zembo::ops {

// Command bytes of the bootloader, the same in the box and in the fixtures.
namespace bl {
inline constexpr uint8_t kOnline = cmd::BOOTLOADER_ONLINE;
inline constexpr uint8_t kPageSize = 242;
inline constexpr uint8_t kClearPointer = 245;
inline constexpr uint8_t kStartApp = 246;
inline constexpr uint8_t kErase = 247;
inline constexpr uint8_t kProgram = 248;
inline constexpr uint8_t kVersion = 249;
// A data byte with bit 7 clear or set follows.
inline constexpr uint8_t kPrefixLow = 254;
inline constexpr uint8_t kPrefixHigh = 255;
inline constexpr int32_t kOnlineReply = BOOTLOADER_ANSWER;
inline constexpr int32_t kNak = 21;
}  // namespace bl

// One data word as it goes on the line: prefix and masked payload of X1,
// then of X2. Only the low byte of each argument counts.
std::array<uint8_t, 4> bootloaderWord(int32_t X1, int32_t X2);

// Results of an update run (status).
inline constexpr int32_t kPrgDone = 0;
inline constexpr int32_t kPrgNoContact = 1;
inline constexpr int32_t kPrgEraseFailed = 2;
inline constexpr int32_t kPrgProgramFailed = 3;

// ---- the progress window's texts ----

// Caption of the progress window; the same in both languages.
inline constexpr const char* kFd2prgupdateCaption = "Zembo  UpDate - Info";

// The info label's steps and the result messages are the Update* messages
// of core/texts.h. The window has no translation function of its own: they
// are picked by the language directly.

// The message box text for an update result 1..3; empty for anything else.
std::string updateStatusText(Language language, int32_t R);

// ---- the update run ----

// The progress window as the run drives it. Its info label L_Info and its
// bar PB_Prog are the `port`'s status line and main bar; the port's pump is
// the run's message processing. The hooks show or hide the window and the
// bar; leave them empty where there is nothing to show.
struct UpdateWindow {
    UserPort* port = nullptr;  // null: the command's own port
    std::function<void(bool visible)> setVisible;
    std::function<void(bool visible)> setBarVisible;
};

// The bootloader conversation of one update, over the command's link. The
// routines never open or close the link except where the box restarts
// (startFirmware) and run, which starts from a fresh one.
class FirmwareUpdate {
  public:
    // `image` is the firmware, read as the pages go out; it must outlive the
    // update.
    FirmwareUpdate(OpContext& ctx, const MemoryImage& image, const UpdateWindow& window = {});

    // Result of the last run.
    int32_t status = 0;
    // Image address of the next byte for the bootloader.
    int32_t currentAddress = 0;

    // The whole run with the window shown: sets status and shows the
    // result's message box when it failed.
    void run();
    // Contact, erase and programming of the image's pages; the result code.
    int32_t programFirmware();

    bool bootloaderAnswers();
    // Words per page; 0 when the bootloader does not answer.
    int32_t askPageSize();
    void clearWritePointer();
    bool eraseFirmware();
    bool writeFirmware();
    // Reopens the link and starts the application; false only when the
    // bootloader refuses.
    bool startFirmware();
    void sendWord(int32_t X1, int32_t X2);
    // PS + 1 words from currentAddress upward.
    void sendPage(int32_t pageBytes);

  private:
    UserPort& win() const;
    void info(Msg id);
    void showBar(bool visible);

    OpContext& ctx_;
    const MemoryImage& image_;
    UpdateWindow window_;
};

// ---- the main window's command ----

// What the command did, for callers that report it (zembo-cli's exit code).
struct UpdateResult {
    enum class Step {
        BootloaderNotStarted,  // no answer from the bootloader after the restart
        FileCancelled,         // the user chose no file
        FileRefused,           // not a ZEMBO2_V / ZEMBO3_V file
        FileNotLoaded,         // the loader's message was shown
        Programmed,            // the run took place; see status
    };
    Step step = Step::BootloaderNotStarted;
    int32_t status = kPrgDone;
    // The box took the start command (false only when it refused).
    bool restarted = false;

    bool ok() const { return step == Step::Programmed && status == kPrgDone && restarted; }
};

// The file the user picked in the open dialog, or nothing when cancelled.
// Called once the bootloader is known to run.
using ChooseFile = std::function<std::optional<std::string>()>;

// True when the file's name (without its folder) begins with "ZEMBO2_V" or
// "ZEMBO3_V", letters in any case.
bool isBoxFirmwareFile(const std::string& path);

// "kZemboFirmware  update" (menu item MI_Zembo2Update): restarts the box into its bootloader, asks
// for the firmware file, programs it through the progress window and starts the box again. The
// firmware file never becomes the current job: the job and the image are cleared when a file was
// chosen. Texts of the main window go through its translation; the status line and boxes are
// ctx.ui's.
UpdateResult updateBoxFirmware(OpContext& ctx, Job& job, BoxIdentity& identity,
                               const ChooseFile& chooseFile, const UpdateWindow& window = {});

}  // namespace zembo::ops
