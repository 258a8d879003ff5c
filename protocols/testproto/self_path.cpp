// Splitting the module's own path; shared by both backends.
#include "self_path.h"

namespace mirva::testproto {

SelfPath SplitModulePath(const std::string& path) {
  SelfPath self;
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  self.directory = path.substr(0, nameStart);
  const std::string name = path.substr(nameStart);
  const size_t dot = name.find_last_of('.');
  self.baseName = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return self;
}

}  // namespace mirva::testproto
