// Thread ids on the native target.
#include <unistd.h>

#include "os.h"

namespace tool_os {

unsigned long ThreadId() {
  return static_cast<unsigned long>(gettid());
}

}  // namespace tool_os
