// The DLL's own path, from the module that holds this code.
#include <windows.h>

#include "self_path.h"

namespace mirva::testproto {
namespace {
const char marker = 0;  // any address inside this module
}  // namespace

SelfPath FindSelf() {
  HMODULE module = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &marker, &module) == 0) {
    return {};
  }
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return SplitModulePath(path);
}

}  // namespace mirva::testproto
