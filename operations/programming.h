#pragma once

// The programming run: the memory image into the target's program memory,
// with erase before, verify after, lock bits and reset release, as the
// programming window TProgAvr offers it; and its reset pulse and stop.
//
// Every routine here takes the link, the settings and the user from the
// context and the job and the box's identity as its own parameters, installs the user's pump in the
// link's waits for its duration, and reports through the user only (status texts through the
// window's fitName, in the user's language).

#include <cstdint>
#include <functional>
#include <string>

#include "core/box_identity.h"
#include "core/job.h"
#include "operations/context.h"
#include "operations/target_commands.h"

namespace zembo::ops {

// The window's check boxes, as it starts.
struct ProgramOptions {
    bool reloadFile = true;    // CBReloadFile
    bool erase = true;         // ChErase
    bool verify = false;       // ChVerify
    bool setLock = true;       // ChSetLock
    bool releaseReset = true;  // ChReset
    // The settings' fuses (the job's fuseLow, fuseHigh, fuseExtended) after the program
    // memory, as the window always writes them. The command line clears it
    // when neither the file, --fuses nor the processor-file table's entry
    // for the file gave them: they would be another file's.
    bool settingsFuses = true;
};

// What programmingWindowData puts in the window's labels.
struct AvrData {
    std::string fileName;
    std::string processorName;
    std::string processorSize;
    std::string dataSize;
    std::string dataInfo;
};
AvrData avrData(const Job& job);

// Whether the catalogue knows the job's processor. A code it does not know has no
// memory size: a run would erase the target, write nothing and report
// success, a compare or read-back would look at no byte at all. Shows the
// error box naming the code when unknown; sends nothing.
bool processorKnown(OpContext& ctx, int32_t processor);

// The main window's command (menu item Programmieren2): clears the status line, refuses an image
// without data, a processor the catalogue does not know (before the link
// opens) and a box that does not answer (error boxes, in the main
// window's words), else lets the target run and calls `showWindow` (the
// modal window, or the command line's run) with the link open. Afterwards it
// stores the processor-file association and closes the link. False when the
// window was not shown.
bool programmingFrame(OpContext& ctx, const Job& job, BoxIdentity& identity,
                      const std::function<void()>& showWindow);

// The window as it shows: the label values, an empty info line on the normal
// background, the bar at 0.
AvrData programmingWindowData(OpContext& ctx, const Job& job);

enum class ProgramResult {
    NoProgrammer,      // error box, nothing sent to the target
    NoTarget,          // error box, the target did not enter programming mode
    ReloadError,       // the loader's text on red, nothing erased
    UnknownProcessor,  // the job's processor code is not in the catalogue, nothing erased
    Failed,            // red error text: programming, verify or cancel
    Success,           // history line appended
};

// The run (the window's button BtnProgAvr). The busy cursor brackets it; the
// window keeps its other buttons from starting commands in between.
// `firstDifference`, when given, learns where the verify step first found
// the target and the image apart (the window does not show it).
// The run reloads `job` from its file, and puts it at the head of the
// quick list of `settings`.
ProgramResult programTarget(OpContext& ctx, Job& job, BoxIdentity& identity, Settings& settings,
                            const ProgramOptions& options = {},
                            CompareDifference* firstDifference = nullptr);

// The programming passes, chosen by the job's processor; the link must be open. Each
// ends with the progress at the end address and the cancel button hidden.
// `settingsFuses` as in ProgramOptions.
bool programMega(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses = true);
bool programTiny(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses = true);
bool programClassic(OpContext& ctx, const Job& job, BoxIdentity& identity);
// The pass the job's processor chooses.
bool programImage(OpContext& ctx, const Job& job, BoxIdentity& identity, bool settingsFuses = true);

// Reset pulse (button BtnRes) and stop (button BtnResetOn); nothing is shown
// when the target does not answer. True when the target answered.
bool pulseReset(OpContext& ctx, BoxIdentity& identity);
bool holdInReset(OpContext& ctx, BoxIdentity& identity);

// The whole programming command for the command line: the main window's
// frame with the window's labels and one run in place of the window. `shown` is false
// when the frame refused before the run (its error box shown).
struct ProgramCommandResult {
    bool shown = false;
    ProgramResult result = ProgramResult::Failed;
};
ProgramCommandResult programCommand(OpContext& ctx, Job& job, BoxIdentity& identity,
                                    Settings& settings, const ProgramOptions& options = {});

}  // namespace zembo::ops
