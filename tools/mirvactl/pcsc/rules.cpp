// Reader rules against the configuration and the readers there are.
#include "pcsc/rules.h"

#include <cctype>

#include "library/config_names.h"
#include "pcsc/reader_choice.h"
#include "platform/platform.h"
#include "shared/decimal_value.h"

namespace mirvactl::pcsc {
namespace {

using mirva::platform::ProfileInt;

// The index number as the library passes it to the bridge (8 bits).
uint8_t IndexNumber(const std::string& text) {
  // Only the low 8 bits survive: a value of 300 becomes 44.
  return static_cast<uint8_t>(static_cast<uint16_t>(mirva::tree::DecimalValue(text.c_str())));
}

// Compares the bare file name without regard to case: "C:\Mirva\MirvaPCSC.dll" is reduced to
// "mirvapcsc.dll" and matches. The parameter is a copy because it is cut and lowered in place.
bool IsBridge(std::string library) {
  size_t slash = library.find_last_of("/\\");
  if (slash != std::string::npos) library.erase(0, slash + 1);
  for (char& c : library) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return library.rfind("mirvapcsc", 0) == 0;
}

// Zero stands for "any" in the channel type and the index, but PAD 0 is a value to match, so there
// only an absent optional means "any".
std::string Condition(const mirva::pcsc::ReaderRule& rule) {
  auto value = [](uint32_t number) {
    return number == 0 ? std::string("any") : std::to_string(number);
  };
  return "Tcanal=" + value(rule.channelType) + " Index=" + value(rule.indexNumber) +
         " PAD=" + (rule.pad ? std::to_string(*rule.pad) : std::string("any"));
}

// An exact name takes precedence over a prefix when a rule has both.
std::string Choice(const mirva::pcsc::ReaderChoice& choice) {
  if (!choice.exactName.empty()) return "Nom=" + choice.exactName;
  if (!choice.namePrefix.empty()) return "Prefixe=" + choice.namePrefix;
  return "first reader";
}

}  // namespace

// Follows each LAD to its library through the file: "Canal1.PAD2.LAD1" gives the sections
// Canal1.PAD2 and Canal1; if Canal1 has Protocole=3, NomLib is read from [Protocole3]. LADs whose
// library is not the bridge are dropped.
std::vector<BridgeLad> BridgeLads(const std::string& iniPath) {
  std::vector<BridgeLad> lads;
  for (const ConfiguredLad& lad : ConfiguredLads(iniPath)) {
    // "CanalN.PADj.LADk": the channel's and the PAD's sections.
    const std::string pad = lad.section.substr(0, lad.section.rfind(".LAD"));
    const std::string channel = pad.substr(0, pad.rfind(".PAD"));
    const uint32_t protocol = ProfileInt(channel.c_str(), "Protocole", 0, iniPath.c_str());
    const std::string library =
        ConfiguredText("Protocole" + std::to_string(protocol), "NomLib", iniPath);
    if (!IsBridge(library)) continue;
    BridgeLad bridgeLad;
    bridgeLad.name = lad.name;
    bridgeLad.channelType =
        static_cast<uint8_t>(ProfileInt(channel.c_str(), "Tcanal", 0, iniPath.c_str()));
    bridgeLad.indexNumber = IndexNumber(ConfiguredText(channel, "Index", iniPath));
    bridgeLad.pad = static_cast<uint8_t>(ProfileInt(pad.c_str(), "PAD", 0, iniPath.c_str()));
    lads.push_back(std::move(bridgeLad));
  }
  return lads;
}

// Builds the picks first and then hands each LAD to one of them. picks[i] belongs to
// settings.rules[i] and the default comes last, so with three rules index 3 is the default.
std::vector<RulePick> PickReaders(const mirva::pcsc::Settings& settings,
                                  const std::vector<BridgeLad>& lads,
                                  const std::vector<std::string>& readerNames) {
  std::vector<RulePick> picks;
  const mirva::pcsc::ReaderRule fallback = settings.DefaultRule();
  auto pick = [&readerNames](int number, const mirva::pcsc::ReaderRule& rule) {
    RulePick made{number,
                  number == 0 ? "no rule matches" : Condition(rule),
                  Choice(rule.choice),
                  std::nullopt,
                  {}};
    // Null when no listed reader fits the choice; reader then stays empty, but the pick is still
    // reported.
    const std::string* name = mirva::pcsc::ChooseReader(rule.choice, readerNames);
    if (name != nullptr) made.reader = *name;
    return made;
  };
  for (size_t i = 0; i < settings.rules.size(); ++i) {
    picks.push_back(pick(static_cast<int>(i + 1), settings.rules[i]));
  }
  // Must be in place before the LADs are handed out, because rules.size() is used as its index.
  picks.push_back(pick(0, fallback));
  for (const BridgeLad& lad : lads) {
    size_t serving = settings.rules.size();  // the default
    for (size_t i = 0; i < settings.rules.size(); ++i) {
      if (mirva::pcsc::RuleMatches(settings.rules[i], lad.channelType, lad.indexNumber, lad.pad,
                                   false)) {
        serving = i;
        // The first matching rule wins: a LAD that fits rules 1 and 2 is listed under rule 1 only.
        break;
      }
    }
    picks[serving].lads.push_back(lad.name);
  }
  return picks;
}

}  // namespace mirvactl::pcsc
