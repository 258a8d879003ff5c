// The trace timer on the native port: a background thread that calls the
// callback every 1000 ms until it is stopped. Stopping wakes the thread and
// joins it, so nothing of the library runs after unload.
#include <pthread.h>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr uint32_t kTickMs = 1000;

struct TimerState {
  pthread_t thread;
  TimerCallback callback = nullptr;
  std::atomic<uint32_t> running{0};
};
TimerState timer;

void* TimerThread(void*) {
  while (timer.running.load() == 1) {
    // Sleep a full tick unless stopped; re-check the time to absorb early
    // wake-ups so that ticks stay 1000 ms apart.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long elapsed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
      if (timer.running.load() != 1 || elapsed >= static_cast<long>(kTickMs)) break;
      WaitWhile(timer.running, 1, kTickMs - static_cast<uint32_t>(elapsed));
    }
    if (timer.running.load() != 1) break;
    timer.callback();
  }
  return nullptr;
}

}  // namespace

uintptr_t StartTimer(TimerCallback callback) {
  if (InjectedFailure(Service::kTimer)) return 0;
  uint32_t idle = 0;
  if (!timer.running.compare_exchange_strong(idle, 1)) return 0;  // one timer at a time
  timer.callback = callback;
  if (pthread_create(&timer.thread, nullptr, TimerThread, nullptr) != 0) {
    timer.running.store(0);
    return 0;
  }
  return 1;
}

bool StopTimer(uintptr_t id) {
  if (id != 1 || timer.running.load() != 1) return false;
  timer.running.store(0);
  WakeWaiters(timer.running);
  pthread_join(timer.thread, nullptr);
  return true;
}

}  // namespace mirva::platform
