// The process identifier on the native port.
#include <unistd.h>

#include "platform/platform.h"

namespace mirva::platform {

uint32_t ProcessId() {
  return static_cast<uint32_t>(getpid());
}

}  // namespace mirva::platform
