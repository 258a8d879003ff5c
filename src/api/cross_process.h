// Exclusivities that hold across processes, when "ExclusiviteSysteme" asks
// for them: the steps DebutExclusivite, FinExclusivite, the initialisation
// and the unload add to their own. With the key absent or 0 none of them
// does anything, so every result and call stays what it is without them.
#pragma once

#include "api/exclusivity_list.h"
#include "core_types.h"
#include "shared/lock_layout.h"

namespace mirva::api {

// During the initialisation, after the configuration was read: the keys,
// and the lock file when they ask for it. 0, or code::kBadConfig when the
// key is neither 0 nor 1 or the lock file cannot be had or may not be used.
u16 OpenCrossProcessLocks();
// At unload: lets go of everything this process holds.
void CloseCrossProcessLocks();
bool CrossProcessOn();

// The readers of one DebutExclusivite, gathered while its items are checked.
struct CrossReaders {
  u16 count;
  xlock::Reader readers[kMaxListItems];
  // The first item's client and session LAD name: the holder a local
  // refusal names when the list has one item.
  char firstClient[xlock::kClientSize];
  char firstLad[xlock::kLadSize];
};
// Adds the reader an item names at level, under the cursors its search left
// (on its session and its LAD).
void NoteReader(CrossReaders* readers, u16 level);

// The other processes' verdict on the readers of exclusivity number, after
// this process's own rules passed and before any protocol library is told:
// 0, or code::kConflict with the other holder's names, or code::kExhausted.
u16 TakeAcrossProcesses(u16 number, const CrossReaders& readers, char* holderClient,
                        char* holderLad);
// Once its marks are set: names the holder for the others, as a local
// refusal would name it.
void PublishHolder(u16 number, const char* client, const char* lad);
void ReleaseAcrossProcesses(u16 number);

}  // namespace mirva::api
