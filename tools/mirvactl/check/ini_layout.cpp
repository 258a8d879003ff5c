// Splitting mirva.ini into sections and key names.
#include "check/ini_layout.h"

#include <cctype>
#include <fstream>

namespace mirvactl {

namespace {

// '\r' counts as blank because ScanIni reads in binary mode, where CRLF line ends keep it.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file that cannot be opened gives an empty list. Repeated sections stay separate entries.
std::vector<IniSection> ScanIni(const std::string& iniPath) {
  std::vector<IniSection> sections;
  std::ifstream in(iniPath, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      const size_t end = text.find(']');
      if (end != std::string::npos) sections.push_back({Trim(text.substr(1, end - 1)), {}});
      continue;
    }
    const size_t equals = text.find('=');
    // Keys before the first section are dropped, which also keeps back() valid below.
    if (equals == std::string::npos || sections.empty()) continue;
    // The first '=' ends the key: "A = b=c" gives "A".
    const std::string key = Trim(text.substr(0, equals));
    if (!key.empty()) sections.back().keys.push_back(key);
  }
  return sections;
}

}  // namespace mirvactl
