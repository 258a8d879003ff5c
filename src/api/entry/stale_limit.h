// How many no-op exit registrations may pile up before they are dropped
// together (so_entry.cpp).
//
// A drop (__cxa_finalize on our handle) walks the whole exit list: the
// application's entries and our no-ops, each of which the C library calls
// under its lock. Once dropped, the no-ops' places lie free above the
// application's newest entry, and every registration that follows walks
// the blocks still wholly free until they are filled again: the C library
// never gives those blocks back. A batch of n thus costs each call about
// dropNs / n for the drop and n / 32 blocks' walk; the sum is smallest at
// n = sqrt(32 * dropNs). The batch at most doubles from one drop to the
// next, so that one drop slowed by the scheduler cannot leave a large
// batch, and its free blocks, behind for good.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mirva::api {

inline constexpr uint32_t kMinStale = 64;
// 128 blocks of the C library's exit list, about 128 KiB.
inline constexpr uint32_t kMaxStale = 4096;
inline constexpr double kStalePerBlock = 32;

inline uint32_t NextStaleLimit(uint32_t previous, int64_t dropNs) {
  const double balanced = dropNs > 0 ? std::sqrt(kStalePerBlock * static_cast<double>(dropNs)) : 0;
  const double grown = std::min(balanced, 2.0 * previous);
  return static_cast<uint32_t>(
      std::clamp(grown, static_cast<double>(kMinStale), static_cast<double>(kMaxStale)));
}

}  // namespace mirva::api
