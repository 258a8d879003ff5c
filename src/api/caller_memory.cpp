// Texts are probed page by page up to their terminator: probing a fixed
// length would refuse a valid short text that ends just before an unmapped
// page.
#include "api/caller_memory.h"

#include <cstdint>
#include <cstring>

namespace mirva::api {
namespace {
// The smallest page of both targets; a probe per chunk of it stays within
// one real page whatever the real page size is.
constexpr uintptr_t kProbeChunk = 4096;

// The bytes of text up to the end of its probe chunk, at most limit.
size_t FirstChunk(const char* text, size_t limit) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(text);
  const auto chunk = static_cast<size_t>(kProbeChunk - at % kProbeChunk);
  return chunk < limit ? chunk : limit;
}

constexpr size_t kMostRanges = 8;
}  // namespace

bool TextReadable(const char* text, size_t limit) {
  while (limit > 0) {
    const size_t chunk = FirstChunk(text, limit);
    if (platform::IsBadRead(text, chunk)) return false;
    if (std::memchr(text, '\0', chunk) != nullptr) return true;
    text += chunk;
    limit -= chunk;
  }
  return true;
}

bool ArgumentsReadable(std::initializer_list<TextArgument> texts,
                       std::initializer_list<platform::ReadRange> values) {
  if (texts.size() + values.size() > kMostRanges) return false;
  platform::ReadRange ranges[kMostRanges];
  size_t count = 0;
  for (const TextArgument& t : texts) ranges[count++] = {t.text, FirstChunk(t.text, t.limit)};
  for (const platform::ReadRange& v : values) ranges[count++] = v;
  if (platform::IsBadReadAny(ranges, count)) return false;
  // A text without its terminator in the first chunk goes on page by page.
  size_t i = 0;
  for (const TextArgument& t : texts) {
    const size_t first = ranges[i++].length;
    if (first < t.limit && std::memchr(t.text, '\0', first) == nullptr &&
        !TextReadable(t.text + first, t.limit - first)) {
      return false;
    }
  }
  return true;
}

}  // namespace mirva::api
