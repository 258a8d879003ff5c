// Appending to the call log. The file is opened per line so that every line
// is on disk when the call returns, whoever reads it and whenever.
#include "call_log.h"

#include <cstdio>
#include <mutex>

namespace mirva::testproto {
namespace {
std::mutex logLock;
}  // namespace

void AppendLogLine(const std::string& path, const std::string& line) {
  std::lock_guard guard(logLock);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

std::string HexText(const void* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (bytes == nullptr) return text;
  const auto* p = static_cast<const unsigned char*>(bytes);
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[p[i] >> 4];
    text += kDigits[p[i] & 0x0F];
  }
  return text;
}

}  // namespace mirva::testproto
