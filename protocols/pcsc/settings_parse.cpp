// Parsers for the values of the [PCSC] settings, and rule matching.
#include <cctype>
#include <string_view>

#include "scard_status.h"
#include "settings.h"

namespace mirva::pcsc {
namespace {

// Checks and converts the text of single settings, and decides whether a rule applies to a
// request. Trim and SameNoCase let the parsers ignore surrounding blanks and, for keywords, case.
// Each parser writes its output only once the whole text is accepted, so a refused text leaves the
// caller's value as it was. Trim returns a view into the caller's characters, which must outlive
// it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.remove_suffix(1);
  }
  return text;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseShareMode(const std::string& text, ShareMode& mode) {
  std::string_view value = Trim(text);
  if (SameNoCase(value, "shared")) {
    mode = ShareMode::kShared;
    return true;
  }
  if (SameNoCase(value, "exclusive")) {
    mode = ShareMode::kExclusive;
    return true;
  }
  return false;
}

// Takes the parts between bars one by one: "T0 | t1" gives 1, then 2, and stores 3. An empty part
// is refused, so "T0|" fails; a repeated name changes nothing.
bool ParseProtocols(const std::string& text, uint32_t& protocols) {
  std::string_view rest = text;
  uint32_t bits = 0;
  for (;;) {
    size_t bar = rest.find('|');
    std::string_view part = Trim(rest.substr(0, bar));
    if (SameNoCase(part, "T0")) {
      bits |= scard::kProtocolT0;
    } else if (SameNoCase(part, "T1")) {
      bits |= scard::kProtocolT1;
    } else {
      return false;
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  protocols = bits;
  return true;
}

bool ParseDisposition(const std::string& text, Disposition& disposition) {
  std::string_view value = Trim(text);
  if (SameNoCase(value, "leave")) {
    disposition = Disposition::kLeave;
  } else if (SameNoCase(value, "reset")) {
    disposition = Disposition::kReset;
  } else if (SameNoCase(value, "unpower")) {
    disposition = Disposition::kUnpower;
  } else {
    return false;
  }
  return true;
}

bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
  std::string_view digits = Trim(text);
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits. Leading zeros
  // count towards the nine.
  if (digits.empty() || digits.size() > 9) return false;
  uint32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number > max) return false;
  value = number;
  return true;
}

// Only a 0 in the rule is a wildcard; a request with type 0 does not match a rule for type 2.
bool RuleCoversChannel(const ReaderRule& rule, uint8_t t, uint8_t k) {
  return (rule.channelType == 0 || rule.channelType == t) &&
         (rule.indexNumber == 0 || rule.indexNumber == k);
}

bool RuleMatches(const ReaderRule& rule, uint8_t t, uint8_t k, uint8_t pad, bool exclusivityCall) {
  if (!RuleCoversChannel(rule, t, k)) return false;
  if (!rule.pad.has_value()) return true;
  if (*rule.pad == pad) return true;
  // With t = 3, an exclusivity call carrying pad 3 matches a rule for PAD 0, while an ordinary
  // request with pad 3 does not.
  return exclusivityCall && pad == t && *rule.pad == 0;
}

}  // namespace mirva::pcsc
