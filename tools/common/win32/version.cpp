// The version resource of a library file on Windows: its ProductVersion.
#include <windows.h>

#include <vector>

#include "os.h"

namespace tool_os {

bool LibraryFileVersion(const std::string& path, std::string& version, std::string& error) {
  const std::string file = TargetPath(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  std::vector<char> info(size);
  // Size 0 covers both a file that is not there and one without a resource; the attributes tell
  // the two apart.
  if (size == 0 || !GetFileVersionInfoA(file.c_str(), 0, size, info.data())) {
    error = GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES
                ? "cannot be read"
                : "carries no version resource";
    return false;
  }
  char* text = nullptr;
  UINT length = 0;
  // One string table is looked up: a ProductVersion held only under another language counts as
  // none.
  if (!VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                      reinterpret_cast<void**>(&text), &length) ||
      length == 0) {
    error = "carries no product version";
    return false;
  }
  // text points into info, so it is copied before info goes; the copy stops at the NUL.
  version.assign(text, strnlen(text, length));
  return true;
}

}  // namespace tool_os
