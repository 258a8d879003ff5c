// Reading the holder records of a lock file: who holds a range a process
// was refused, and every holder for the tools.
#pragma once

#include "platform/platform.h"
#include "shared/lock_layout.h"

namespace mirva::xlock {

// One live record: its slot, its header and its ranges.
struct HolderRecord {
  uint32_t slot;
  RecordHeader header;
  Range ranges[kMaxRanges];
};

// Calls visit for each record whose slot is held, in slot order, until it
// returns false. The record passed is only valid during the call.
template <typename Visit>
void ForEachLiveRecord(platform::FileHandle file, HolderRecord* work, Visit visit);

// Reads record slot into work; false when the slot holds no record, which
// also ends the records in use (slots are taken lowest first).
bool ReadRecord(platform::FileHandle file, uint32_t slot, HolderRecord* work);
bool SlotHeld(platform::FileHandle file, uint32_t slot);

// The names of the first live, complete holder of a range overlapping
// wanted; empty names when none is known (a holder still writing its
// record). work is scratch space.
void FindHolder(platform::FileHandle file, const Range& wanted, HolderRecord* work, char* client,
                char* lad);

template <typename Visit>
void ForEachLiveRecord(platform::FileHandle file, HolderRecord* work, Visit visit) {
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (!ReadRecord(file, slot, work)) return;
    if (SlotHeld(file, slot) && !visit(*work)) return;
  }
}

}  // namespace mirva::xlock
