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
}  // namespace

bool TextReadable(const char* text, size_t limit) {
  while (limit > 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    size_t chunk = static_cast<size_t>(kProbeChunk - at % kProbeChunk);
    if (chunk > limit) chunk = limit;
    if (platform::IsBadRead(text, chunk)) return false;
    if (std::memchr(text, '\0', chunk) != nullptr) return true;
    text += chunk;
    limit -= chunk;
  }
  return true;
}

}  // namespace mirva::api
