// Wiping and constant-time comparison for the configured PIN.
#include "secret.h"

namespace mirva::sim {

void WipeBytes(void* data, size_t length) {
  volatile auto* bytes = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) bytes[i] = 0;
}

SecretText::SecretText(std::string_view text) {
  length_ = text.size() < kMaxLength ? text.size() : kMaxLength;
  for (size_t i = 0; i < length_; ++i) bytes_[i] = static_cast<uint8_t>(text[i]);
}

bool SecretText::Matches(std::span<const uint8_t> candidate) const {
  if (length_ == 0 || candidate.size() < length_ || candidate.size() > kMaxLength) return false;
  // Every byte is looked at, whatever the first difference.
  unsigned difference = 0;
  for (size_t i = 0; i < candidate.size(); ++i) {
    uint8_t expected = i < length_ ? bytes_[i] : uint8_t{0xFF};
    difference |= static_cast<unsigned>(candidate[i] ^ expected);
  }
  return difference == 0;
}

}  // namespace mirva::sim
