// Load and unload of the shared object: the same attach and detach steps as
// the Windows DLL entry point.
//
// At process exit the C library runs the exit functions in the reverse order
// of their registration, and the static objects of every module are among
// them: those of a protocol library are registered when it is loaded, when
// its ProInit runs, or at any later call that first reaches a function-local
// static. The teardown calls ProTermin, so it must run before all of them.
// It is therefore registered as an exit function of its own, anew after
// every protocol call, so that whatever the libraries registered is older
// than the newest registration, which runs first. Only the registration of
// the current generation tears down; the older ones are no-ops.
//
// Dropping the older ones (__cxa_finalize on a handle of our own) walks the
// application's whole exit list, so it is not done after every call: the
// no-ops pile up and are dropped together (stale_limit.h says how many).
// At dlclose the destructor below tears
// down and drops every registration, so that the exit never calls into an
// unmapped object; whichever comes first tears down, the other finds
// nothing to do.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "api/entry/stale_limit.h"
#include "api/lifecycle.h"
#include "protocol/calls.h"

extern "C" {
int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
void __cxa_finalize(void* dso);
}

namespace {

std::atomic<bool> detached{false};
// The handle our exit registrations are filed under.
char exitHandle;
std::mutex arrangeLock;
// Only the registration carrying the current generation tears down.
std::atomic<uintptr_t> liveGeneration{0};

// Under arrangeLock: how many of our registrations are no-ops, and how many
// may pile up before they are dropped.
uint32_t staleCount = 0;
uint32_t staleLimit = mirva::api::kMinStale;

// The exit's teardown: bounded, so that the process always ends.
void DetachAtExit(void* generation) {
  if (reinterpret_cast<uintptr_t>(generation) != liveGeneration.load()) return;
  if (!detached.exchange(true)) mirva::api::OnProcessExit();
}

// Drops every registration of ours (all no-ops once the generation has
// moved on) and times it to set how many may pile up next.
void DropStale() {
  const auto start = std::chrono::steady_clock::now();
  __cxa_finalize(&exitHandle);
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  staleCount = 0;
  staleLimit = mirva::api::NextStaleLimit(staleLimit, ns);
}

void ArrangeExitTeardown() {
  if (detached.load()) return;
  std::lock_guard guard(arrangeLock);
  if (detached.load()) return;
  const uintptr_t next = liveGeneration.load() + 1;
  liveGeneration.store(next);
  // Dropped at the top of the list, their places are taken again by the
  // registrations that follow.
  if (staleCount >= staleLimit) DropStale();
  if (__cxa_atexit(DetachAtExit, reinterpret_cast<void*>(next), &exitHandle) == 0) ++staleCount;
}

__attribute__((constructor)) void MirvaAttach() {
  mirva::api::OnProcessAttach();
  mirva::protocol::SetCallReturnedHook(ArrangeExitTeardown);
}

// When the exit teardown ran already, the exit has used up the registration
// and nothing is left to drop (nor is the lock needed: in a forked child a
// thread of the parent may have held it at the fork).
__attribute__((destructor)) void MirvaDetach() {
  if (detached.exchange(true)) return;
  mirva::api::OnProcessDetach();
  std::lock_guard guard(arrangeLock);
  __cxa_finalize(&exitHandle);
}

}  // namespace
