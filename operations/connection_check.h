#pragma once

// The connection check: is a box on the line and ready to program?

#include "operations/context.h"

namespace zembo::ops {

// The connection check (menu item Verbindungprfen1): identifies the box, reloads the slot list,
// enters programming mode and says whether the box is ready. True when the box answered.
bool checkConnection(OpContext& ctx);

}  // namespace zembo::ops
