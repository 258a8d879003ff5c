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
};

using Findings = std::vector<Finding>;

// A protocol number and the channel section that first names it.
struct UsedProtocol {
  unsigned protocol;
  std::string channelSection;
};

}  // namespace mirvactl
