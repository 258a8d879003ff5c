// mirvactl: looks into the reader access manager from a terminal, through
// the library's ten exports only (loaded at run time).
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands/commands.h"
#include "commands/help.h"
#include "support/exit_codes.h"

namespace {

struct CommandEntry {
  const char* name;
  int (*run)(const mirvactl::Arguments&);
};

constexpr CommandEntry kCommands[] = {
    {"tree", mirvactl::TreeCommand},
    {"run", mirvactl::RunCommand},
    {"trace", mirvactl::TraceCommand},
    {"codes", mirvactl::CodesCommand},
    {"demo", mirvactl::DemoCommand},
    {"check", mirvactl::CheckCommand},
#ifdef MIRVACTL_PCSC
    {"pcsc", mirvactl::PcscCommand},
#endif
#ifdef MIRVACTL_READER_CONF
    {"reader-conf", mirvactl::ReaderConfCommand},
#endif
};

bool IsVersion(const char* name) {
  return std::strcmp(name, "--version") == 0 || std::strcmp(name, "-V") == 0 ||
         std::strcmp(name, "version") == 0;
}

bool IsHelp(const char* name) {
  return std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
         std::strcmp(name, "help") == 0;
}

// The command named, or null; the version has a command of its own.
auto FindCommand(const char* name) -> int (*)(const mirvactl::Arguments&) {
  if (IsVersion(name)) return mirvactl::VersionCommand;
  for (const CommandEntry& command : kCommands) {
    if (std::strcmp(name, command.name) == 0) return command.run;
  }
  return nullptr;
}

int UnknownCommand(const char* name) {
  std::fprintf(stderr, "mirvactl: unknown command '%s' (see 'mirvactl --help')\n", name);
  return mirvactl::kExitUsage;
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "%s", mirvactl::MainHelp());
    return mirvactl::kExitUsage;
  }
  const char* name = argv[1];
  if (IsHelp(name)) {
    if (argc == 2) {
      std::printf("%s", mirvactl::MainHelp());
      return mirvactl::kExitOk;
    }
    // "mirvactl help run" is "mirvactl run --help".
    auto run = FindCommand(argv[2]);
    return run != nullptr ? run({"--help"}) : UnknownCommand(argv[2]);
  }
  // "version" is a word of help only: as a command it is --version or -V.
  auto run = std::strcmp(name, "version") == 0 ? nullptr : FindCommand(name);
  if (run == nullptr) return UnknownCommand(name);
  return run(mirvactl::Arguments(argv + 2, argv + argc));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Dispatch(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mirvactl: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "mirvactl: unexpected failure\n");
  }
  return mirvactl::kExitFailure;
}
