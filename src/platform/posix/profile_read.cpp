// Text and integer reads over a parsed profile file, with the results of
// GetPrivateProfileStringA and GetPrivateProfileIntA, odd corners included:
// quotes around a value (or a default) are stripped, and when such a value
// fills the buffer the cut takes one more character; a default loses its
// trailing spaces but keeps at least one character; an integer is read from
// at most 29 characters of text.
#include <cstring>
#include <string_view>

#include "platform/posix/profile_text.h"

namespace mirva::platform::profile {
namespace {

// The integer reads go through a text buffer of this size.
constexpr uint32_t kIntegerText = 30;

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

uint32_t CopyEntry(std::string_view value, char* buffer, uint32_t size) {
  bool quoted = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
  if (quoted) value.remove_prefix(1);  // the closing quote goes after the copy
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), length);
  if (quoted && size >= value.size() && length > 0) --length;
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

std::string_view DefaultText(const char* defaultValue) {
  std::string_view text = defaultValue == nullptr ? "" : defaultValue;
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  return text;
}

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Control characters and blanks first, one sign, a lower-case 0b/0o/0x
// prefix, then digits up to the first other character; wraps at 32 bits.
uint32_t ToInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0') {
    char prefix = text[i + 1];
    base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : prefix == 'x' ? 16 : 10;
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(static_cast<unsigned char>(text[i]));
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return negative ? 0u - value : value;
}

}  // namespace

uint32_t ReadString(const ProfileText* text, const char* section, const char* key,
                    const char* defaultValue, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::string* value = nullptr;
  if (text != nullptr && section != nullptr && key != nullptr) value = text->Find(section, key);
  return CopyEntry(value != nullptr ? std::string_view(*value) : DefaultText(defaultValue), buffer,
                   size);
}

uint32_t ReadInt(const ProfileText* text, const char* section, const char* key,
                 int32_t defaultValue) {
  char digits[kIntegerText];
  uint32_t length = ReadString(text, section, key, "", digits, sizeof digits);
  if (length == 0) return static_cast<uint32_t>(defaultValue);
  return ToInteger(std::string_view(digits, length));
}

}  // namespace mirva::platform::profile
