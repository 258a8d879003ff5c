// Load, initialisation and unload of the library.
#pragma once

#include "core_types.h"

namespace mirva::api {

// Process attach: puts every table in its load state, then fixes the
// configuration directory, the ini path and the protocol directory. False
// only when the Windows directory cannot be obtained.
bool OnProcessAttach();
// Process detach (or an explicit unload): runs Unload.
void OnProcessDetach();

// The initialisation sequence; stores and returns InitStatus.
u16 Initialise();
// Called by Initialise once the protocol libraries are loaded (the native
// shared object uses it to order its teardown at process exit).
void SetLibrariesLoadedHook(void (*hook)());
// True on the thread running Initialise, while it runs: a protocol library
// calling back from inside ProIdentify or ProInit. The exports refuse such
// calls with 0x8012 and change nothing: the library is half built, and the
// caller cannot wait for the initialisation it is part of.
bool InsideInitialise();
// Runs Initialise when it is due (InitPending set and InitStatus 0), after
// any run in another thread has finished. Returns InitStatus, or 0x8012
// from inside the initialisation.
u16 RunInitialiseIfDue();
// Teardown in its fixed order: 0 when every step succeeded.
u16 Unload();

}  // namespace mirva::api
