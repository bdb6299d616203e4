#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/language.h"
#include "core/settings.h"
#include "core/texts.h"

namespace zembo::ui {

// The marker file that shows the extended menu set when it exists in the
// current working directory.
inline constexpr const char* kExtendedMenuMarker = "kq.txt";

// The window's version label; the about box shows characters 7 to 11.
inline constexpr const char* kVersionCaption = "Vers.: 6.13";

// applyLanguage's captions of the window, control by control. The menus are
// built with the German ones; captions not listed are the same in both
// languages.
const std::vector<Caption>& mainWindowCaptions();
// The German caption of a control listed in mainWindowCaptions().
const std::string& germanCaption(const std::string& control);

// The menu items shown only with the extended menu set.
const std::vector<std::string>& extendedMenuItems();
// The menus a box firmware older than 25 disables.
const std::vector<std::string>& boxMenus();

// What the main window's information panel and menus show after a refresh.
struct InfoPanel {
    std::string FileName;
    std::string FileTyp;
    std::string ProzessorTyp;
    std::string ProzessorSize;
    std::string FuseSetting;
    std::string MemSize;
    std::string LSDataInfo;
    std::string LPortInfo;
    std::string LSProgTyp;
    // White on red instead of black on the default colour.
    bool progTypRed = false;
    bool boxMenusEnabled = true;
    bool portMenuEnabled = true;
    // The status line's new text when the image does not fit the processor;
    // empty leaves the status line as it is.
    std::string statusOverride;
    std::array<std::string, kQuickListSize> quickCaptions;
    std::array<bool, kQuickListSize> quickVisible{};
    // Key-slot items 5 to 16; items 1 to 4 are always shown.
    bool upperSlotsVisible = false;
    bool extendedMenus = false;
};

// A path of more than 30 characters as its first 10, "..." and its last 31.
std::string shortenFileName(const std::string& name);

// "Ext.: FF  / High: D9  / Low: EF" for the fused families, else "---".
std::string fuseSettingText(const Job& job);

// The port line: the USB link, or the port name, six blanks and the speed.
std::string portInfoText(const Settings& settings, bool usb);

// The box line and whether it shows red.
std::string progTypText(const BoxIdentity& box, bool* red = nullptr);

// The panel refresh. It takes over processor and fuses from the image's
// signature block when that names a processor (the loader did that).
InfoPanel jobInfoPanel(const Settings& settings, const Job& job, const BoxIdentity& box, bool usb,
                       bool extendedMarker);

// Quick-list entry N of `settings` becomes `job` and is loaded; the loader's
// text is returned but the window does not show it.
std::string takeQuickListEntry(Job& job, const Settings& settings, int32_t N);

// Every quick-list entry emptied to path "", type 2, processor 1, fuses 0.
void clearQuickList(Settings& settings);

}  // namespace zembo::ui
