// The configured PIN: held in a fixed buffer that is wiped when it goes away,
// compared in time that does not depend on where a guess goes wrong, and
// never printed anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mirva::sim {

// Overwrites memory in a way the compiler may not drop.
void WipeBytes(void* data, size_t length);

class SecretText {
 public:
  static constexpr size_t kMaxLength = 16;

  SecretText() = default;
  // Keeps at most kMaxLength characters; callers check the length first.
  explicit SecretText(std::string_view text);
  SecretText(const SecretText& other) = default;
  SecretText& operator=(const SecretText& other) = default;
  ~SecretText() { WipeBytes(bytes_.data(), bytes_.size()); }

  bool empty() const { return length_ == 0; }
  size_t size() const { return length_; }
  // True when candidate is the text, optionally padded with FF bytes, and at
  // most kMaxLength bytes long.
  bool Matches(std::span<const uint8_t> candidate) const;

 private:
  std::array<uint8_t, kMaxLength> bytes_{};
  size_t length_ = 0;
};

}  // namespace mirva::sim
