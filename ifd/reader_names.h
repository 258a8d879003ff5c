// What reader.conf holds for a LAD served by the IFD handler, shared by the
// handler and mirvactl reader-conf.
#pragma once

#include <cstddef>

namespace mirva::ifd {

// DEVICENAME is this and the LAD's name: pcscd takes a name with a colon
// for what it is, where it would look for a file of any other name.
inline constexpr char kDeviceNamePrefix[] = "mirva:";
// FRIENDLYNAME is this and the LAD's name; pcscd appends its numbers.
inline constexpr char kFriendlyNamePrefix[] = "mirva ";

// The most readers pcscd 1.9.9 serves at once, of every driver together.
inline constexpr size_t kMaxReaders = 16;

}  // namespace mirva::ifd
