// Loading the library and binding its exports by name.
#include "library.h"

#include <filesystem>
#include <system_error>

namespace mirvactl {

// Loads the library at run time, binds its ten exports and finds its file when no path was given.
// Load opens the file and lets Bind fill one function pointer per export; FindLibrary tries three
// places in a fixed order and returns the first regular file. The function pointers may be called
// only after Load has returned true.
template <typename Fn>
bool MirvaLibrary::Bind(Fn& slot, const char* name, std::string& error) {
  // The cast takes its type from the slot and nothing compares it with the export, so slot and
  // name must be paired correctly by the caller.
  slot = reinterpret_cast<Fn>(handle_.Symbol(name));
  if (slot != nullptr) return true;
  error = path_ + " has no export named " + name + " (is it the mirva library?)";
  return false;
}

bool MirvaLibrary::Load(const std::string& path, std::string& error) {
  path_ = path;
  std::string reason;
  if (!handle_.Open(path, reason)) {
    error = "cannot load " + path + ": " + reason;
    return false;
  }
  // The && chain stops at the first export not found, so error names that one.
  bool bound =
      Bind(OuvrirSession, "OuvrirSession", error) && Bind(FermerSession, "FermerSession", error) &&
      Bind(DebutExclusivite, "DebutExclusivite", error) &&
      Bind(FinExclusivite, "FinExclusivite", error) &&
      Bind(EcritContexte, "EcritContexte", error) && Bind(LitContexte, "LitContexte", error) &&
      Bind(usDump, "usDump", error) && Bind(Echange, "Echange", error) &&
      Bind(LireVersion, "LireVersion", error) && Bind(InitMirva, "InitMirva", error);
  if (!bound) handle_.Close();
  return bound;
}

namespace {

bool IsFile(const std::string& path) {
  // With an error_code, a path that cannot be examined gives false instead of an exception.
  std::error_code error;
  return std::filesystem::is_regular_file(os::TargetPath(path), error);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir + os::PathSeparator() + name;
}

}  // namespace

std::string FindLibrary(std::string& searched) {
  const std::string exeDir = os::ExecutableDir();
  const std::string name = os::LibraryFileName();
  std::string candidates[] = {
      Join(exeDir, name),
      Join(exeDir, std::string(MIRVACTL_BIN_TO_LIB) + os::PathSeparator() + name),
      os::TargetPath(MIRVACTL_BUILD_LIBRARY),
  };
  searched.clear();
  for (const std::string& candidate : candidates) {
    if (IsFile(candidate)) return candidate;
    // Only rejected candidates are listed, for the caller's message when nothing is found.
    searched += (searched.empty() ? "" : ", ") + candidate;
  }
  return "";
}

}  // namespace mirvactl
