// mirvactl codes: the library's one table of result codes, and the tables
// of the project's protocol libraries for the codes the library passes on.
#include <cstdio>
#include <optional>

#include "cli.h"
#include "codes_text.h"
#include "commands.h"
#include "exit_codes.h"
#include "help.h"
#include "protocol_codes.h"
#include "shared/result_codes.h"

namespace mirvactl {

namespace {

// Explains result codes, from the library's own table or, with --protocol, from the table of one
// protocol library. CodesCommand settles the table first, because that decides how the code
// argument is read, and then either lists the whole table or looks up one code. A code absent from
// the library's table goes to ForeignCode, which searches the protocol tables. A code found
// nowhere gives a failing exit code.
void PrintCode(const mirva::ResultCodeInfo& info) {
  std::printf("0x%04X  %s\n        %s\n", info.code, info.name, info.meaning);
  if (info.remedy[0] != '\0') std::printf("        fix: %s\n", info.remedy);
}

void PrintProtocolCode(const ProtocolCode& code) {
  std::printf("0x%04X  %s\n        %s\n", code.code, code.name, code.meaning);
}

// Returns a pointer into the table itself, so it is valid only as long as the table is, or null
// when the code is absent.
const ProtocolCode* FindIn(const ProtocolTable& table, uint16_t code) {
  for (const ProtocolCode& entry : table.codes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

int ProtocolCodes(const ProtocolTable& table, const std::optional<uint16_t>& code) {
  if (!code) {
    std::printf("Codes of the %s protocol library:\n", table.protocol);
    for (const ProtocolCode& entry : table.codes) PrintProtocolCode(entry);
    return kExitOk;
  }
  if (const ProtocolCode* entry = FindIn(table, *code)) {
    PrintProtocolCode(*entry);
    return kExitOk;
  }
  std::printf("0x%04X is not a code of the %s protocol library\n", *code, table.protocol);
  return kExitFailure;
}

// A value the library only passes on: what each protocol library means by it.
int ForeignCode(uint16_t code) {
  std::printf(
      "0x%04X is not a code of the library: a protocol library's own result, passed "
      "on unchanged\n",
      code);
  // The search goes on after a match, because two protocol libraries may use the same number with
  // different meanings.
  bool known = false;
  for (const ProtocolTable& table : ProtocolTables()) {
    if (const ProtocolCode* entry = FindIn(table, code)) {
      std::printf("  %s: %s, %s\n", table.protocol, entry->name, entry->meaning);
      known = true;
    }
  }
  if (!known)
    std::printf("  none of the project's protocol libraries (%s) uses it\n",
                ProtocolNames().c_str());
  return known ? kExitOk : kExitFailure;
}

}  // namespace

int CodesCommand(const Arguments& args) {
  ParsedOptions options;
  std::string error;
  if (!ParseOptions(args, {{"protocol", true}}, options, error)) return UsageError("codes", error);
  if (options.help) {
    std::printf("%s", CodesHelp());
    return kExitOk;
  }
  if (options.positional.size() > 1) return UsageError("codes", "expected at most one CODE");
  // Null stands for the library's own table.
  const ProtocolTable* table = nullptr;
  if (options.Has("protocol")) {
    table = FindProtocolTable(options.Get("protocol"));
    if (table == nullptr) {
      return UsageError("codes", "no protocol library '" + options.Get("protocol") +
                                     "' (known: " + ProtocolNames() + ")");
    }
  }
  std::optional<uint16_t> code;
  if (!options.positional.empty()) {
    // With a protocol table the argument is read by ParseNumber with 0xFFFF as its limit, so that
    // the cast to 16 bits loses nothing. Without one, ParseCode reads it.
    if (table == nullptr) {
      code = ParseCode(options.positional[0]);
    } else if (std::optional<uint32_t> number = ParseNumber(options.positional[0], 0xFFFF)) {
      code = static_cast<uint16_t>(*number);
    }
    // An empty code is an error only here, where an argument was given; further down it means that
    // the whole table is listed.
    if (!code) {
      return UsageError("codes", "'" + options.positional[0] + "' is neither a number nor a name");
    }
  }
  // With --protocol the library's own table is not consulted, even for a code the protocol table
  // lacks.
  if (table != nullptr) return ProtocolCodes(*table, code);
  if (!code) {
    for (const mirva::ResultCodeInfo& info : mirva::ResultCodes()) PrintCode(info);
    std::printf(
        "Any other value is a protocol library's own result, passed on unchanged\n"
        "(see 'mirvactl codes --protocol %s').\n",
        ProtocolNames().c_str());
    return kExitOk;
  }
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(*code);
  if (info == nullptr) return ForeignCode(*code);
  PrintCode(*info);
  return kExitOk;
}

}  // namespace mirvactl
