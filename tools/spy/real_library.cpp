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
      WriteLogLine("spy: the library " + lib_.path + " is not usable: " + lib_.error);
    }
  }
  ~Holder() {
    if (handle_ != nullptr) os::Free(handle_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  const RealLibrary& lib() const { return lib_; }

 private:
  template <typename Fn>
  void BindOne(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(os::Symbol(handle_, name));
    if (slot == nullptr && lib_.error.empty()) lib_.error = std::string("no export ") + name;
  }
  void Bind() {
    BindOne(lib_.OuvrirSession, "OuvrirSession");
    BindOne(lib_.FermerSession, "FermerSession");
    BindOne(lib_.DebutExclusivite, "DebutExclusivite");
    BindOne(lib_.FinExclusivite, "FinExclusivite");
    BindOne(lib_.EcritContexte, "EcritContexte");
    BindOne(lib_.LitContexte, "LitContexte");
    BindOne(lib_.usDump, "usDump");
    BindOne(lib_.Echange, "Echange");
    BindOne(lib_.LireVersion, "LireVersion");
    BindOne(lib_.InitMirva, "InitMirva");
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
