// The call gate: one word taken with an atomic test-and-set. Waiters sleep on
// the word and are woken when it is released, with the poll period as the
// longest sleep, so a contended call resumes as soon as the gate is free.
#include "gate/gate.h"

#include <thread>

#include "platform/platform.h"

namespace mirva::gate {

GateState state;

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
thread_local bool heldHere = false;
thread_local u32 releasedCallsHere = 0;

// The gate lent by the teardown, and the thread it is lent to. Kept
// process-wide rather than per thread: there is one at a time, and the
// library's thread-local block stays as small as it was (a larger one may
// no longer fit where the loader puts the blocks of libraries loaded
// later, and some tools then misread it).
std::atomic<LentGate*> lentGate{nullptr};
std::atomic<std::thread::id> lentTo{};

constexpr u32 kStopMs = 60000;

// A call that came back after the teardown took the gate over: nothing of
// the library may run on this thread any more, and the process is ending.
[[noreturn]] void StopHere() {
  for (;;) platform::SleepMs(kStopMs);
}

// One sleep of a waiter: until the gate is released, at most the poll period.
void SleepWhileBusy() {
  if constexpr (kWakeOnRelease) {
    platform::WaitWhile(state.apiGate, 1, kPollMs);
  } else {
    platform::SleepMs(kPollMs);
  }
}

}  // namespace

void GiveWayAfterRelease() {
  if (!releasedToWaiters) return;
  releasedToWaiters = false;
  for (int i = 0; i < kGiveWayYields && state.apiGate.load() == 0 && state.waiters.load() != 0;
       ++i) {
    std::this_thread::yield();
  }
}

void WaitIdle() {
  if (state.apiGate.load() == 0) return;
  state.waiters.fetch_add(1);
  while (state.apiGate.load() == 1) SleepWhileBusy();
  state.waiters.fetch_sub(1);
}

bool TryTake() {
  u32 idle = 0;
  if (!state.apiGate.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return false;
  heldHere = true;
  return true;
}

bool HeldByThisThread() {
  return heldHere;
}

void Acquire() {
  GiveWayAfterRelease();
  for (;;) {
    WaitIdle();
    if (TryTake()) return;
  }
}

bool AcquireUnlessClosed() {
  GiveWayAfterRelease();
  for (;;) {
    if (state.closed.load() != 0) return false;
    if (TryTake()) {
      if (state.closed.load() == 0) return true;
      Release();
      return false;
    }
    // Looks at the closed flag at least once per poll period.
    SleepWhileBusy();
  }
}

void BeginReleasedCall(u16 library) {
  state.releasedOf[library & 0xFFu].fetch_add(1);
  state.releasedCalls.fetch_add(1);
  ++releasedCallsHere;
}

void EndReleasedCall(u16 library) {
  --releasedCallsHere;
  state.releasedCalls.fetch_sub(1);
  state.releasedOf[library & 0xFFu].fetch_sub(1);
}

HeldCallOut::HeldCallOut(u16 library) : published_(heldHere && !LentToThisThread()) {
  if (published_) state.holderOut.store(u32{library} + 1);
}

HeldCallOut::~HeldCallOut() {
  if (published_ && state.holderOut.exchange(0) == kTakenOver) StopHere();
}

bool TakeOverFromHolder(u16* library) {
  u32 out = state.holderOut.load();
  if (out == 0 || out == kTakenOver) return false;
  if (!state.holderOut.compare_exchange_strong(out, kTakenOver)) return false;
  *library = static_cast<u16>(out - 1);
  heldHere = true;
  return true;
}

void LentGate::Enter() {
  lentGate.store(this);
  lentTo.store(std::this_thread::get_id());
}

bool LentGate::Leave() {
  std::thread::id me = std::this_thread::get_id();
  lentTo.compare_exchange_strong(me, std::thread::id{});
  u32 out = kOut;
  return phase_.compare_exchange_strong(out, kBack);
}

LentGate::Outcome LentGate::GiveUp() {
  u32 seen = kOut;
  if (phase_.compare_exchange_strong(seen, kGivenUp)) return Outcome::kGivenUp;
  return seen == kBack ? Outcome::kBack : Outcome::kInBody;
}

bool LentToThisThread() {
  return lentTo.load() == std::this_thread::get_id();
}

// Only the thread the gate is lent to gets past the first test, inside its
// call: the gate object is alive then.
bool EnterLentBody() {
  u32 out = LentGate::kOut;
  return LentToThisThread() &&
         lentGate.load()->phase_.compare_exchange_strong(out, LentGate::kInBody);
}

void LeaveLentBody() {
  lentGate.load()->phase_.store(LentGate::kOut);
}

bool ReleasedCallOnThisThread() {
  return releasedCallsHere != 0;
}

void Release() {
  if (!heldHere) return;
  heldHere = false;
  state.apiGate.store(0, std::memory_order_seq_cst);
  if (kWakeOnRelease && state.waiters.load(std::memory_order_seq_cst) != 0) {
    platform::WakeWaiters(state.apiGate);
    releasedToWaiters = true;
  }
}

void Reset() {
  state.apiGate.store(0);
  state.waiters.store(0);
  state.releasedCalls.store(0);
  for (auto& count : state.releasedOf) count.store(0);
  state.holderOut.store(0);
  state.callsInside.store(0);
  state.closed.store(0);
  heldHere = false;
  releasedCallsHere = 0;
}

}  // namespace mirva::gate
