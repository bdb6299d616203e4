#pragma once

// The box's key slots: storing the current image in a slot, erasing every
// slot, reading the slot list and changing the slot count (which ends in
// the connection check, operations/connection_check.h). Each command opens
// and closes the link itself and reports only through the context's user.

#include <array>
#include <cstdint>
#include <string>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/settings.h"
#include "operations/context.h"

namespace zembo::ops {

inline constexpr int kSlotHeaderBytes = 40;
// The range of the progress window's bar.
inline constexpr int32_t kSendBarMax = 256;

// Empty when the job's image fits a slot of the box last identified;
// otherwise the message, in `language`.
std::string slotSizeError(const Job& job, const BoxIdentity& identity, Language language);

// The 40 bytes that precede the image in a slot, for the image in memory
// and the current job's fuses.
using SlotHeader = std::array<uint8_t, kSlotHeaderBytes>;
SlotHeader slotHeader(const Job& job);

// The whole command behind the menu item of slot slot (1..16): checks, opens
// the link, identifies the box, reloads the current file, stores it in the
// slot, and on success re-checks the connection, reloads the slot list and
// puts the file at the head of the quick list of `settings`. True when the box confirmed
// the stored slot.
bool storeInSlot(OpContext& ctx, Job& job, BoxIdentity& identity, KeySlotList& slots,
                 Settings& settings, int32_t slot);

// The progress window's transfer: shows the window, stores the image in
// slot slot, hides the window. The link must be open and the box
// identified. True when the box confirmed the stored slot.
bool storeInSlotWithLinkOpen(OpContext& ctx, const Job& job, const BoxIdentity& identity,
                             int32_t slot);

// The progress window's erase of all 16 sectors, whatever the slot count.
// The link must be open and the box identified. True when every sector was
// erased (no cancel, the box answered throughout).
bool eraseSlots(OpContext& ctx, const BoxIdentity& identity);

// ---- the slot list ----

using SlotList = std::array<KeySlot, kKeySlotCount>;

// The menu caption of slot N (1..16) for the record the box reported.
std::string slotCaption(int32_t N, const KeySlot& rec, Language language);

// Reads the list from the box. On success slots[i].name holds the
// caption of menu item i + 1 (every one of the 16, whatever the slot
// count) and `read`, when given, the names and versions as the box sent
// them, and the user port hears slotListRead(). On failure the captions on
// screen stay as they were; the slot list may hold part of a new list.
bool loadSlotList(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots,
                  SlotList* read = nullptr);

// The menu command around loadSlotList (menu item Mi_LoadFileList), with
// its error box.
bool readSlotList(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots);

// Which of the 16 slot items the menu shows: 1 to 4 always, 5 to 16 only
// for a box with 16 slots.
std::array<bool, kKeySlotCount> slotsShown(const BoxIdentity& identity);

// ---- erase, slot count and the connection check ----

// How a command that asks first ended.
enum class Outcome {
    Done,      // asked, confirmed and carried out
    Declined,  // the user answered No; nothing was sent
    Failed,    // the box was not found, or the work did not complete
};

// Erases every slot after "Sind Sie sicher ?" (menu item MI_DelProgFlash).
Outcome eraseAllSlots(OpContext& ctx, BoxIdentity& identity);

// Erases every slot and divides the store into C slots (4 or 16; any other
// count fails without asking), then checks the connection. Done when the
// box reports the new count afterwards. The menu items MI_PgFileAnz4 and
// MI_PgFileAnz16.
Outcome changeSlotCount(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots, int32_t C);
inline Outcome useFourSlots(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots) {
    return changeSlotCount(ctx, identity, slots, 4);
}
inline Outcome useSixteenSlots(OpContext& ctx, BoxIdentity& identity, KeySlotList& slots) {
    return changeSlotCount(ctx, identity, slots, 16);
}

}  // namespace zembo::ops
