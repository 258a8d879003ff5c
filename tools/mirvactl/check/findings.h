// What `mirvactl check` finds in a configuration: each finding names the
// section, key and value at fault and, when it leads to one, the result code
// the library gives for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvactl {

enum class Severity { kError, kWarning };

struct Finding {
  Severity severity = Severity::kWarning;
  uint16_t code = 0;  // the library's result it leads to; 0 for none
  std::string section;
  std::string key;
  std::string value;
  std::string message;
  // The channel whose LADs the finding makes unusable, and those LADs.
  std::string channel{};
  std::vector<std::string> lads{};
  // A service that is down at check time (a reader link refused): a
  // warning unless the check is strict.
  bool serviceDown = false;
  // The NomLib whose own result code is (a code the library passes on).
  std::string protocolLibrary{};
};

// "LECT1, CARTE".
std::string LadList(const std::vector<std::string>& lads);
// "[Canal2] LADs LECT3, LECT4 cannot be used".
std::string LadsUnusable(const std::string& channel, const std::vector<std::string>& lads);

using Findings = std::vector<Finding>;

// A protocol number and the channel section that first names it.
struct UsedProtocol {
  unsigned protocol;
  std::string channelSection;
};

// A channel the library inserts into its tree, with its LADs' main names.
struct ConfiguredChannel {
  std::string section;       // "Canal2"
  std::string index;         // its Index text
  uint16_t indexNumber = 0;  // the index number, 16 bits as the library keeps it
  unsigned protocol = 0;
  std::vector<std::string> lads{};
};

}  // namespace mirvactl
