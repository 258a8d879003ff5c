// Load and unload of the shared object: the same attach and detach steps as
// the Windows DLL entry point.
#include "api/lifecycle.h"

namespace {

__attribute__((constructor)) void MirvaAttach() {
  mirva::api::OnProcessAttach();
}
__attribute__((destructor)) void MirvaDetach() {
  mirva::api::OnProcessDetach();
}

}  // namespace
