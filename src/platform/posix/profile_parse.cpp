// Parsing a profile file's text into sections and keys, as the Windows
// profile functions do: lines end at CR or LF, blanks around names and values
// go, a section header runs from '[' to the last ']' of its line, a line
// without '=' is a key without value, and keys before the first header
// belong to a section with an empty name. Names and values end at a NUL
// byte, as C strings would.
#include <string>
#include <string_view>

#include "platform/posix/profile_text.h"

namespace mirva::platform::profile {
namespace {

std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Names are compared without regard to ASCII case only: other bytes of the
// code page are distinct, as the Windows functions treat them.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

ProfileText::ProfileText(std::string_view ansi) {
  Keys* current = &sections_[std::string()];
  size_t start = 0;
  while (start < ansi.size()) {
    size_t end = start;
    while (end < ansi.size() && !IsLineEnd(ansi[end])) ++end;
    ParseLine(ansi.substr(start, end - start), current);
    while (end < ansi.size() && IsLineEnd(ansi[end])) ++end;
    start = end;
  }
}

void ProfileText::ParseLine(std::string_view line, Keys*& current) {
  line = TrimBlanks(line);
  if (line.empty()) return;
  if (line.front() == '[') {
    size_t close = line.rfind(']');
    // A header without ']' is dropped; its keys stay in the section before.
    if (close == std::string_view::npos) return;
    std::string name = Folded(UpToNul(TrimBlanks(line.substr(1, close - 1))));
    auto [where, added] = sections_.try_emplace(std::move(name));
    // Only the first section of a name is ever searched.
    current = added ? &where->second : nullptr;
    return;
  }
  if (current == nullptr) return;
  size_t equals = line.find('=');
  Key key;
  std::string_view name = line;
  if (equals != std::string_view::npos) {
    name = TrimBlanks(line.substr(0, equals));
    key.value = std::string(UpToNul(TrimBlanks(line.substr(equals + 1))));
    key.hasValue = true;
  }
  current->try_emplace(Folded(UpToNul(name)), std::move(key));
}

const std::string* ProfileText::Find(std::string_view section, std::string_view key) const {
  auto s = sections_.find(Folded(TrimBlanks(section)));
  if (s == sections_.end()) return nullptr;
  auto k = s->second.find(Folded(TrimBlanks(key)));
  if (k == s->second.end() || !k->second.hasValue) return nullptr;
  return &k->second.value;
}

}  // namespace mirva::platform::profile
