// The process identifier.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {

uint32_t ProcessId() {
  return GetCurrentProcessId();
}

}  // namespace mirva::platform
