// mirvactl codes: the library's one table of result codes.
#include <cstdio>
#include <optional>

#include "api/result_codes.h"
#include "cli.h"
#include "codes_text.h"
#include "commands.h"
#include "exit_codes.h"
#include "help.h"

namespace mirvactl {

namespace {

void PrintCode(const mirva::ResultCodeInfo& info) {
  std::printf("0x%04X  %s\n        %s\n", info.code, info.name, info.meaning);
  if (info.remedy[0] != '\0') std::printf("        fix: %s\n", info.remedy);
}

}  // namespace

int CodesCommand(const Arguments& args) {
  ParsedOptions options;
  std::string error;
  if (!ParseOptions(args, {}, options, error)) return UsageError("codes", error);
  if (options.help) {
    std::printf("%s", CodesHelp());
    return kExitOk;
  }
  if (options.positional.size() > 1) return UsageError("codes", "expected at most one CODE");
  if (options.positional.empty()) {
    for (const mirva::ResultCodeInfo& info : mirva::ResultCodes()) PrintCode(info);
    std::printf("Any other value is a protocol library's own result, passed on unchanged.\n");
    return kExitOk;
  }
  const std::optional<uint16_t> code = ParseCode(options.positional[0]);
  if (!code) {
    return UsageError("codes", "'" + options.positional[0] + "' is neither a number nor a name");
  }
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(*code);
  if (info == nullptr) {
    std::printf(
        "0x%04X is not a code of the library: a protocol library's own result, passed "
        "on unchanged\n",
        *code);
    return kExitFailure;
  }
  PrintCode(*info);
  return kExitOk;
}

}  // namespace mirvactl
