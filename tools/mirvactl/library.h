// The library, loaded at run time and bound by the names of its ten exports:
// mirvactl uses nothing else of it.
#pragma once

#include <string>

#include "mirva.h"
#include "os.h"

namespace mirvactl {

class MirvaLibrary {
 public:
  // Loads the library at path and binds the exports; false with a reason in
  // error when the file cannot be loaded or lacks an export.
  bool Load(const std::string& path, std::string& error);
  const std::string& path() const { return path_; }

  MirvaOuvrirSessionFn OuvrirSession = nullptr;
  MirvaFermerSessionFn FermerSession = nullptr;
  MirvaDebutExclusiviteFn DebutExclusivite = nullptr;
  MirvaFinExclusiviteFn FinExclusivite = nullptr;
  MirvaEcritContexteFn EcritContexte = nullptr;
  MirvaLitContexteFn LitContexte = nullptr;
  MirvaUsDumpFn usDump = nullptr;
  MirvaEchangeFn Echange = nullptr;
  MirvaLireVersionFn LireVersion = nullptr;
  MirvaInitMirvaFn InitMirva = nullptr;

 private:
  template <typename Fn>
  bool Bind(Fn& slot, const char* name, std::string& error);

  os::DynamicLibrary handle_;
  std::string path_;
};

// Where mirvactl looks for the library when --lib is not given: next to the
// executable, in the install tree's library directory, then in the build tree.
std::string FindLibrary(std::string& searched);

}  // namespace mirvactl
