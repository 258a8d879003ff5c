// Waiting on the native target: there is no message loop to serve, the
// library's trace timer is a thread of its own there.
#include <chrono>
#include <thread>

#include "os.h"

namespace tool_os {

void WaitDispatching(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace tool_os
