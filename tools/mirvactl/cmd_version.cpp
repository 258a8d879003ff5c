// mirvactl --version: the tool's version and what the library's LireVersion
// reports (which initialises the library from the configuration it finds).
#include <cstdio>
#include <vector>

#include "cli.h"
#include "codes_text.h"
#include "commands.h"
#include "exit_codes.h"
#include "help.h"
#include "runner.h"
#include "target.h"

namespace mirvactl {

// Prints in stages, so that what is known appears even when a later step fails: the tool's version
// first, then the library's version, one line for each protocol entry, and last the reason for a
// failed initialisation. Bad options or a library that cannot be loaded end the command early with
// their own exit code. A failed initialisation is only reported, and the command still returns
// kExitOk.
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
  // Flushed before the library is loaded, so this line is already out if loading goes wrong.
  std::fflush(stdout);
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir"), options.Get("lib")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  char version[4] = {};
  std::vector<MirvaIdentEntry> entries(256);
  // Goes in as the capacity, 256, and is read afterwards as the number of entries.
  uint16_t count = static_cast<uint16_t>(entries.size());
  const uint16_t status = library.LireVersion(version, &count, entries.data());
  std::printf("library %s (%s)\n", VersionText(version).c_str(), library.path().c_str());
  // count may still hold the 256 passed in, which would print blank entries.
  if (status == MIRVA_E_INVALID) count = 0;
  // The array was too small, so its 256 entries are printed and the status is not treated as a
  // failed initialisation below.
  if (status == MIRVA_E_SIZE) count = static_cast<uint16_t>(entries.size());
  for (uint16_t i = 0; i < count && i < entries.size(); ++i) {
    std::printf("protocol %u: library version %.4s\n", static_cast<unsigned>(entries[i].protocol),
                entries[i].version);
  }
  if (status != MIRVA_OK && status != MIRVA_E_SIZE) {
    const ConfigurationFile file = LocateConfigurationFile(choice);
    std::printf("initialisation failed: %s (configuration %s; see 'mirvactl tree')\n",
                CodeWithNumber(status).c_str(), file.path.c_str());
  }
  return kExitOk;
}

}  // namespace mirvactl
