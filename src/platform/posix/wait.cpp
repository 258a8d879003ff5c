// Sleeping and the gate's wake-up on the native port: a futex on the gate
// word, so a waiter sleeps at most its poll period and wakes at once when
// the word is released.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace mirva::platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void SleepMs(uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

void WaitWhile(const std::atomic<uint32_t>& word, uint32_t busyValue, uint32_t milliseconds) {
  timespec timeout{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, busyValue,
          &timeout, nullptr, 0);
}

void WakeWaiters(const std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX,
          nullptr, nullptr, 0);
}

}  // namespace mirva::platform
