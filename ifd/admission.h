// Whether the handler lets the library initialise inside pcscd, which runs
// as root: only when the configuration the library will read and every
// protocol library it will load can be changed by root (or pcscd's own
// user) alone, and no channel leads back into PC/SC through the bridge.
#pragma once

#include <string>

namespace mirva::ifd {

// Decided once, at the first call (the configuration is read once too);
// empty when admitted, else the reason, for the log.
const std::string& AdmissionRefusal();

}  // namespace mirva::ifd
