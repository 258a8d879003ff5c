// Loading, identifying, binding and releasing the protocol libraries.
#pragma once

#include "core_types.h"
#include "platform/platform.h"
#include "protocol/inputs.h"
#include "protocol/teardown_calls.h"

namespace mirva::protocol {

// 0, 0x8006 or 2.
u16 LoadProtocolLibraries(const Sources& sources, const ChannelSelection& selection);
// A module handle, or null when the file is missing, refused or fails to load.
platform::LibraryHandle LoadProtocolLibrary(const char* path);
// 0, 0x8006, 0x8014, 2, or the non-zero result of ProInit.
u16 BindProtocol(u16 protocol, const char* iniPath);
// ProTermin for ready protocols, then release, apart from the libraries left
// alone (a call of theirs still out); 0 unless a ProTermin threw or was
// given up, or a library was left.
u16 UnloadProtocolLibraries(TeardownCalls& calls);
// The 64-bit name retry: the rightmost "W32.dll" (W, d and l in either case)
// becomes "W64.dll" in place. False when nothing matched.
bool RewriteW32Name(char* name);

}  // namespace mirva::protocol
