// The call gate: one word taken with an atomic test-and-set. Waiters sleep on
// the word and are woken when it is released, with the poll period as the
// longest sleep, so a contended call resumes as soon as the gate is free.
#include "api/gate.h"

#include "api/lifecycle.h"
#include "platform/platform.h"

namespace mirva::api {

GateState gate;

void WaitApiIdle() {
  if (gate.apiGate.load() == 0) return;
  gate.waiters.fetch_add(1);
  while (gate.apiGate.load() == 1) platform::WaitWhile(gate.apiGate, 1, kGatePollMs);
  gate.waiters.fetch_sub(1);
}

void AcquireGate() {
  for (;;) {
    WaitApiIdle();
    u32 idle = 0;
    if (gate.apiGate.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return;
  }
}

void EnterApi() {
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
  if (gate.waiters.load(std::memory_order_seq_cst) != 0) platform::WakeWaiters(gate.apiGate);
}

void ResetGate() {
  gate.apiGate.store(0);
  gate.waiters.store(0);
  gate.initPending.store(1);
  gate.initStatus.store(0);
  gate.initRunning.store(0);
}

}  // namespace mirva::api
