// Loading the real library and binding its ten exports by name.
#include "real_library.h"

#include "call_log.h"
#include "os.h"

namespace mirvaspy {

namespace {

class Holder {
 public:
  Holder() {
    lib_.path = tool_os::GetEnv("MIRVA_SPY_LIBRARY");
    if (lib_.path.empty()) {
      lib_.path = tool_os::OwnModuleDir() + tool_os::PathSeparator() + MIRVASPY_REAL_NAME;
    }
    if (handle_.Open(lib_.path, lib_.error)) Bind();
    if (!lib_.error.empty()) {
      WriteLogLine(LinePrefix(std::chrono::system_clock::now()) + "spy: the library " + lib_.path +
                   " is not usable: " + lib_.error);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  const RealLibrary& lib() const { return lib_; }

 private:
  void Bind() {
    const char* missing = lib_.Bind([this](const char* name) { return handle_.Symbol(name); });
    if (missing != nullptr && lib_.error.empty()) lib_.error = std::string("no export ") + missing;
  }

  RealLibrary lib_;
  tool_os::DynamicLibrary handle_;
};

}  // namespace

const RealLibrary& Real() {
  static Holder holder;
  return holder.lib();
}

}  // namespace mirvaspy
