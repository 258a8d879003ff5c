// Fuzzes the native profile reader: the input is a file's bytes, read with a
// few section and key names (fixed ones and ones taken from the input) and
// several buffer sizes, both from memory and through the file-backed reads.
// Beyond not crashing, every read must fit its buffer, return the length it
// wrote, and give the same answer through the file as from memory. An input
// whose first byte is 0xF0 or 0xF1 is also read through a path that names a
// FIFO or a directory: that must answer at once, as a missing file does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/profile_text.h"

namespace {

using mirva::platform::profile::DecodeToAnsi;
using mirva::platform::profile::ProfileText;
using mirva::platform::profile::ReadInt;
using mirva::platform::profile::ReadString;

constexpr uint32_t kSizes[] = {1, 2, 3, 8, 30, 300};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const std::string& ScratchFile() {
  static const std::string path = [] {
    std::string name = "/tmp/mirva-profile-fuzz-" + std::to_string(getpid()) + ".ini";
    std::atexit([] { std::remove(ScratchFile().c_str()); });
    return name;
  }();
  return path;
}

// A FIFO (no writer: opening it for reading in blocking mode would wait
// forever) or a directory where a profile file is expected, made for one
// input and removed after it.
class SpecialPath {
 public:
  explicit SpecialPath(bool fifo)
      : path_("/tmp/mirva-profile-fuzz-" + std::to_string(getpid()) + (fifo ? ".fifo" : ".dir")),
        fifo_(fifo) {
    Check((fifo ? mkfifo(path_.c_str(), 0600) : mkdir(path_.c_str(), 0700)) == 0);
  }
  ~SpecialPath() { fifo_ ? unlink(path_.c_str()) : rmdir(path_.c_str()); }
  SpecialPath(const SpecialPath&) = delete;
  SpecialPath& operator=(const SpecialPath&) = delete;
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
  bool fifo_;
};

// Every read through a path that is no regular file gives the answer of a
// missing file.
void ReadSpecial(const char* path, const char* section, const char* key) {
  for (uint32_t size : kSizes) {
    std::vector<char> missing(size, '#');
    const uint32_t length = ReadString(nullptr, section, key, "\"dflt\"  ", missing.data(), size);
    std::vector<char> special(size, '#');
    Check(mirva::platform::ProfileString(section, key, "\"dflt\"  ", special.data(), size, path) ==
              length &&
          std::memcmp(special.data(), missing.data(), length + 1) == 0);
  }
  Check(mirva::platform::ProfileInt(section, key, -3, path) == ReadInt(nullptr, section, key, -3));
}

bool WriteScratch(std::string_view bytes) {
  std::FILE* stream = std::fopen(ScratchFile().c_str(), "wb");
  if (stream == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  return std::fclose(stream) == 0 && written;
}

// A name from the input: bytes between the first '[' and ']', or before
// the first '=', so that the fuzzer reaches sections and keys that exist.
std::string NameFrom(std::string_view bytes, char open, char close) {
  size_t start = open == '\0' ? 0 : bytes.find(open);
  if (start == std::string_view::npos) return "";
  if (open != '\0') ++start;
  size_t end = bytes.find(close, start);
  if (end == std::string_view::npos) return "";
  std::string name(bytes.substr(start, end - start > 64 ? 64 : end - start));
  return name.substr(0, name.find('\0'));
}

void ReadAll(const ProfileText& text, const char* section, const char* key, bool viaFile) {
  for (uint32_t size : kSizes) {
    // Exactly size bytes, so that a write past the end is caught.
    std::vector<char> memory(size, '#');
    uint32_t length = ReadString(&text, section, key, "\"dflt\"  ", memory.data(), size);
    Check(length < size && memory[length] == '\0' && std::strlen(memory.data()) == length);
    if (viaFile) {
      std::vector<char> fromFile(size, '#');
      uint32_t fileLength = mirva::platform::ProfileString(
          section, key, "\"dflt\"  ", fromFile.data(), size, ScratchFile().c_str());
      Check(fileLength == length && std::memcmp(fromFile.data(), memory.data(), length + 1) == 0);
    }
  }
  uint32_t value = ReadInt(&text, section, key, -3);
  if (viaFile) {
    Check(mirva::platform::ProfileInt(section, key, -3, ScratchFile().c_str()) == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string ansi = DecodeToAnsi(bytes);
  ProfileText text(ansi);
  bool viaFile = WriteScratch(bytes);
  std::string_view afterFirstLine = ansi;
  if (size_t end = afterFirstLine.find('\n'); end != std::string_view::npos) {
    afterFirstLine.remove_prefix(end + 1);
  }
  const std::string section = NameFrom(ansi, '[', ']');
  const std::string key = NameFrom(afterFirstLine, '\0', '=');
  const char* sections[] = {section.c_str(), "", "Main", "CONFIG"};
  const char* keys[] = {key.c_str(), "", "Key", "NbCanaux"};
  for (const char* s : sections) {
    for (const char* k : keys) ReadAll(text, s, k, viaFile);
  }
  if (size > 0 && (data[0] == 0xF0 || data[0] == 0xF1)) {
    const SpecialPath special(data[0] == 0xF0);
    for (const char* s : sections) {
      for (const char* k : keys) ReadSpecial(special.c_str(), s, k);
    }
  }
  return 0;
}
