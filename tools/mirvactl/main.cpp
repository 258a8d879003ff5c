// mirvactl: looks into the reader access manager from a terminal, through
// the library's ten exports only (loaded at run time).
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands.h"
#include "exit_codes.h"
#include "help.h"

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

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "%s", mirvactl::MainHelp());
    return mirvactl::kExitUsage;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
      std::strcmp(name, "help") == 0) {
    std::printf("%s", mirvactl::MainHelp());
    return mirvactl::kExitOk;
  }
  if (std::strcmp(name, "--version") == 0) {
    return mirvactl::VersionCommand(mirvactl::Arguments(argv + 2, argv + argc));
  }
  for (const CommandEntry& command : kCommands) {
    if (std::strcmp(name, command.name) == 0) {
      return command.run(mirvactl::Arguments(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "mirvactl: unknown command '%s' (see 'mirvactl --help')\n", name);
  return mirvactl::kExitUsage;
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
