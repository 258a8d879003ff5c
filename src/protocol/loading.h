// Loading, identifying, binding and releasing the protocol libraries.
#pragma once

#include "core_types.h"
#include "platform/platform.h"
#include "protocol/inputs.h"

namespace mirva::protocol {

// 0, 0x8006 or 2.
u16 LoadProtocolLibraries(const Sources& sources, const ChannelSelection& selection);
// A module handle, or null when the file is missing, refused or fails to load.
platform::LibraryHandle LoadProtocolLibrary(const char* path);
// 0, 0x8006, 0x8014, 2, or the non-zero result of ProInit.
u16 BindProtocol(u16 protocol, const char* iniPath);
// ProTermin for ready protocols, then release; returns 0.
u16 UnloadProtocolLibraries();
// The 64-bit name retry: the rightmost "W32.dll" (W, d and l in either case)
// becomes "W64.dll" in place. False when nothing matched.
bool RewriteW32Name(char* name);

}  // namespace mirva::protocol
