#pragma once

// applyLanguage's captions of the command windows, control by control
// (objectNames); the entry named after the window is its own caption. The
// main window's are in main_window_model.h, the fuse window's and the help
// windows' beside them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/language.h"
#include "core/texts.h"

namespace zembo::ui {

// TProgAvr.
const std::vector<Caption>& progAvrCaptions();
// TVerifyAvr: German in both languages, but for the start button, which
// follows the language when shown.
const std::vector<Caption>& verifyAvrCaptions();
// TFReadAvr, in the program's language when shown.
const std::vector<Caption>& readAvrCaptions();
// The Yes and No buttons of the question boxes ("Yes", "No").
const std::vector<Caption>& questionButtonCaptions();
// TFFlashSave: its caption, its title label LDiP and its button.
const std::vector<Caption>& flashSaveCaptions();
// TFProgOverDMX; the labels whose text is the same in both languages are
// listed too.
const std::vector<Caption>& progOverDmxCaptions();
// TFProduction (FProduction), the production station: its caption, labels, buttons and
// the record table's columns (ColTime ... ColMessage).
const std::vector<Caption>& productionCaptions();
// The special-functions menu item that opens it.
const Caption& productionMenuCaption();
// TF_DmxInput, the DMX input from Art-Net and sACN: its caption, labels and
// buttons; and the special-functions menu item that opens it.
const std::vector<Caption>& dmxInputCaptions();
const Caption& dmxInputMenuCaption();
// What the station's lane says it does now, in the window's language: the
// lane speaks English; a text not listed stays as it is.
std::string productionLaneText(Language language, const std::string& laneText);

}  // namespace zembo::ui
