// The sections and keys a mirva.ini holds, as written, read line by line
// the way the profile functions split a file: "[name]" starts a section,
// "key=value" is a key, ';' at the start of a line is a comment.
#pragma once

#include <string>
#include <vector>

namespace mirvactl {

struct IniSection {
  std::string name;               // trimmed, as written
  std::vector<std::string> keys;  // trimmed, as written, in file order
};

std::vector<IniSection> ScanIni(const std::string& iniPath);

// text in lower case (the profile functions match names without regard to it).
std::string Lower(std::string text);

}  // namespace mirvactl
