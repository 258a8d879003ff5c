// The probe of caller memory on Windows: the system's own checks, which
// catch the fault in user space.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {

bool IsBadRead(const void* address, size_t length) {
  if (length == 0) return false;
  return IsBadReadPtr(address, length) != 0;
}

bool IsBadWrite(const void* address, size_t length) {
  if (length == 0) return false;
  return IsBadWritePtr(const_cast<void*>(address), length) != 0;
}

bool IsBadAny(const ProbeRange* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ProbeRange& range = ranges[i];
    const bool bad = range.access == Access::kWrite ? IsBadWrite(range.address, range.length)
                                                    : IsBadRead(range.address, range.length);
    if (bad) return true;
  }
  return false;
}

// The system's checks need no choosing.
void RecheckProbes() {}

}  // namespace mirva::platform
