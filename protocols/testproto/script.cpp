// Reading the test library's section and the small value syntaxes it uses.
#include "script.h"

#include <cctype>
#include <cstring>

#include "platform/platform.h"

namespace mirva::testproto {
namespace {

// Indexed by the value of Entry, so the order must follow the enum; EntryByName turns a position
// back into an Entry.
constexpr std::array<const char*, kEntryCount> kNames = {
    "ProIdentify", "ProInit",       "ProTermin",         "ProGetStatus",
    "ProConnect",  "ProDisconnect", "ProSetExclusivity", "ProReleaseExclusivity",
    "ProExchange"};

// Result keys in Entry order; null where the entry point is not scripted.
constexpr std::array<const char*, kEntryCount> kResultKeys = {
    "Identify", "Init",       "Termin",         "GetStatus",
    "Connect",  "Disconnect", "SetExclusivity", "ReleaseExclusivity",
    "Exchange"};

constexpr uint32_t kValueSize = 1024;

std::string ReadKey(const char* iniPath, const std::string& section, const char* key) {
  char value[kValueSize];
  // The default is empty, so a missing key and an empty one look the same to the callers.
  platform::ProfileString(section.c_str(), key, "", value, sizeof value, iniPath);
  return value;
}

// The cast to unsigned char matters: isspace is undefined for negative char values, which accented
// letters can have.
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The items between commas, untrimmed: one more than there are commas.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The test is <= so that the item after a last comma counts: "5," gives "5", then start is 2,
  // equal to the size, and an empty item follows. Empty text gives one empty item.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// Never returns an empty list, and a bad item becomes 0 instead of being dropped: "1,x,0x10" gives
// 1, 0, 16.
std::vector<uint16_t> ParseList(const std::string& text) {
  std::vector<uint16_t> values;
  for (const std::string& item : SplitList(text)) values.push_back(ParseNumber(item));
  return values;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An absent key leaves the delay at 0; ParseNumber keeps it within 16 bits, so 65535 ms is the
// longest.
void ReadDelay(Script& script, const char* iniPath, const std::string& section, Entry entry,
               const char* key) {
  const std::string text = ReadKey(iniPath, section, key);
  if (!text.empty()) script.delayMs[static_cast<size_t>(entry)] = ParseNumber(text);
}

// "Exchange, Connect" -> a flag per entry point named by its result key.
std::array<bool, kEntryCount> ParseEntryKeys(const std::string& text) {
  std::array<bool, kEntryCount> flags{};
  for (const std::string& item : SplitList(text)) {
    const std::string key = Trim(item);
    for (size_t i = 0; i < kEntryCount; ++i) {
      // The match is exact and case-sensitive; an unknown key sets no flag and is not reported.
      if (key == kResultKeys[i]) flags[i] = true;
    }
  }
  return flags;
}

InitCalls ReadInitCalls(const char* iniPath, const std::string& section) {
  InitCalls calls;
  calls.manager = ReadKey(iniPath, section, "Manager");
  const std::string open = ReadKey(iniPath, section, "InitOpen");
  const size_t comma = open.find(',');
  // Without a comma there is no open at all. Only the first comma splits: "A,B,C" gives client "A"
  // and LAD "B,C".
  if (comma != std::string::npos) {
    calls.openClient = Trim(open.substr(0, comma));
    calls.openLad = Trim(open.substr(comma + 1));
  }
  const std::string init = ReadKey(iniPath, section, "InitMirva");
  if (!init.empty()) {
    const std::vector<uint16_t> values = ParseList(init);
    calls.initMirva = true;
    // Safe to index, as ParseList returns at least one value; "3" alone means type 3, index 0.
    calls.initType = values[0];
    calls.initIndex = values.size() > 1 ? values[1] : 0;
  }
  calls.version = ParseNumber(ReadKey(iniPath, section, "InitVersion")) != 0;
  const std::string close = ReadKey(iniPath, section, "CallClose");
  // Tested on the text, not the number, so that CallClose=0 still makes the call, with session 0.
  calls.close = !close.empty();
  calls.closeSession = ParseNumber(close);
  const std::string from = ReadKey(iniPath, section, "CallsIn");
  calls.from = ParseEntryKeys(from.empty() ? "Init" : from);
  return calls;
}

}  // namespace

const char* EntryName(Entry entry) {
  return kNames[static_cast<size_t>(entry)];
}

// Takes the exported names such as "ProInit", not the result keys of the script; *entry is left
// alone on failure.
bool EntryByName(const char* name, Entry* entry) {
  if (name == nullptr) return false;
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (std::strcmp(kNames[i], name) == 0) {
      *entry = static_cast<Entry>(i);
      return true;
    }
  }
  return false;
}

void ResultList::Assign(std::vector<uint16_t> values) {
  values_ = std::move(values);
  next_ = 0;
}

// The index stops on the last value: 1,2 gives 1, 2, 2 and so on. Nothing here locks;
// script_state.cpp calls it under its own lock.
uint16_t ResultList::Take() {
  if (values_.empty()) return 0;
  const uint16_t value = values_[next_];
  if (next_ + 1 < values_.size()) ++next_;
  return value;
}

uint16_t ParseNumber(const std::string& raw) {
  const std::string text = Trim(raw);
  size_t at = 0;
  unsigned base = 10;
  // A bare "0x" is too short for the prefix, goes on as decimal and reads as 0 because of its x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    at = 2;
    base = 16;
  }
  if (at == text.size()) return 0;
  uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = HexDigit(text[at]);
    // HexDigit also accepts letters, so the base test is what makes "1A" without a prefix read as
    // 0.
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return 0;
    value = value * base + static_cast<uint32_t>(digit);  // wraps; the low 16 bits count
  }
  // Larger values are cut, not refused: 70000 becomes 4464.
  return static_cast<uint16_t>(value);
}

