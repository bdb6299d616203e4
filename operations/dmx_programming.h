#pragma once

// Programming lighting fixtures through the box's DMX tunnel: the main
// window's command "Prog. ueber DMX", the window TFProgOverDMX's labels and
// its programming run (its messages are the Dmx* ones of core/texts.h). The fixtures' bootloaders
// take the bootloader commands and data words of the firmware update, sent blind; the fill level of
// the box's tunnel buffer paces the data.

#include <cstdint>
#include <functional>
#include <string>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/texts.h"
#include "operations/context.h"

namespace zembo::ops {

// ---- the window's labels ----

// What the window puts into its labels as it shows.
struct ProgOverDmxLabels {
    std::string fileName;
    std::string versionText;
    std::string progressText;
};
ProgOverDmxLabels progOverDmxLabels(const Job& job);

// the job's file name as fileName shows it: whole up to 40 characters, otherwise its
// first 10, the gap mark ("../.." here) and its last 36.
std::string shortFileName(const std::string& name);

// ---- the run ----

// How a run ended, for callers that report it (zembo-cli's exit code).
enum class DmxRunResult {
    Finished,   // every page sent and the fixtures' application started
    Cancelled,  // stopped by the user after a page
    NotReady,   // the box did not answer at the start
    NotLoaded,  // the current file did not load again
    BoxSilent,  // the box stopped answering or its tunnel stopped draining
};

// One programming run of the window (its button BtnProgOvDmx). `CB_VProg` is the
// check box "program the same version too". The UserPort shows the run:
// status = LInfo, Bar::Main = ProgBar, Bar::Buffer = PB_ProgBuffer,
// cancelAvailable = the cancel button enabled and the start button
// disabled, its cancel flag is PROGESCFLG, and jobChanged says the reload
// changed what progOverDmxLabels gives. Opens the link itself and closes it
// at the end on every path.
// The run reloads `job` from its file and puts it at the head of the quick
// list of `settings`.
DmxRunResult programOverDmx(OpContext& ctx, Job& job, BoxIdentity& identity, Settings& settings,
                            bool CB_VProg);

// The modal window between the main window's checks and its closing steps;
// it runs programOverDmx as often as the user starts it. The window
// program sets the window's language before showing it and the main
// window's again after it has closed.
using ShowProgOverDmx = std::function<void()>;

// The main window's command (menu item ProgOverDMX): refuses an image of fewer than 10 bytes and a
// box that does not answer; otherwise shows the window and afterwards
// records the job in the processor-file table. True when the window was
// shown.
bool dmxProgrammingFrame(OpContext& ctx, Job& job, BoxIdentity& identity,
                         const ShowProgOverDmx& showWindow);

}  // namespace zembo::ops
