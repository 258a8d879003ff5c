// The shared object's own path, from the dynamic loader.
#include <dlfcn.h>

#include "self_path.h"

namespace mirva::testproto {
namespace {
const char marker = 0;  // any address inside this module
}  // namespace

SelfPath FindSelf() {
  Dl_info info{};
  if (dladdr(&marker, &info) == 0 || info.dli_fname == nullptr) return {};
  return SplitModulePath(info.dli_fname);
}

}  // namespace mirva::testproto
