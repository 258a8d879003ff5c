// The call gate: one word taken with an atomic test-and-set. Waiters line up
// and sleep, and are woken when it is released, with the poll period as the
// longest sleep, so a contended call resumes as soon as its turn comes.
#include "gate/gate.h"

#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace mirva::gate {

GateState state;

namespace {
using Clock = std::chrono::steady_clock;

// The benchmarks build a second library whose waiters only sleep out the
// poll period, to show what the wake-up on release buys.
#ifdef MIRVA_POLLING_GATE
constexpr bool kWakeOnRelease = false;
#else
constexpr bool kWakeOnRelease = true;
#endif
// Waiters are served in the order they came: a thread that finds the gate
// busy, or others already waiting, draws a ticket and takes the gate only
// when its ticket is served. Without that order, a thread that keeps coming
// back (a connect after a disconnect, say) retakes the gate before the
// woken waiters run, and an unlucky waiter loses round after round. A
// ticket nobody takes while the gate stays idle for a whole poll period
// (its thread ended, or is busy elsewhere) is passed over.
thread_local bool queuedHere = false;
thread_local u32 ticketHere = 0;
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

bool Served(u32 ticket, u32 serving) {
  return static_cast<int32_t>(ticket - serving) < 0;
}

void WakeTurns() {
  state.turns.fetch_add(1, std::memory_order_seq_cst);
  if (state.waiters.load(std::memory_order_seq_cst) != 0) platform::WakeWaiters(state.turns);
}

// Hands the turn on from ticket to the next one; false when the turn had
// moved on already.
bool PassTurnFrom(u32 ticket) {
  return state.serving.compare_exchange_strong(ticket, ticket + 1);
}

// Passes over the ticket being served when nobody has taken the idle gate
// since `since`, a poll period ago or more.
void PassOverStuckTicket(u32 serving, u32 turns, Clock::time_point since) {
  if (Clock::now() - since < std::chrono::milliseconds(kPollMs)) return;
  if (state.apiGate.load() != 0 || state.turns.load() != turns) return;
  if (PassTurnFrom(serving)) {
    state.passedOver.fetch_add(1);
    WakeTurns();
  }
}

// The polling gate of the benchmarks: no line, each waiter sleeps out the
// poll period.
[[maybe_unused]] bool PollWhileBusy(bool untilClosed) {
  while (state.apiGate.load() == 1) {
    if (untilClosed && state.closed.load() != 0) return false;
    platform::SleepMs(kPollMs);
  }
  return true;
}

// Returns once the gate is idle and this thread may take it; false when
// untilClosed is set and the gate was closed (the thread is out of line).
bool WaitTurnOrClosed(bool untilClosed) {
  if constexpr (!kWakeOnRelease) return PollWhileBusy(untilClosed);
  if (!queuedHere) {
    if (state.apiGate.load() == 0 && state.serving.load() == state.nextTicket.load()) return true;
    ticketHere = state.nextTicket.fetch_add(1);
    queuedHere = true;
  }
  state.waiters.fetch_add(1);
  Clock::time_point since{};
  u32 stalledAt = 0;
  u32 stalledTurns = 0;
  bool ready = true;
  for (;;) {
    if (untilClosed && state.closed.load() != 0) {
      LeaveLine();
      ready = false;
      break;
    }
    const u32 turns = state.turns.load();
    const u32 serving = state.serving.load();
    if (Served(ticketHere, serving)) {
      ticketHere = state.nextTicket.fetch_add(1);  // passed over: back in line
      continue;
    }
    if (state.abandoned.load() == serving + 1 && PassTurnFrom(serving)) {
      WakeTurns();
      continue;
    }
    const bool idle = state.apiGate.load() == 0;
    if (idle && ticketHere == serving) break;
    if (!idle || since == Clock::time_point{} || stalledAt != serving || stalledTurns != turns) {
      since = Clock::now();
      stalledAt = serving;
      stalledTurns = turns;
    } else {
      PassOverStuckTicket(serving, turns, since);
    }
    platform::WaitWhile(state.turns, turns, kPollMs);
  }
  state.waiters.fetch_sub(1);
  return ready;
}

}  // namespace

void WaitTurn() {
  WaitTurnOrClosed(false);
}

void LeaveLine() {
  if (!queuedHere) return;
  queuedHere = false;
  if (PassTurnFrom(ticketHere)) {
    WakeTurns();
  } else {
    // Not its turn yet: whoever meets the ticket first passes it over.
    state.abandoned.store(ticketHere + 1);
  }
}

bool TryTake() {
  u32 idle = 0;
  if (!state.apiGate.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return false;
  heldHere = true;
  if (queuedHere) {
    queuedHere = false;
    // The next ticket's turn; its thread waits for the release.
    PassTurnFrom(ticketHere);
  }
  return true;
}

bool HeldByThisThread() {
  return heldHere;
}

void Acquire() {
  for (;;) {
    WaitTurn();
    if (TryTake()) return;
  }
}

bool AcquireUnlessClosed() {
  for (;;) {
    // Looks at the closed flag at least once per poll period.
    if (!WaitTurnOrClosed(true)) return false;
    if (TryTake()) {
      if (state.closed.load() == 0) return true;
      Release();
      return false;
    }
  }
}

void BeginReleasedCall(u16 library) {
  state.releasedOf[library & 0xFFu].fetch_add(1);
  ++releasedCallsHere;
}

void EndReleasedCall(u16 library) {
  --releasedCallsHere;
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

u32 ReleasedCallsOut() {
  u32 out = 0;
  for (const auto& count : state.releasedOf) out += count.load();
  return out;
}

bool ReleasedCallOnThisThread() {
  return releasedCallsHere != 0;
}

void Release() {
  if (!heldHere) return;
  heldHere = false;
  state.apiGate.store(0, std::memory_order_seq_cst);
  // With nobody waiting there is nobody to wake: a thread that begins to
  // wait after this load counts itself first, then finds the gate idle.
  if (kWakeOnRelease && state.waiters.load(std::memory_order_seq_cst) != 0) WakeTurns();
}

void Reset() {
  state.apiGate.store(0);
  state.waiters.store(0);
  state.nextTicket.store(0);
  state.serving.store(0);
  state.turns.store(0);
  state.passedOver.store(0);
  state.abandoned.store(0);
  for (auto& count : state.releasedOf) count.store(0);
  state.holderOut.store(0);
  state.callsInside.store(0);
  state.closed.store(0);
  heldHere = false;
  queuedHere = false;
  releasedCallsHere = 0;
}

}  // namespace mirva::gate
