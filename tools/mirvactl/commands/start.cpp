// What every command does first: its options, its help, its usage errors.
#include <cstdio>

#include "commands/commands.h"
#include "support/exit_codes.h"

namespace mirvactl {

// Parses a command's options and settles the cases that end it early. StartCommand returns an exit
// code when the command is finished, after its help or a usage error, and nullopt when the caller
// should go on with the filled options.
int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "mirvactl: %s: %s (see 'mirvactl %s --help')\n", command, message.c_str(),
               command);
  return kExitUsage;
}

std::optional<int> StartCommand(const char* command, const Arguments& args,
                                const std::vector<OptionSpec>& specs, const std::string& help,
                                ParsedOptions& options, bool noArguments) {
  std::string error;
  if (!ParseOptions(args, specs, options, error)) return UsageError(command, error);
  // Tested before the positional arguments, so --help beside a stray argument still prints the
  // help.
  if (options.help) {
    std::printf("%s", help.c_str());
    return kExitOk;
  }
  if (noArguments && !options.positional.empty()) {
    return UsageError(command, "unexpected argument '" + options.positional[0] + "'");
  }
  return std::nullopt;
}

}  // namespace mirvactl
