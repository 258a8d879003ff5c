// Builds mirva.ini texts for tests: sections in order, keys in order, with
// set and erase so that a case states only what it changes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mirva::test {

class Ini {
 public:
  Ini& Set(const std::string& section, const std::string& key, const std::string& value);
  Ini& Erase(const std::string& section, const std::string& key);
  Ini& EraseSection(const std::string& section);
  // Raw text appended after the sections.
  Ini& Append(const std::string& text);
  std::string Text() const;

 private:
  using Keys = std::vector<std::pair<std::string, std::string>>;
  std::vector<std::pair<std::string, Keys>> sections_;
  std::string tail_;
};

// One channel (type 2, index 1, protocol 5) with PAD 0 holding LAD 1 named
// LECT1; no protocol library section.
Ini OneChannelIni();

}  // namespace mirva::test
