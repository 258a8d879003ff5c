// The bridge's settings: the [PCSC] section of mirva.ini and its reader
// rules [PCSC.Lecteur1] .. [PCSC.Lecteur<NbLecteurs>].
//
// A rule says which PC/SC reader serves a channel (type and index number)
// and PAD; the first rule that matches a request wins, and a request that no
// rule matches goes to the first reader PC/SC lists. With no section at all
// every channel uses the first reader, shared, T=0 or T=1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirva::pcsc {

enum class ShareMode { kShared, kExclusive };
enum class Disposition { kLeave, kReset, kUnpower };

// How a reader is picked from the names PC/SC lists.
struct ReaderChoice {
  std::string exactName;   // "Nom": this name exactly
  std::string namePrefix;  // "Prefixe": the first name that begins with it
  // Neither set: the first reader listed.
};

struct ReaderRule {
  uint8_t channelType = 0;     // 0: every type
  uint8_t indexNumber = 0;     // 0: every index number
  std::optional<uint8_t> pad;  // none: every PAD
  ReaderChoice choice;
  ShareMode share = ShareMode::kShared;
  uint32_t protocols = 0;  // scard protocol bits
};

struct Settings {
  ShareMode share = ShareMode::kShared;
  uint32_t protocols = 0;   // set by LoadSettings (T0|T1 by default)
  uint32_t cardWaitMs = 0;  // "AttenteCarte": wait for a card at first use
  Disposition disposition = Disposition::kLeave;
  std::vector<ReaderRule> rules;  // in file order

  // The rule used when nothing matches: first reader, global share/protocols.
  ReaderRule DefaultRule() const;
};

inline constexpr uint32_t kMaxCardWaitMs = 60000;
inline constexpr int kMaxRules = 64;

// Reads the settings from the file at iniPath. Returns 0, or kBadSettings for
// a value outside what docs/pcsc.md allows (settings then partly read).
uint16_t LoadSettings(const char* iniPath, Settings& settings);

// The pure parsers behind LoadSettings; each returns false for a bad text.
bool ParseShareMode(const std::string& text, ShareMode& mode);
bool ParseProtocols(const std::string& text, uint32_t& protocols);
bool ParseDisposition(const std::string& text, Disposition& disposition);
// A decimal number from 0 to max, digits only (blanks around allowed).
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value);

// Does the rule cover channel type t, index number k and PAD value pad?
// Exclusivity calls get the channel type in place of PAD 0, so for them a
// PAD value equal to t also matches a rule written for PAD 0.
bool RuleMatches(const ReaderRule& rule, uint8_t t, uint8_t k, uint8_t pad, bool exclusivityCall);
bool RuleCoversChannel(const ReaderRule& rule, uint8_t t, uint8_t k);

}  // namespace mirva::pcsc
