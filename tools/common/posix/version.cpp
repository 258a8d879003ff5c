// The version note of a library file on the native target: an ELF note of
// owner "mirva", type 1, found among the file's note sections.
#include <cstring>
#include <fstream>
#include <vector>

#include "os.h"

namespace tool_os {

namespace {

constexpr uint32_t kNoteSection = 7;  // SHT_NOTE
constexpr uint32_t kVersionType = 1;

// Little-endian fields at an offset of bytes; 0 past the end.
uint64_t Field(const std::vector<char>& bytes, size_t at, size_t width) {
  // Bytes are taken from the last to the first, each pushing the earlier ones up by 8 bits: 07 00
  // 00 00 gives 7.
  uint64_t value = 0;
  if (at + width > bytes.size()) return 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Rounds up to a multiple of 4, the alignment of a note's name and text: 6 becomes 8, 8 stays 8.
size_t Padded(uint64_t size) {
  return static_cast<size_t>((size + 3) & ~uint64_t{3});
}

// The version text of a note section's entries, or "".
std::string VersionIn(const std::vector<char>& bytes, size_t offset, size_t size) {
  size_t at = offset;
  const size_t end = offset + size;
  // An entry starts with three 4-byte words (name size, text size, type), hence the 12. A section
  // that reaches past the end of the file is not searched.
  while (at + 12 <= end && end <= bytes.size()) {
    const uint64_t nameSize = Field(bytes, at, 4);
    const uint64_t textSize = Field(bytes, at + 4, 4);
    const uint64_t type = Field(bytes, at + 8, 4);
    const size_t name = at + 12;
    const size_t text = name + Padded(nameSize);
    if (text + textSize > end) return "";
    // The size 6 counts the NUL after the five letters, and the comparison covers it too, so a
    // longer owner name that begins the same does not match.
    if (type == kVersionType && nameSize == 6 && std::memcmp(&bytes[name], "mirva", 6) == 0) {
      const std::string note(&bytes[text], static_cast<size_t>(textSize));
      // The text ends at its first NUL; without one, find gives npos and substr keeps it whole.
      return note.substr(0, note.find('\0'));
    }
    at = text + Padded(textSize);
  }
  return "";
}

}  // namespace

bool LibraryFileVersion(const std::string& path, std::string& version, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // 64 bytes is the length of a 64-bit ELF header, so the header fields read below lie within the
  // file. Byte 5 is the data encoding, 1 for little-endian, the only order Field reads.
  if (bytes.size() < 64 ||
      std::memcmp(bytes.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      bytes[5] != 1) {
    error = "is not a little-endian ELF file";
    return false;
  }
  const bool wide = bytes[4] == 2;  // ELFCLASS64
  const uint64_t sections = Field(bytes, wide ? 0x28 : 0x20, wide ? 8 : 4);
  const uint64_t entrySize = Field(bytes, wide ? 0x3A : 0x2E, 2);
  const uint64_t count = Field(bytes, wide ? 0x3C : 0x30, 2);
  for (uint64_t i = 0; i < count; ++i) {
    const size_t header = static_cast<size_t>(sections + i * entrySize);
    // The type is at offset 4 of a section header in both ELF classes. A header past the end of
    // the file reads as type 0 and is skipped.
    if (Field(bytes, header + 4, 4) != kNoteSection) continue;
    const uint64_t offset = Field(bytes, header + (wide ? 0x18 : 0x10), wide ? 8 : 4);
    const uint64_t size = Field(bytes, header + (wide ? 0x20 : 0x14), wide ? 8 : 4);
    version = VersionIn(bytes, static_cast<size_t>(offset), static_cast<size_t>(size));
    if (!version.empty()) return true;
  }
  error = "carries no version note";
  return false;
}

}  // namespace tool_os
