// mirvactl --version: the tool's version and what the library's LireVersion
// reports (which initialises the library from the configuration it finds).
#include <cstdio>

#include "codes/text.h"
#include "commands/commands.h"
#include "commands/help.h"
#include "library/target.h"
#include "script/runner.h"
#include "support/cli.h"
#include "support/exit_codes.h"

namespace mirvactl {

int VersionCommand(const Arguments& args) {
  ParsedOptions options;
  std::string error;
  if (!ParseOptions(args, {{"dir", true}, {"lib", true}}, options, error)) {
    return UsageError("--version", error);
  }
  if (options.help) {
    std::printf("%s", VersionHelp());
    return kExitOk;
  }
  std::printf("mirvactl %s\n", MIRVACTL_VERSION);
  std::fflush(stdout);
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir"), options.Get("lib")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  const LibraryVersion read = ReadLibraryVersion(library);
  std::printf("library %s (%s)\n", read.version.c_str(), library.path().c_str());
  for (const MirvaIdentEntry& entry : read.protocols) {
    std::printf("protocol %u: library version %.4s\n", static_cast<unsigned>(entry.protocol),
                entry.version);
  }
  if (read.status != MIRVA_OK && read.status != MIRVA_E_SIZE) {
    const ConfigurationFile file = LocateConfigurationFile(choice);
    std::printf("initialisation failed: %s (configuration %s; see 'mirvactl tree')\n",
                CodeWithNumber(read.status).c_str(), file.path.c_str());
  }
  return kExitOk;
}

}  // namespace mirvactl
