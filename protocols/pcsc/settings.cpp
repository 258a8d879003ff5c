// Reading the [PCSC] section and its reader rules from mirva.ini, through
// the same profile functions the manager uses.
#include "settings.h"

#include <string>

#include "bridge_codes.h"
#include "platform/platform.h"
#include "scard_status.h"

namespace mirva::pcsc {
namespace {

// Turns the ini file into a Settings value, stopping at the first value that is refused.
// LoadSettings calls ReadAll, which reads the global section first and then one numbered section
// for each rule, because the rules start from the global share mode and protocols. Text is fetched
// through ReadText and checked by the parsers declared in settings.h. An empty text is not an
// error: it leaves the default or inherited value in place.
constexpr const char* kSection = "PCSC";
constexpr uint32_t kTextSize = 256;

std::string ReadText(const std::string& section, const char* key, const char* path) {
  char buffer[kTextSize] = {};
  platform::ProfileString(section.c_str(), key, "", buffer, kTextSize, path);
  return buffer;
}

// Each reader reads one key; an empty or missing key keeps the value given.
bool ReadShare(const std::string& section, const char* path, ShareMode& mode) {
  std::string text = ReadText(section, "Partage", path);
  return text.empty() || ParseShareMode(text, mode);
}

bool ReadProtocols(const std::string& section, const char* path, uint32_t& protocols) {
  std::string text = ReadText(section, "Protocoles", path);
  return text.empty() || ParseProtocols(text, protocols);
}

bool ReadNumber(const std::string& section, const char* key, uint32_t max, const char* path,
                uint32_t& value) {
  std::string text = ReadText(section, key, path);
  return text.empty() || ParseNumber(text, max, value);
}

// Builds one rule from its own section; number 2 reads [PCSC.Lecteur2]. Type and index start at 0,
// so leaving a key out makes the rule cover every type or every index. The limit of 255 keeps the
// casts to uint8_t lossless.
bool ReadRule(int number, const Settings& settings, const char* path, ReaderRule& rule) {
  const std::string section = std::string(kSection) + ".Lecteur" + std::to_string(number);
  uint32_t type = 0;
  uint32_t index = 0;
  if (!ReadNumber(section, "Tcanal", 255, path, type)) return false;
  if (!ReadNumber(section, "Index", 255, path, index)) return false;
  std::string padText = ReadText(section, "PAD", path);
  // A missing PAD must stay distinct from PAD 0: the first leaves the optional empty and matches
  // every PAD, the second stores a 0 to be compared.
  if (!padText.empty()) {
    uint32_t pad = 0;
    if (!ParseNumber(padText, 255, pad)) return false;
    rule.pad = static_cast<uint8_t>(pad);
  }
  rule.channelType = static_cast<uint8_t>(type);
  rule.indexNumber = static_cast<uint8_t>(index);
  rule.choice.exactName = ReadText(section, "Nom", path);
  rule.choice.namePrefix = ReadText(section, "Prefixe", path);
  // An exact name and a prefix are two ways to pick a reader, so a rule that gives both is
  // refused.
  if (!rule.choice.exactName.empty() && !rule.choice.namePrefix.empty()) return false;
  // The global values go in before the rule's own keys are read, since an empty key leaves its
  // target untouched.
  rule.share = settings.share;
  rule.protocols = settings.protocols;
  return ReadShare(section, path, rule.share) && ReadProtocols(section, path, rule.protocols);
}

bool ReadAll(const char* path, Settings& settings) {
  settings = Settings{};
  // A plain Settings has no protocol bits at all, so the default has to be set here.
  settings.protocols = scard::kProtocolT0 | scard::kProtocolT1;
  const std::string section = kSection;
  uint32_t ruleCount = 0;
  if (!ReadShare(section, path, settings.share)) return false;
  if (!ReadProtocols(section, path, settings.protocols)) return false;
  if (!ReadNumber(section, "AttenteCarte", kMaxCardWaitMs, path, settings.cardWaitMs)) {
    return false;
  }
  std::string disposition = ReadText(section, "Deconnexion", path);
  if (!disposition.empty() && !ParseDisposition(disposition, settings.disposition)) return false;
  if (!ReadNumber(section, "NbLecteurs", kMaxRules, path, ruleCount)) return false;
  // Sections count from 1. A section that is absent still yields a rule, one that covers every
  // channel and PAD, and as the first match wins it hides the rules after it.
  for (uint32_t n = 1; n <= ruleCount; ++n) {
    ReaderRule rule;
    if (!ReadRule(static_cast<int>(n), settings, path, rule)) return false;
    settings.rules.push_back(rule);
  }
  return true;
}

}  // namespace

ReaderRule Settings::DefaultRule() const {
  ReaderRule rule;
  rule.share = share;
  rule.protocols = protocols;
  return rule;
}

uint16_t LoadSettings(const char* iniPath, Settings& settings) {
  if (iniPath == nullptr) return kBadSettings;
  bool good = ReadAll(iniPath, settings);
  // The profile reader keeps the parsed file; nothing else here reads it.
  platform::ProfileFlush();
  return good ? kOk : kBadSettings;
}

}  // namespace mirva::pcsc
