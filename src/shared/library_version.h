// The library's own version characters, as GetMirvaVersion writes them and
// the argument checks size its buffer.
#pragma once

namespace mirva {

inline constexpr char kLibraryVersion[4] = {'0', '3', '4', '5'};

}  // namespace mirva
