// Thread ids on Windows.
#include <windows.h>

#include "os.h"

namespace tool_os {

unsigned long ThreadId() {
  return GetCurrentThreadId();
}

}  // namespace tool_os
