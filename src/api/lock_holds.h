// The exclusivities this process holds across processes: one handle of the
// lock file per exclusivity, the ranges of its readers locked through it,
// and a holder record naming it. Every call answers at once; none waits for
// another process.
#pragma once

#include "core_types.h"
#include "platform/platform.h"
#include "shared/lock_layout.h"

namespace mirva::xlock {

// Opens (creating when missing) the lock file at path for the rights given;
// false when it cannot be had or may not be used. Opening again the file
// already open changes nothing.
bool Open(const char* path, const platform::LockFileRights& rights);
bool IsOpen();
// Lets go of every exclusivity held and closes the lock file.
void Close();

// Locks the readers of exclusivity number for this process. 0 when all are
// held; code::kConflict with the names of the other holder written (each
// only if not null) when a reader is held elsewhere; code::kExhausted when
// the lock file or the slots give out. A refusal holds nothing.
u16 Take(u16 number, const Reader* readers, u16 count, char* holderClient, char* holderLad);
// Names the holder of exclusivity number for the others (after its marks
// are set, so that it names whom a local refusal would).
void Publish(u16 number, const char* client, const char* lad);
// Lets go of what exclusivity number holds; nothing when it holds nothing.
void Release(u16 number);

}  // namespace mirva::xlock
