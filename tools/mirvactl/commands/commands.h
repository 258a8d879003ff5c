// The subcommands of mirvactl; each takes the arguments after its name and
// returns the process exit code (exit_codes.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/library.h"
#include "support/cli.h"

namespace mirvactl {

using Arguments = std::vector<std::string>;

int TreeCommand(const Arguments& args);
int RunCommand(const Arguments& args);
int TraceCommand(const Arguments& args);
int CodesCommand(const Arguments& args);
int DemoCommand(const Arguments& args);
int VersionCommand(const Arguments& args);
int CheckCommand(const Arguments& args);
int PcscCommand(const Arguments& args);
int ReaderConfCommand(const Arguments& args);

// Initialises the loaded library and prints its version, the identified
// protocol libraries and the resource tree, or why initialisation failed.
// configurationDir: absolute, in the target's form.
int ShowTree(const MirvaLibrary& library, const std::string& configurationDir);
// The same for the file the library was found to read; json: one object on
// one line.
struct ConfigurationFile;
int ShowTree(const MirvaLibrary& library, const ConfigurationFile& file, bool json);

// Prints "mirvactl: <command>: <message>" and the hint to --help; returns
// the usage exit code.
int UsageError(const char* command, const std::string& message);

// The start every command shares: parses args by specs into options. On a
// bad command line (the error printed) or --help (help printed) it gives
// the exit code to return at once; otherwise nothing, and the command goes
// on. noArguments: any positional argument is a usage error too.
std::optional<int> StartCommand(const char* command, const Arguments& args,
                                const std::vector<OptionSpec>& specs, const std::string& help,
                                ParsedOptions& options, bool noArguments = false);

}  // namespace mirvactl

#include "script/script.h"

namespace mirvactl {

// Parses a whole script; false after printing "NAME:LINE: message".
bool ParseScript(const std::string& name, const std::string& text, std::vector<Step>& steps);
// Runs parsed steps; the exit code (kExitFailure after an unexpected result).
// json: one object per step on one line instead of the text lines.
int RunSteps(const MirvaLibrary& library, const std::string& iniPath,
             const std::vector<Step>& steps, bool keepGoing, bool json = false);

}  // namespace mirvactl
