// Sleeping, and the gate's waits and wake-ups.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {

void SleepMs(uint32_t milliseconds) {
  Sleep(milliseconds);
}

// The gate's wake-up: an SRW lock and a condition variable, both statically
// initialised, so nothing needs tearing down at unload.
namespace {
SRWLOCK wakeLock = SRWLOCK_INIT;
CONDITION_VARIABLE wakeCondition = CONDITION_VARIABLE_INIT;
}  // namespace

void WaitWhile(const std::atomic<uint32_t>& word, uint32_t busyValue, uint32_t milliseconds) {
  AcquireSRWLockExclusive(&wakeLock);
  if (word.load() == busyValue) {
    SleepConditionVariableSRW(&wakeCondition, &wakeLock, milliseconds, 0);
  }
  ReleaseSRWLockExclusive(&wakeLock);
}

void WakeWaiters(const std::atomic<uint32_t>&) {
  // Taking the lock orders this wake after any waiter's test of the word.
  AcquireSRWLockExclusive(&wakeLock);
  ReleaseSRWLockExclusive(&wakeLock);
  WakeAllConditionVariable(&wakeCondition);
}

}  // namespace mirva::platform
