// Where this copy of the test library lives: its settings and its default
// call log are found beside it, under its own base name.
#pragma once

#include <string>

namespace mirva::testproto {

struct SelfPath {
  std::string directory;  // with its trailing separator; empty when unknown
  std::string baseName;   // file name without its extension
};

SelfPath FindSelf();

// Splits a full file path into the two parts above.
SelfPath SplitModulePath(const std::string& path);

}  // namespace mirva::testproto
