// Reader choice and the PC/SC multi-string format.
#include "reader_choice.h"

#include <cstring>

namespace mirva::pcsc {

// Unpacks PC/SC's reader list into names and picks the first, in list order, that equals the
// rule's exact name or, if that is empty, starts with its prefix. The result points into the
// caller's vector.
const std::string* ChooseReader(const ReaderChoice& choice, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (!choice.exactName.empty()) {
      if (name == choice.exactName) return &name;
    } else if (name.compare(0, choice.namePrefix.size(), choice.namePrefix) == 0) {
      return &name;  // an empty prefix takes the first reader
    }
  }
  return nullptr;
}

std::vector<std::string> SplitMultiString(const char* text, size_t length) {
  std::vector<std::string> names;
  size_t at = 0;
  while (text != nullptr && at < length && text[at] != '\0') {
    const void* end = std::memchr(text + at, '\0', length - at);
    size_t size = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - (text + at))
                                 : length - at;
    names.emplace_back(text + at, size);
    // Steps past the name and its terminator: for "A\0B\0\0" at goes 0, 2, 4 and stops there.
    at += size + 1;
  }
  return names;
}

}  // namespace mirva::pcsc
