// mirvactl trace: a trace file decoded into the two trees.
#include <cstdio>
#include <vector>

#include "commands/commands.h"
#include "commands/help.h"
#include "os.h"
#include "render/records.h"
#include "render/render.h"
#include "support/cli.h"
#include "support/exit_codes.h"
#include "support/read_file.h"

namespace mirvactl {

// Turns a trace file into text, JSON or DOT on standard output, without loading the library. The
// whole file is read into memory, split into raw records and built into Trees before anything is
// rendered, so a file that fails to decode gives a message on stderr and no partial output. Usage
// errors are settled before the file is opened.
int TraceCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done =
          StartCommand("trace", args, {{"json", false}, {"dot", false}}, TraceHelp(), options)) {
    return *done;
  }
  std::string error;
  if (options.positional.size() != 1) return UsageError("trace", "expected one trace FILE");
  if (options.Has("json") && options.Has("dot")) {
    return UsageError("trace", "--json and --dot exclude each other");
  }
  const std::string path = tool_os::TargetPath(options.positional[0]);
  std::vector<uint8_t> file;
  std::string reason;
  if (!ReadWholeFile(path, file, reason)) {
    std::fprintf(stderr, "mirvactl: trace: cannot open %s: %s\n", path.c_str(), reason.c_str());
    return kExitInput;
  }
  std::vector<RawRecord> records;
  Trees trees;
  // The || stops at the first failure: BuildTrees runs only on records from a successful split,
  // and error comes from the stage that failed.
  if (!SplitTraceFile(file, records, error) || !BuildTrees(records, trees, error)) {
    std::fprintf(stderr, "mirvactl: trace: %s: %s\n", path.c_str(), error.c_str());
    return kExitInput;
  }
  if (options.Has("json")) {
    std::printf("%s", RenderJson(trees).c_str());
  } else if (options.Has("dot")) {
    std::printf("%s", RenderDot(trees).c_str());
  } else {
    std::printf("%s", RenderText(trees).c_str());
  }
  return kExitOk;
}

}  // namespace mirvactl
