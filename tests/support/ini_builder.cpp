// The mirva.ini builder for tests.
#include "ini_builder.h"

#include <algorithm>

namespace mirva::test {

// Keeps sections and keys in vectors rather than maps, so that Text writes them in the order they
// were first set. Set adds or replaces, the erase methods ignore names that are absent, and each
// returns the object so that calls chain. Builders such as OneChannelIni give a base text which a
// case then alters.
Ini& Ini::Set(const std::string& section, const std::string& key, const std::string& value) {
  auto s = std::find_if(sections_.begin(), sections_.end(),
                        [&](const auto& entry) { return entry.first == section; });
  if (s == sections_.end()) {
    sections_.push_back({section, {}});
    // push_back may move the vector's storage, which makes s invalid, so it is taken again from
    // the end.
    s = sections_.end() - 1;
  }
  auto k = std::find_if(s->second.begin(), s->second.end(),
                        [&](const auto& entry) { return entry.first == key; });
  if (k == s->second.end()) {
    s->second.push_back({key, value});
  } else {
    // Replacing in place leaves the key at its old position.
    k->second = value;
  }
  return *this;
}

Ini& Ini::Erase(const std::string& section, const std::string& key) {
  for (auto& s : sections_) {
    if (s.first != section) continue;
    // The section stays even when its last key goes, and Text still writes its header.
    s.second.erase(std::remove_if(s.second.begin(), s.second.end(),
                                  [&](const auto& entry) { return entry.first == key; }),
                   s.second.end());
  }
  return *this;
}

Ini& Ini::EraseSection(const std::string& section) {
  sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                 [&](const auto& entry) { return entry.first == section; }),
                  sections_.end());
  return *this;
}

Ini& Ini::Append(const std::string& text) {
  tail_ += text;
  return *this;
}

std::string Ini::Text() const {
  std::string text;
  for (const auto& [name, keys] : sections_) {
    text += "[" + name + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  }
  // The tail comes last even if sections are set after Append.
  return text + tail_;
}

Ini OneChannelIni() {
  Ini ini;
  ini.Set("CONFIG", "NbCanaux", "1")
      .Set("Canal1", "Tcanal", "2")
      .Set("Canal1", "Index", "1")
      .Set("Canal1", "Protocole", "5")
      .Set("Canal1", "NbPAD", "1")
      .Set("Canal1.PAD1", "PAD", "0")
      .Set("Canal1.PAD1", "NbLAD", "1")
      .Set("Canal1.PAD1.LAD1", "LAD", "1")
      .Set("Canal1.PAD1.LAD1", "NomLAD", "LECT1");
  return ini;
}

}  // namespace mirva::test
