#pragma once

// The main window's other target commands: compare the target with the
// memory image (window TVerifyAvr), read it back into the image (window
// TFReadAvr), erase it and set its lock bits. The words come from
// programming_texts.h; each routine installs the user's pump in the link's
// waits for its duration.

#include <cstdint>
#include <functional>

#include "core/box_identity.h"
#include "core/job.h"
#include "operations/context.h"
#include "operations/flash_pass.h"

namespace zembo::ops {

// The compare command (the main window's menu item Prfen1): clears the status line, refuses an
// image without data, a processor the catalogue does not know (before the link opens) and a box
// that does not answer (error boxes), else calls `showWindow` with the link open; closes the link.
// False when the window was not shown.
bool compareFrame(OpContext& ctx, const Job& job, BoxIdentity& identity,
                  const std::function<void()>& showWindow);

// The read-back command (menu item Einlesen1): as the compare, without the data check (the
// read-back replaces the image).
bool readBackFrame(OpContext& ctx, const Job& job, BoxIdentity& identity,
                   const std::function<void()>& showWindow);

// The compare window TVerifyAvr as it shows: bar range 0..100 at 0, the
// "not checked" text.
void prepareCompare(OpContext& ctx);
// The compare (TVerifyAvr's button StartVerify), always to the end; true
// when target and image agree. The result text is on red when they do not;
// `first`, when given, learns the first difference (the window does not
// show it).
bool verifyTarget(OpContext& ctx, const Job& job, BoxIdentity& identity,
                  CompareDifference* first = nullptr);

// The read-back window TFReadAvr as it shows: bar range 0..100; the window
// keeps its last text and bar position until the next read-back.
void prepareReadBack(OpContext& ctx);
// The read-back (TFReadAvr's button StartVerify): reads the target's whole program memory and puts
// it in place of the image. False, with the image left as it was and the reason in red, when the
// target does not enter programming mode, when its lock bits keep it from being read (codes from 20
// on read the lock byte first; a classic AT90S that answers every byte 0x00 counts as locked), or
// when the box stopped answering: after a few missing replies in a row the read-back ends with the
// "no connection" text instead of waiting out every remaining address. A cancel request (the
// command line's Ctrl-C; the window has no cancel button) ends it the same way.
bool readBack(OpContext& ctx, Job& job, BoxIdentity& identity);

// The erase command (menu item Prozessorlschen1): asks first; true when the target was erased.
bool eraseTarget(OpContext& ctx, BoxIdentity& identity);
// The lock command (menu item LockBitssetzten1, no question); true when the lock bits were sent.
bool setLockBits(OpContext& ctx, int32_t processor, BoxIdentity& identity);

// Compare and read-back as one command each, for the command line: the
// main-window frame with the window's run in place of the window.
enum class TargetRun {
    NotRun,  // refused before the run (error box shown)
    Ok,
    Failed,
};
// `first` as for verifyTarget.
TargetRun compareCommand(OpContext& ctx, const Job& job, BoxIdentity& identity,
                         CompareDifference* first = nullptr);
TargetRun readBackCommand(OpContext& ctx, Job& job, BoxIdentity& identity);

}  // namespace zembo::ops
