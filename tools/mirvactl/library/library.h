// The library, loaded at run time and bound by the names of its ten exports:
// mirvactl uses nothing else of it.
#pragma once

#include <string>

#include "export_table.h"
#include "mirva.h"
#include "os.h"

namespace mirvactl {

class MirvaLibrary : public mirva::ExportTable {
 public:
  // Loads the library at path and binds the exports; false with a reason in
  // error when the file cannot be loaded or lacks an export.
  bool Load(const std::string& path, std::string& error);
  const std::string& path() const { return path_; }

 private:
  tool_os::DynamicLibrary handle_;
  std::string path_;
};

// Where mirvactl looks for the library when --lib is not given: next to the
// executable, in the install tree's library directory, then in the build tree.
std::string FindLibrary(std::string& searched);

}  // namespace mirvactl
