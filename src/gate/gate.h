// The call gate that serialises the exports, the tree walks, channel
// activation and the trace timer. It sits below everything that takes it.
#pragma once

#include <atomic>

#include "core_types.h"

namespace mirva::gate {

// Longest a waiter sleeps before it looks at the gate again; a release also
// wakes the waiters at once.
inline constexpr u32 kPollMs = 50;

struct GateState {
  std::atomic<u32> apiGate{0};  // 0 idle, 1 busy
  std::atomic<u32> waiters{0};  // threads sleeping on the gate
  // Protocol calls under way with the gate released (ProInit, ProExchange).
  std::atomic<u32> releasedCalls{0};
  // Set by the teardown: the timer's dumps give up instead of waiting.
  std::atomic<u32> closed{0};
};
extern GateState state;

// Sleeps while the gate is busy (no time limit).
void WaitIdle();
// One atomic test-and-set; true when the gate was taken (by this thread).
bool TryTake();
// True while this thread holds the gate.
bool HeldByThisThread();
// Waits for the gate and takes it; never initialises (the internal steps
// and RestoreCursors use it).
void Acquire();
// Gives way to threads that were woken by this thread's last release, so
// that a thread coming straight back does not starve them.
void GiveWayAfterRelease();
// Frees the gate when this thread holds it, and does nothing otherwise: a
// thread never frees a gate that another thread took.
void Release();
// As Acquire, but gives up (false) once the teardown has closed the gate.
bool AcquireUnlessClosed();

// A protocol call made with the gate released: counted, so that the
// teardown can wait for it to come back. Calls of this thread are counted
// apart as well (a thread that exits from inside one cannot wait for it).
void BeginReleasedCall();
void EndReleasedCall();
bool ReleasedCallOnThisThread();

// Releases the gate when it goes out of scope, on every way out.
class Hold {
 public:
  Hold() = default;
  ~Hold() {
    if (held_ && HeldByThisThread()) Release();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  // Hand the gate over to code that releases it itself.
  void Forget() { held_ = false; }

 private:
  bool held_ = true;
};

// Takes the gate for its scope unless this thread holds it already (a call
// made from inside a gated section), and then leaves it alone.
class HoldUnlessHeld {
 public:
  HoldUnlessHeld() : took_(!HeldByThisThread()) {
    if (took_) Acquire();
  }
  ~HoldUnlessHeld() {
    if (took_) Release();
  }
  HoldUnlessHeld(const HoldUnlessHeld&) = delete;
  HoldUnlessHeld& operator=(const HoldUnlessHeld&) = delete;

 private:
  bool took_;
};

// Resets the gate to its load state (process attach).
void Reset();

}  // namespace mirva::gate
