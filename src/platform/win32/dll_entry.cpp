// The DLL entry point: path discovery at process attach, teardown at detach.
#include <windows.h>

#include "api/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // On FALSE, Windows calls the detach step once before failing the load.
      return mirva::api::OnProcessAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      mirva::api::OnProcessDetach();
      return TRUE;
    default:
      return TRUE;
  }
}
