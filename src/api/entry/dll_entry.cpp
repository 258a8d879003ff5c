// The DLL entry point: path discovery at process attach, teardown at detach.
// Declared with the loader's own types spelled out, so that nothing above
// the platform layer needs <windows.h>.
#include "api/lifecycle.h"

namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long reason, void* reserved) {
  switch (reason) {
    case kProcessAttach:
      // On FALSE, Windows calls the detach step once before failing the load.
      return mirva::api::OnProcessAttach() ? 1 : 0;
    case kProcessDetach:
      // At process exit (reserved set) Windows has ended every other thread
      // already: a gate or a released call they left busy never comes back,
      // so the teardown does not wait for it.
      mirva::api::OnProcessDetach(reserved != nullptr ? 0 : mirva::api::kTeardownWaitMs);
      return 1;
    default:
      return 1;
  }
}
