// Whole-file reads through the C library, so that errno says what went wrong.
#include "support/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mirvactl {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return false;
  }
  bytes.clear();
  uint8_t chunk[4096];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get()) != 0) {
    reason = errno != 0 ? std::strerror(errno) : "read error";
    return false;
  }
  return true;
}

}  // namespace mirvactl