// Skipping works per character, so a separator may even split a byte: "9 0" gives 0x90. A 0x
// prefix is not understood: its 0 counts as a digit, and "0x90" gives the single byte 0x09.
std::vector<uint8_t> ParseHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

// Builds a separate Script from its defaults, touching no shared state, so LoadScript can read the
// file before it takes the lock.
Script ReadScript(const char* iniPath, const std::string& section, const std::string& defaultLog) {
  Script script;
  for (size_t i = 0; i < kEntryCount; ++i) {
    const std::string text = ReadKey(iniPath, section, kResultKeys[i]);
    if (!text.empty()) script.results[i].Assign(ParseList(text));
  }
  const std::string version = ReadKey(iniPath, section, "Version");
  if (!version.empty()) {
    // Shorter values are padded with NUL bytes.
    for (size_t i = 0; i < sizeof script.version; ++i) {
      script.version[i] = i < version.size() ? version[i] : '\0';
    }
  }
  script.reply = ParseHex(ReadKey(iniPath, section, "Reply"));
  script.replyEcho = ParseNumber(ReadKey(iniPath, section, "ReplyEcho")) != 0;
  // Checked for empty first, since ParseNumber would turn a missing key into 0 and lose the
  // default 0x10.
  const std::string tooSmall = ReadKey(iniPath, section, "ExchangeTooSmall");
  if (!tooSmall.empty()) script.exchangeTooSmall = ParseNumber(tooSmall);
  ReadDelay(script, iniPath, section, Entry::kConnect, "ConnectDelayMs");
  ReadDelay(script, iniPath, section, Entry::kDisconnect, "DisconnectDelayMs");
  ReadDelay(script, iniPath, section, Entry::kExchange, "ExchangeDelayMs");
  script.logPath = ReadKey(iniPath, section, "Log");
  if (script.logPath.empty()) script.logPath = defaultLog;
  script.throws = ParseEntryKeys(ReadKey(iniPath, section, "Throw"));
  script.exits = ParseEntryKeys(ReadKey(iniPath, section, "ExitIn"));
  script.exitCode = ParseNumber(ReadKey(iniPath, section, "ExitCode"));
  script.exitWitness = ParseNumber(ReadKey(iniPath, section, "ExitWitness")) != 0;
  script.initCalls = ReadInitCalls(iniPath, section);
  return script;
}

}  // namespace mirva::testproto
