// Load and unload of the shared object: the same attach and detach steps as
// the Windows DLL entry point.
//
// At process exit the C library destroys the static objects of every module
// before it runs the modules' destructor functions, so a teardown run from
// our destructor would call ProTermin into protocol libraries whose own
// statics are gone. Once the protocol libraries are loaded we therefore also
// register the teardown with atexit: registered after their statics, it runs
// before those are destroyed. At dlclose the C library runs it too; whichever
// comes first tears down, the other finds nothing left to do.
#include <atomic>
#include <cstdlib>

#include "api/lifecycle.h"

namespace {

std::atomic<bool> detached{false};
std::atomic<bool> exitTeardownArranged{false};

void DetachOnce() {
  if (!detached.exchange(true)) mirva::api::OnProcessDetach();
}

void ArrangeExitTeardown() {
  if (!exitTeardownArranged.exchange(true)) std::atexit(DetachOnce);
}

__attribute__((constructor)) void MirvaAttach() {
  mirva::api::OnProcessAttach();
  mirva::api::SetLibrariesLoadedHook(ArrangeExitTeardown);
}
__attribute__((destructor)) void MirvaDetach() {
  DetachOnce();
}

}  // namespace
