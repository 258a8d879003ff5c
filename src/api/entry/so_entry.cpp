// Load and unload of the shared object: the same attach and detach steps as
// the Windows DLL entry point.
//
// At process exit the C library destroys the static objects of every module
// before it runs the modules' destructor functions, so a teardown run from
// our destructor would call ProTermin into protocol libraries whose own
// statics are gone. Once the protocol libraries are loaded we therefore also
// register the teardown to run at exit: registered after their statics, it runs
// before those are destroyed. At dlclose the C library runs it too; whichever
// comes first tears down, the other finds nothing left to do.
#include <atomic>

#include "api/lifecycle.h"

// Registered for this shared object, so that dlclose runs and drops it (a
// plain atexit may be registered for the whole process, e.g. under TSan,
// and would then call into an unloaded object at exit).
extern "C" {
extern void* __dso_handle;
int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
}

namespace {

std::atomic<bool> detached{false};
std::atomic<bool> exitTeardownArranged{false};

void DetachOnce() {
  if (!detached.exchange(true)) mirva::api::OnProcessDetach();
}

void DetachAtExit(void*) {
  DetachOnce();
}

void ArrangeExitTeardown() {
  if (!exitTeardownArranged.exchange(true)) __cxa_atexit(DetachAtExit, nullptr, &__dso_handle);
}

__attribute__((constructor)) void MirvaAttach() {
  mirva::api::OnProcessAttach();
  mirva::api::SetLibrariesLoadedHook(ArrangeExitTeardown);
}
__attribute__((destructor)) void MirvaDetach() {
  DetachOnce();
}

}  // namespace
