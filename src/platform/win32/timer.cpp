// The 1000 ms trace timer: a thread timer without a window.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {

namespace {
TimerCallback timerCallback = nullptr;
void CALLBACK TraceTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (timerCallback != nullptr) timerCallback();
}
}  // namespace

uintptr_t StartTimer(TimerCallback callback) {
  if (InjectedFailure(Service::kTimer)) return 0;
  timerCallback = callback;
  return SetTimer(nullptr, 0, 1000, TraceTimerProc);
}

bool StopTimer(uintptr_t id) {
  return KillTimer(nullptr, id) != 0;
}

}  // namespace mirva::platform
