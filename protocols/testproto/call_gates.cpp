// The gates behind TestProtoHold and friends: one lock and one condition
// variable for all entry points, which is plenty for tests.
#include "call_gates.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace mirva::testproto {
namespace {

struct Gate {
  bool held = false;
  // Bumped by each release, so a call blocked before a release passes even
  // when the entry point is held again at once.
  uint64_t releases = 0;
  uint32_t entered = 0;
};

// Never destroyed: a call still held when the process exits keeps waiting on
// them, and destroying a condition variable that has a waiter blocks the exit.
// Neither owns memory, so a copy that is unloaded leaves nothing behind.
template <class T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T;
  return *object;
}
std::mutex& gateLock = Immortal<std::mutex>();
std::condition_variable& gateChanged = Immortal<std::condition_variable>();
std::array<Gate, kEntryCount> gates;

Gate& GateOf(Entry entry) {
  return gates[static_cast<size_t>(entry)];
}

}  // namespace

void EnterCall(Entry entry) {
  std::unique_lock lock(gateLock);
  Gate& gate = GateOf(entry);
  ++gate.entered;
  gateChanged.notify_all();
  const uint64_t seen = gate.releases;
  gateChanged.wait(lock, [&gate, seen] { return !gate.held || gate.releases != seen; });
}

void HoldEntry(Entry entry) {
  std::lock_guard guard(gateLock);
  GateOf(entry).held = true;
}

void ReleaseEntry(Entry entry) {
  {
    std::lock_guard guard(gateLock);
    Gate& gate = GateOf(entry);
    gate.held = false;
    ++gate.releases;
  }
  gateChanged.notify_all();
}

bool WaitEntered(Entry entry, uint32_t count, uint32_t timeoutMs) {
  std::unique_lock lock(gateLock);
  const Gate& gate = GateOf(entry);
  return gateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&gate, count] { return gate.entered >= count; });
}

uint32_t EnteredCount(Entry entry) {
  std::lock_guard guard(gateLock);
  return GateOf(entry).entered;
}

}  // namespace mirva::testproto
