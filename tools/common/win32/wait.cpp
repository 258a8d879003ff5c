// Waiting on Windows: a wait dispatches the thread's messages, which is
// how the library's trace timer ticks there.
#include <windows.h>

#include "os.h"

namespace tool_os {

void WaitDispatching(uint32_t milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
  }
}

}  // namespace tool_os
