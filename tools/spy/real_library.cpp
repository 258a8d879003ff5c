// Loading the real library and binding its ten exports by name.
#include "real_library.h"

#include "call_log.h"
#include "spy_os.h"

namespace mirvaspy {

namespace {

class Holder {
 public:
  Holder() {
    lib_.path = os::Env("MIRVA_SPY_LIBRARY");
    if (lib_.path.empty()) lib_.path = os::OwnDirectory() + os::DefaultRealName();
    handle_ = os::Load(lib_.path, lib_.error);
    if (handle_ != nullptr) Bind();
    if (!lib_.error.empty()) {
      WriteLogLine(LinePrefix(std::chrono::system_clock::now()) + "spy: the library " + lib_.path +
                   " is not usable: " + lib_.error);
    }
  }
  ~Holder() {
    if (handle_ != nullptr) os::Free(handle_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  const RealLibrary& lib() const { return lib_; }

 private:
  void Bind() {
    const char* missing = lib_.Bind([this](const char* name) { return os::Symbol(handle_, name); });
    if (missing != nullptr && lib_.error.empty()) lib_.error = std::string("no export ") + missing;
  }

  RealLibrary lib_;
  void* handle_ = nullptr;
};

}  // namespace

const RealLibrary& Real() {
  static Holder holder;
  return holder.lib();
}

}  // namespace mirvaspy
