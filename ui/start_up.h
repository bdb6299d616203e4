#pragma once

// How the window program comes up: the application's names and fonts, then
// the main window on the screen before anything talks to the box.

namespace zembo::ui {

class TFMain;

// Names the application and maps the window font onto what the machine
// has. Call once, right after the application object exists. Window
// captions stay exactly as the windows set them: nothing is appended.
void setUpApplication();

// Shows the main window centred on the screen and runs its first
// activation (which may wait seconds for a box that does not answer) only
// once the window has painted, so the user sees the window at once.
//
// With ZEMBO_REPORT_FIRST_PAINT set in the environment, the moment the
// first paint has gone out is written to standard error as
// "first-paint <CLOCK_MONOTONIC microseconds>" (for the start-up benchmark).
void showThenActivate(TFMain& window);

}  // namespace zembo::ui
