// The process identifier on the native port.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

// getpid() is a system call (the memory probes ask for it on every read);
// the cache is cleared in a forked child so that it never reads its parent.
std::atomic<pid_t> cachedPid{0};
void ForgetPid() {
  cachedPid.store(0);
}

}  // namespace

uint32_t ProcessId() {
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetPid);
  (void)registered;
  pid_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    cachedPid.store(pid, std::memory_order_relaxed);
  }
  return static_cast<uint32_t>(pid);
}

}  // namespace mirva::platform
