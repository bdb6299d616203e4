#pragma once

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slots.h"
#include "core/settings.h"

namespace zembo {

// The program's working state, by part: what the settings file keeps, the
// job, the box as last identified and its key-slot list.
struct State {
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
};

}  // namespace zembo
