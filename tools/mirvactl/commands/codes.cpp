// mirvactl codes: the library's one table of result codes, and the tables
// of the project's protocol libraries for the codes the library passes on.
#include <cstdio>
#include <optional>

#include "codes/protocol_tables.h"
#include "codes/text.h"
#include "commands/commands.h"
#include "commands/help.h"
#include "shared/result_codes.h"
#include "support/cli.h"
#include "support/exit_codes.h"
#include "support/json_text.h"

namespace mirvactl {

namespace {

// Looks codes up in the library's table, in one protocol library's table, or in the protocol
// tables as a fallback, and answers in text or JSON. CodesCommand settles the table first, then
// the code, then the output form, and hands over to one function for that combination. Those
// functions also choose the exit code: kExitOk for a list or a code that was found, kExitFailure
// for a valid number that nothing defines. Malformed arguments go through UsageError instead.
void PrintCode(const mirva::ResultCodeInfo& info) {
  std::printf("0x%04X  %s\n        %s\n", info.code, info.name, info.meaning);
  if (info.remedy[0] != '\0') std::printf("        fix: %s\n", info.remedy);
}

void PrintProtocolCode(const ProtocolCode& code) {
  std::printf("0x%04X  %s\n        %s\n", code.code, code.name, code.meaning);
}

int ProtocolCodes(const ProtocolTable& table, const std::optional<uint16_t>& code) {
  // No code means the whole table is wanted, which always succeeds.
  if (!code) {
    std::printf("Codes of the %s protocol library:\n", table.protocol);
    for (const ProtocolCode& entry : table.codes) PrintProtocolCode(entry);
    return kExitOk;
  }
  if (const ProtocolCode* entry = FindProtocolCode(table, *code)) {
    PrintProtocolCode(*entry);
    return kExitOk;
  }
  std::printf("0x%04X is not a code of the %s protocol library\n", *code, table.protocol);
  return kExitFailure;
}

// A value the library only passes on: what each protocol library means by it.
int ExplainForeignCode(uint16_t code) {
  std::printf(
      "0x%04X is not a code of the library: a protocol library's own result, passed "
      "on unchanged\n",
      code);
  bool known = false;
  // Does not stop at the first hit: the tables are independent, so the same number may mean
  // something different in each, and the caller is shown every reading.
  for (const ProtocolTable& table : ProtocolTables()) {
    if (const ProtocolCode* entry = FindProtocolCode(table, code)) {
      std::printf("  %s: %s, %s\n", table.protocol, entry->name, entry->meaning);
      known = true;
    }
  }
  if (!known)
    std::printf("  none of the project's protocol libraries (%s) uses it\n",
                ProtocolNames().c_str());
  return known ? kExitOk : kExitFailure;
}

// --json: the same answers as one object on one line.
std::string LibraryCodeJson(const mirva::ResultCodeInfo& info) {
  return "{\"code\": " + std::to_string(info.code) + ", \"name\": " + JsonQuote(info.name) +
         ", \"meaning\": " + JsonQuote(info.meaning) + ", \"fix\": " + JsonQuote(info.remedy) + "}";
}

std::string ProtocolCodeJson(const ProtocolCode& code) {
  return "{\"code\": " + std::to_string(code.code) + ", \"name\": " + JsonQuote(code.name) +
         ", \"meaning\": " + JsonQuote(code.meaning) + "}";
}

template <typename Range, typename Render>
std::string JsonArray(const Range& items, Render render) {
  std::string out = "[";
  // out starts as "[", so a size above 1 means an item is already there and a comma is due.
  for (const auto& item : items) out += (out.size() > 1 ? ", " : "") + render(item);
  return out + "]";
}

// Hands rc back so that a caller can print its answer and return the exit code in one statement.
int PrintJson(const std::string& json, int rc) {
  std::printf("%s\n", json.c_str());
  return rc;
}

int ProtocolCodesJson(const ProtocolTable& table, const std::optional<uint16_t>& code) {
  // Both answers open with the protocol's name; a list then has "codes", a single lookup "code"
  // and "entry".
  const std::string head = "{\"protocol\": " + JsonQuote(table.protocol);
  if (!code)
    return PrintJson(head + ", \"codes\": " + JsonArray(table.codes, ProtocolCodeJson) + "}",
                     kExitOk);
  // An unknown code still gives a complete object, with a null entry, and only the exit code marks
  // it as a failure, as in the text form.
  const ProtocolCode* entry = FindProtocolCode(table, *code);
  return PrintJson(head + ", \"code\": " + std::to_string(*code) + ", \"entry\": " +
                       (entry != nullptr ? ProtocolCodeJson(*entry) : "null") + "}",
                   entry != nullptr ? kExitOk : kExitFailure);
}

// One code: the library's entry, or null and what each protocol library
// means by it.
int OneCodeJson(uint16_t code) {
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  std::string protocols;
  for (const ProtocolTable& table : ProtocolTables()) {
    // The library's own entry takes precedence: once it exists the protocol tables are not
    // searched, and "protocols" comes out as an empty array.
    if (info != nullptr) break;
    if (const ProtocolCode* entry = FindProtocolCode(table, code)) {
      protocols += (protocols.empty() ? "" : ", ") + std::string("{\"protocol\": ") +
                   JsonQuote(table.protocol) + ", \"name\": " + JsonQuote(entry->name) +
                   ", \"meaning\": " + JsonQuote(entry->meaning) + "}";
    }
  }
  // Either source is enough for success; only a code missing from both returns kExitFailure.
  const bool known = info != nullptr || !protocols.empty();
  return PrintJson("{\"code\": " + std::to_string(code) +
                       ", \"library\": " + (info != nullptr ? LibraryCodeJson(*info) : "null") +
                       ", \"protocols\": [" + protocols + "]}",
                   known ? kExitOk : kExitFailure);
}

int AllCodesJson() {
  std::string names;
  // Gives just the names of the protocol libraries; their codes are listed through --protocol.
  for (const ProtocolTable& table : ProtocolTables()) {
    names += (names.empty() ? "" : ", ") + JsonQuote(table.protocol);
  }
  return PrintJson("{\"codes\": " + JsonArray(mirva::ResultCodes(), LibraryCodeJson) +
                       ", \"protocols\": [" + names + "]}",
                   kExitOk);
}

}  // namespace

int CodesCommand(const Arguments& args) {
  ParsedOptions options;
  // A value in done means the command is already finished, and that value is its exit code.
  if (auto done = StartCommand("codes", args, {{"protocol", true}, {"json", false}}, CodesHelp(),
                               options)) {
    return *done;
  }
  if (options.positional.size() > 1) return UsageError("codes", "expected at most one CODE");
  // Stays null without --protocol, and the steps below read that as the library's own table.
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
    // ParseCode knows only the library's names, so it is used only without --protocol. With a
    // protocol table the argument must be a number up to 0xFFFF.
    if (table == nullptr) {
      code = ParseCode(options.positional[0]);
    } else if (std::optional<uint32_t> number = ParseNumber(options.positional[0], 0xFFFF)) {
      code = static_cast<uint16_t>(*number);
    }
    // Reached only when a CODE was given, so from here on an empty code can only mean that none
    // was, and the whole list is wanted.
    if (!code) {
      return UsageError("codes", "'" + options.positional[0] + "' is neither a number nor a name");
    }
  }
  // JSON is handled completely here, so what follows deals with text only.
  if (options.Has("json")) {
    if (table != nullptr) return ProtocolCodesJson(*table, code);
    return code ? OneCodeJson(*code) : AllCodesJson();
  }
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
  // The protocol tables are searched only after the library's own table has no entry, the same
  // order as in OneCodeJson.
  if (info == nullptr) return ExplainForeignCode(*code);
  PrintCode(*info);
  return kExitOk;
}

}  // namespace mirvactl
