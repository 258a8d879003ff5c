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
      // reserved is set when the process is ending rather than the library
      // being released.
      if (reserved != nullptr) {
        mirva::api::OnProcessEnd();
      } else {
        mirva::api::OnProcessDetach();
      }
      return 1;
    default:
      return 1;
  }
}
