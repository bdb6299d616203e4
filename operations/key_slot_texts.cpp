/*
 * Builds the status text for a box firmware older than the key-slot commands require, naming both
 * versions.
 */
#include "operations/key_slot_texts.h"

#include "core/box_identity.h"

namespace zembo::ops {

std::string firmwareTooOldText(int32_t firmwareVersion) {
    return " Update Zembo. on Vers.>=" + std::to_string(BoxIdentity::kFirstSlotFirmware) +
           " / Akt.Vers.: " + std::to_string(firmwareVersion) + " ";
}

}  // namespace zembo::ops
