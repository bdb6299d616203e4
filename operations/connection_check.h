#pragma once

// The connection check: is a box on the line and ready to program?

#include "core/box_identity.h"
#include "core/key_slot_list.h"
#include "operations/context.h"

namespace zembo::ops {

// The connection check (menu item Verbindungprfen1): identifies the box, reloads the slot list,
// enters programming mode and says whether the box is ready. True when the box answered.
bool checkConnection(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots);

}  // namespace zembo::ops
