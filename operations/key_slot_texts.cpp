#include "operations/key_slot_texts.h"

namespace zembo::ops {

std::string firmwareTooOldText(int32_t PGVERS) {
    return " Update Zembo. on Vers.>=25 / Akt.Vers.: " + std::to_string(PGVERS) + " ";
}

}  // namespace zembo::ops
