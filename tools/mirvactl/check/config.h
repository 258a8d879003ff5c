// The configuration file read the way the library reads it at
// initialisation, with the first refused key named, plus the warnings about
// what usually goes wrong in such files.
#pragma once

#include <string>

#include "check/findings.h"

namespace mirvactl {

struct ConfigReview {
  Findings findings;
  // Protocols of the channels read before the first refused key, in file order.
  std::vector<UsedProtocol> protocols;
};

// Walks iniPath channel by channel in the library's order. The first key
// the library would refuse becomes an error finding with its code; the walk
// stops there as the library does.
ConfigReview ReviewConfiguration(const std::string& iniPath);

}  // namespace mirvactl
