// Making directories, FIFOs and links for the tests (see special_files.h).
#include "special_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace mirva::test {

namespace fs = std::filesystem;

// Clears a path and puts a directory, FIFO or link there, with a bool telling whether it was made,
// and gives the kinds short phrases for use in test messages.
const char* Describe(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::kDirectory:
      return "a directory";
    case SpecialFile::kFifo:
      return "a FIFO";
    case SpecialFile::kSymbolicLink:
      return "a symbolic link to another file";
    case SpecialFile::kDanglingLink:
      return "a symbolic link to nothing";
    case SpecialFile::kHardLink:
      return "a second name of another file";
  }
  return "?";
}

bool MakeSpecialFile(const fs::path& path, SpecialFile kind, const fs::path& target) {
  std::error_code error;
  // A taken name would make the calls below fail, so it is cleared first. A path that does not
  // exist is no error.
  fs::remove_all(path, error);
  switch (kind) {
    case SpecialFile::kDirectory:
      return fs::create_directory(path, error);
    case SpecialFile::kFifo:
#ifdef _WIN32
      return false;
#else
      return mkfifo(path.c_str(), 0600) == 0;
#endif
    case SpecialFile::kSymbolicLink:
    case SpecialFile::kDanglingLink: {
      const fs::path to =
          kind == SpecialFile::kSymbolicLink ? target : fs::path(target.string() + ".absent");
      fs::create_symlink(to, path, error);
      // symlink_status looks at the link itself. Following it would find nothing for a dangling
      // link, and the check would fail.
      return !error && fs::is_symlink(fs::symlink_status(path));
    }
    case SpecialFile::kHardLink:
      fs::create_hard_link(target, path, error);
      return !error;
  }
  return false;
}

}  // namespace mirva::test
