// The configuration file read the way the library reads it at
// initialisation, with the first refused key named, plus the warnings about
// what usually goes wrong in such files.
#pragma once

#include <map>
#include <string>

#include "check/findings.h"

namespace mirvactl {

struct ConfigReview {
  Findings findings;
  // Protocols of the channels read before the first refused key, in file order.
  std::vector<UsedProtocol> protocols;
  // The channels read, in file order, and every section the walk read, by
  // its name in lower case (the profile functions match names so).
  std::vector<ConfiguredChannel> channels;
  std::map<std::string, std::string> readSections;
  bool complete = false;  // no key was refused: the walk read all the library reads
};

// Walks iniPath channel by channel in the library's order. The first key
// the library would refuse becomes an error finding with its code; the walk
// stops there as the library does.
ConfigReview ReviewConfiguration(const std::string& iniPath);

}  // namespace mirvactl
