// The call gate that serialises the exports, and the initialisation state
// that every export looks at first.
#pragma once

#include <atomic>

#include "core_types.h"

namespace mirva::api {

// Longest a waiter sleeps before it looks at the gate again; a release also
// wakes the waiters at once.
inline constexpr u32 kGatePollMs = 50;

struct GateState {
  std::atomic<u32> apiGate{0};      // 0 idle, 1 busy
  std::atomic<u32> waiters{0};      // threads sleeping on the gate
  std::atomic<u16> initPending{1};  // 1 until the configuration was read
  std::atomic<u16> initStatus{0};   // the outcome of Initialise; sticky
  std::atomic<u16> initRunning{0};  // Initialise is under way in some thread
};
extern GateState gate;

// Sleeps while the gate is busy (no time limit).
void WaitApiIdle();
// Waits for the gate and takes it with one atomic test-and-set; never
// initialises (the internal steps and RestoreCursors use it).
void AcquireGate();
// As an export enters: runs the lazy initialisation when due, waits out an
// initialisation running in another thread, then takes the gate (also when
// the initialisation failed; the caller then returns InitStatus).
void EnterApi();
void LeaveApi();
inline u16 InitStatus() {
  return gate.initStatus.load();
}

// Leaves the gate when it goes out of scope, on every way out of an export.
class GateHold {
 public:
  GateHold() = default;
  ~GateHold() {
    if (held_) LeaveApi();
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  // Hand the gate over to code that leaves it itself.
  void Forget() { held_ = false; }

 private:
  bool held_ = true;
};

// The frame of a gated export: enter the gate, answer InitStatus while it is
// non-zero, run the body, and leave the gate on every way out. Nothing
// thrown below escapes to the application (1 = internal failure).
template <class Body>
u16 RunExport(Body&& body) noexcept {
  EnterApi();
  GateHold hold;
  if (u16 status = InitStatus(); status != 0) return status;
  try {
    return body();
  } catch (...) {
    return code::kStep;
  }
}

// Resets the gate to its load state (process attach).
void ResetGate();

}  // namespace mirva::api
