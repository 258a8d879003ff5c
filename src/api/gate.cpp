// The call gate: one word taken with an atomic test-and-set. Waiters sleep on
// the word and are woken when it is released, with the poll period as the
// longest sleep, so a contended call resumes as soon as the gate is free.
#include "api/gate.h"

#include <thread>

#include "api/lifecycle.h"
#include "platform/platform.h"

namespace mirva::api {

GateState gate;

namespace {
// The benchmarks build a second library whose waiters only sleep out the
// poll period, to show what the wake-up on release buys.
#ifdef MIRVA_POLLING_GATE
constexpr bool kWakeOnRelease = false;
#else
constexpr bool kWakeOnRelease = true;
#endif
// A thread that released the gate to sleeping waiters and comes straight
// back would take it again before any of them has even woken up (a wake-up
// costs microseconds, re-entering far less), and could keep them out for
// as long as it keeps calling. It gives way instead: while the gate is free
// and someone still sleeps on it, it yields, a bounded number of times. No
// queue, no order among the waiters: whoever is first takes it. When the
// waiters have been served already (the thread comes back from a long
// protocol call, say), it does not wait at all.
constexpr int kGiveWayYields = 1000;
thread_local bool releasedToWaiters = false;

void GiveWayAfterRelease() {
  if (!releasedToWaiters) return;
  releasedToWaiters = false;
  for (int i = 0; i < kGiveWayYields && gate.apiGate.load() == 0 && gate.waiters.load() != 0; ++i) {
    std::this_thread::yield();
  }
}

}  // namespace

void WaitApiIdle() {
  if (gate.apiGate.load() == 0) return;
  gate.waiters.fetch_add(1);
  while (gate.apiGate.load() == 1) {
    if constexpr (kWakeOnRelease) {
      platform::WaitWhile(gate.apiGate, 1, kGatePollMs);
    } else {
      platform::SleepMs(kGatePollMs);
    }
  }
  gate.waiters.fetch_sub(1);
}

void AcquireGate() {
  GiveWayAfterRelease();
  for (;;) {
    WaitApiIdle();
    u32 idle = 0;
    if (gate.apiGate.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return;
  }
}

void EnterApi() {
  GiveWayAfterRelease();
  for (;;) {
    WaitApiIdle();
    if (gate.initRunning.load() != 0 || (gate.initPending.load() != 0 && InitStatus() == 0)) {
      // Runs Initialise when it is due, or waits until the thread running it
      // has finished; the outcome is then in InitStatus. The gate is taken
      // even after a failure, so that the export's LeaveApi releases a gate
      // it holds and never one that another thread took meanwhile.
      RunInitialiseIfDue();
    }
    u32 idle = 0;
    if (gate.apiGate.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return;
  }
}

void LeaveApi() {
  gate.apiGate.store(0, std::memory_order_seq_cst);
  if (kWakeOnRelease && gate.waiters.load(std::memory_order_seq_cst) != 0) {
    platform::WakeWaiters(gate.apiGate);
    releasedToWaiters = true;
  }
}

void ResetGate() {
  gate.apiGate.store(0);
  gate.waiters.store(0);
  gate.initPending.store(1);
  gate.initStatus.store(0);
  gate.initRunning.store(0);
}

}  // namespace mirva::api
