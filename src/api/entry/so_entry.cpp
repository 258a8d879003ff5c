// Load and unload of the shared object: the same attach and detach steps as
// the Windows DLL entry point.
//
// At process exit the C library runs the exit functions in the reverse order
// of their registration, and the static objects of every module are among
// them: those of a protocol library are registered when it is loaded, when
// its ProInit runs, or at any later call that first reaches a function-local
// static. The teardown calls ProTermin, so it must run before all of them.
// It is therefore registered as an exit function of its own, and moved to
// the end of the list after every protocol call: the earlier registration is
// dropped (run as a no-op through __cxa_finalize on a handle of our own) and
// a new one added. Whatever the libraries registered is then older than the
// teardown, which runs first. At dlclose the destructor below tears down and
// drops the registration, so that the exit never calls into an unmapped
// object; whichever comes first tears down, the other finds nothing to do.
#include <atomic>
#include <cstdint>
#include <mutex>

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

void DetachOnce() {
  if (!detached.exchange(true)) mirva::api::OnProcessDetach();
}

void DetachAtExit(void* generation) {
  if (reinterpret_cast<uintptr_t>(generation) == liveGeneration.load()) DetachOnce();
}

void ArrangeExitTeardown() {
  if (detached.load()) return;
  std::lock_guard guard(arrangeLock);
  if (detached.load()) return;
  const uintptr_t next = liveGeneration.load() + 1;
  liveGeneration.store(next);
  __cxa_finalize(&exitHandle);
  __cxa_atexit(DetachAtExit, reinterpret_cast<void*>(next), &exitHandle);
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
