// The call gate that serialises the exports, the tree walks, channel
// activation and the trace timer. It sits below everything that takes it.
#pragma once

#include <array>
#include <atomic>

#include "core_types.h"

namespace mirva::gate {

// Longest a waiter sleeps before it looks at the gate again; a release also
// wakes the waiters at once. A ticket not taken for this long while the gate
// is idle is passed over.
inline constexpr u32 kPollMs = 50;

struct GateState {
  std::atomic<u32> apiGate{0};  // 0 idle, 1 busy
  std::atomic<u32> waiters{0};  // threads sleeping on the gate
  // The waiters' line: the next ticket to draw, the ticket whose turn it is,
  // and a count bumped whenever a waiter's turn may have come (the word the
  // waiters sleep on).
  std::atomic<u32> nextTicket{0};
  std::atomic<u32> serving{0};
  std::atomic<u32> turns{0};
  std::atomic<u32> passedOver{0};  // tickets passed over, for the tests
  std::atomic<u32> abandoned{0};   // a ticket given up before its turn, + 1
  // Protocol calls under way with the gate released (ProInit, ProExchange),
  // per protocol library.
  std::array<std::atomic<u32>, 256> releasedOf{};
  // The protocol library (number + 1) the gate holder is calling with the
  // gate held, 0 while it runs the library's own code, or kTakenOver.
  std::atomic<u32> holderOut{0};
  // Threads inside an export, waiting ones included.
  std::atomic<u32> callsInside{0};
  // Set by the teardown: new calls are refused, and the timer's dumps give
  // up instead of waiting.
  std::atomic<u32> closed{0};
};
extern GateState state;
inline constexpr u32 kTakenOver = 0xFFFFFFFFu;

// Returns once the gate is idle and no thread that waited longer is in line
// before this one (no time limit). A thread that then fails to take it keeps
// its place for the next try.
void WaitTurn();
// Gives up this thread's place in the line (it waits for something else
// first); the next ticket's turn comes at once.
void LeaveLine();
// One atomic test-and-set; true when the gate was taken (by this thread).
bool TryTake();
// True while this thread holds the gate.
bool HeldByThisThread();
// Waits for the gate and takes it; never initialises (the internal steps
// and RestoreCursors use it).
void Acquire();
// Frees the gate when this thread holds it, and does nothing otherwise: a
// thread never frees a gate that another thread took.
void Release();
// As Acquire, but gives up (false) once the teardown has closed the gate.
bool AcquireUnlessClosed();

// A protocol call made with the gate released: counted, so that the
// teardown can wait for it to come back. Calls of this thread are counted
// apart as well (a thread that exits from inside one cannot wait for it).
void BeginReleasedCall(u16 library);
void EndReleasedCall(u16 library);
bool ReleasedCallOnThisThread();
// The released calls under way in all (a sum: only the teardown asks).
u32 ReleasedCallsOut();

// A call the gate holder makes with the gate held, for its scope: published,
// so that the exit teardown, past its bound, can take the gate over from a
// holder that is out in a protocol library and does not come back. A holder
// that comes back to find the gate taken over stops there for good (the
// process is ending). Nothing is published under a lent gate.
class HeldCallOut {
 public:
  explicit HeldCallOut(u16 library);
  ~HeldCallOut();
  HeldCallOut(const HeldCallOut&) = delete;
  HeldCallOut& operator=(const HeldCallOut&) = delete;

 private:
  bool published_;
};
// Past the teardown's bound: takes the gate over from a holder that is out
// in a held call, and gives that library's number. False when the holder
// runs the library's own code (or there is none).
bool TakeOverFromHolder(u16* library);

// The gate lent by the teardown, which holds it, to the thread that makes
// one of its protocol calls (the teardown's own thread, or one it waits
// for). An export called back from inside that call runs its body under the
// lent gate while the teardown waits; once the teardown has given the call
// up, a call back is refused and touches nothing.
class LentGate {
 public:
  // On the thread that makes the call, for the call's scope.
  void Enter();
  // False when the teardown gave the call up before it came back.
  bool Leave();
  // The teardown, when the call is not back in time: kGivenUp (a late call
  // back is refused, and its return touches nothing), kBack (it came back
  // just now), or kInBody (an export called back runs its body: the
  // teardown cannot go on beside it).
  enum class Outcome { kGivenUp, kBack, kInBody };
  Outcome GiveUp();

 private:
  friend bool EnterLentBody();
  friend void LeaveLentBody();
  static constexpr u32 kOut = 0;
  static constexpr u32 kInBody = 1;
  static constexpr u32 kBack = 2;
  static constexpr u32 kGivenUp = 3;
  std::atomic<u32> phase_{kOut};
};
// True on a thread inside one of the teardown's protocol calls.
bool LentToThisThread();
// An export called back under the lent gate: true when its body may run.
bool EnterLentBody();
void LeaveLentBody();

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
