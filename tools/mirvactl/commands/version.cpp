// mirvactl --version (-V): the tool's version and the one the library file
// carries (the DLL's version resource, the .so's version note). Nothing of
// the library is called: LireVersion would initialise it from whatever
// configuration it finds.
#include <cstdio>

#include "commands/commands.h"
#include "commands/help.h"
#include "library/target.h"
#include "os.h"
#include "support/cli.h"
#include "support/exit_codes.h"

namespace mirvactl {

int VersionCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done = StartCommand("--version", args, {{"lib", true}}, VersionHelp(), options, true)) {
    return *done;
  }
  std::string error;
  std::printf("mirvactl %s\n", MIRVACTL_VERSION);
  std::fflush(stdout);
  std::string path;
  // The library is only found, never loaded: no directory is pointed at.
  if (int rc = PrepareTarget({"", options.Get("lib"), false}, path); rc != kExitOk) return rc;
  std::string version;
  if (!tool_os::LibraryFileVersion(path, version, error)) {
    std::fprintf(stderr, "mirvactl: cannot read the version of %s: it %s\n", path.c_str(),
                 error.c_str());
    return kExitLibrary;
  }
  std::printf("library %s (%s)\n", version.c_str(), path.c_str());
  return kExitOk;
}

}  // namespace mirvactl
