// The profile (INI) reader of the native port, giving the results of the
// Windows profile functions. A file is parsed once into memory and re-read
// only when it changes on disk.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

struct Entry {
  std::string key;
  std::string value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};
struct ParsedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  bool exists = false;
  std::vector<Section> sections;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

void ParseLine(std::string_view line, ParsedFile& file) {
  line = Trim(line);
  if (line.empty()) return;
  if (line.front() == '[') {
    size_t close = line.rfind(']');
    std::string_view name = close == std::string_view::npos ? line.substr(1)
                                                            : line.substr(1, close - 1);
    file.sections.push_back(Section{std::string(Trim(name)), {}});
    return;
  }
  if (line.front() == ';' || file.sections.empty()) return;
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    file.sections.back().entries.push_back(Entry{std::string(line), std::string()});
    return;
  }
  file.sections.back().entries.push_back(
      Entry{std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1)))});
}

void Parse(const std::string& bytes, ParsedFile& file) {
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    ParseLine(std::string_view(bytes).substr(start, end - start), file);
    start = end + 1;
  }
}

bool SameStat(const ParsedFile& file, const struct stat& info) {
  return file.exists && file.device == info.st_dev && file.inode == info.st_ino &&
         file.size == info.st_size && file.modified.tv_sec == info.st_mtim.tv_sec &&
         file.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The cache of the last file read. Heap-allocated once and never destroyed:
// reads may come from the library's unload step at process exit.
std::mutex cacheLock;
ParsedFile* cache = nullptr;

const ParsedFile& Load(const char* path) {
  if (cache == nullptr) cache = new ParsedFile;
  struct stat info {};
  bool present = stat(path, &info) == 0 && S_ISREG(info.st_mode);
  if (cache->path == path && (present ? SameStat(*cache, info) : !cache->exists)) return *cache;
  *cache = ParsedFile{};
  cache->path = path;
  if (!present) return *cache;
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return *cache;
  std::string bytes;
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) bytes.append(chunk, got);
  std::fclose(stream);
  cache->exists = true;
  cache->device = info.st_dev;
  cache->inode = info.st_ino;
  cache->size = info.st_size;
  cache->modified = info.st_mtim;
  Parse(bytes, *cache);
  return *cache;
}

const std::string* Find(const ParsedFile& file, const char* section, const char* key) {
  for (const Section& s : file.sections) {
    if (!EqualNoCase(s.name, section)) continue;
    for (const Entry& e : s.entries) {
      if (EqualNoCase(e.key, key)) return &e.value;
    }
  }
  return nullptr;
}

uint32_t CopyOut(std::string_view value, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

// The value of a key as the Windows functions return it, or nothing.
bool Lookup(const char* section, const char* key, const char* path, std::string& value) {
  std::lock_guard guard(cacheLock);
  const std::string* found = Find(Load(path), section, key);
  if (found == nullptr) return false;
  value = std::string(StripQuotes(*found));
  return true;
}

// Integer conversion of the Windows profile functions: blanks, a sign, an
// optional 0x/0o/0b prefix, digits up to the first other character, 32-bit
// wrap-around.
uint32_t ToInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool negative = false;
  while (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') negative = !negative;
    ++i;
  }
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0') {
    char p = text[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (std::isalpha(c)) {
      digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * base + digit;
  }
  return negative ? 0u - value : value;
}

}  // namespace

uint32_t ProfileString(const char* section, const char* key, const char* defaultValue,
                       char* buffer, uint32_t size, const char* path) {
  std::string value;
  if (Lookup(section, key, path, value)) return CopyOut(value, buffer, size);
  std::string_view fallback = defaultValue == nullptr ? "" : defaultValue;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyOut(fallback, buffer, size);
}

void ProfileFlush() {
  std::lock_guard guard(cacheLock);
  delete cache;
  cache = nullptr;
}

uint32_t ProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  std::string value;
  if (!Lookup(section, key, path, value)) return static_cast<uint32_t>(defaultValue);
  // The Windows functions read the value into a 30-character buffer first.
  if (value.size() > 29) value.resize(29);
  if (value.empty()) return static_cast<uint32_t>(defaultValue);
  return ToInteger(value);
}

}  // namespace mirva::platform
