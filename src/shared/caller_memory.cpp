// Texts are probed page by page up to their terminator: probing a fixed
// length would refuse a valid short text that ends just before an unmapped
// page.
#include "shared/caller_memory.h"

#include <atomic>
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

std::atomic<ProbeHook> afterProbe{nullptr};

void AfterProbe() {
  if (const ProbeHook hook = afterProbe.load(std::memory_order_acquire); hook != nullptr) hook();
}

platform::ProbeRange FirstRange(const Argument& a) {
  if (!a.text) return {a.address, a.length, a.access, a.ahead};
  return {a.address, FirstChunk(static_cast<const char*>(a.address), a.length), a.access};
}

// Probes text chunk by chunk up to its terminator or limit bytes; found
// receives the terminator's position (limit when none came).
bool ProbeText(const char* text, size_t limit, platform::ProbedPages& probed, size_t* found) {
  size_t at = 0;
  while (at < limit) {
    const size_t chunk = FirstChunk(text + at, limit - at);
    const platform::ProbeRange range{text + at, chunk, platform::Access::kRead};
    if (platform::IsBadAny(&range, 1, probed)) return false;
    if (const void* end = std::memchr(text + at, '\0', chunk); end != nullptr) {
      *found = static_cast<size_t>(static_cast<const char*>(end) - text);
      return true;
    }
    at += chunk;
  }
  *found = limit;
  return true;
}

// A text whose terminator is not in its first chunk goes on page by page.
bool RestReadable(const Argument& a, size_t first, platform::ProbedPages& probed) {
  const auto* text = static_cast<const char*>(a.address);
  size_t found = a.length;
  if (const void* end = std::memchr(text, '\0', first); end != nullptr) {
    found = static_cast<size_t>(static_cast<const char*>(end) - text);
  } else if (first < a.length) {
    if (!ProbeText(text + first, a.length - first, probed, &found)) return false;
    found += first;
  }
  if (a.textLength != nullptr) *a.textLength = found;
  return true;
}

bool ProbeTogether(const Argument* arguments, size_t count, platform::ProbedPages& probed) {
  if (count > kMostRanges) return false;
  platform::ProbeRange ranges[kMostRanges];
  for (size_t i = 0; i < count; ++i) ranges[i] = FirstRange(arguments[i]);
  if (platform::IsBadAny(ranges, count, probed)) return false;
  for (size_t i = 0; i < count; ++i) {
    const Argument& a = arguments[i];
    if (a.text && !RestReadable(a, ranges[i].length, probed)) return false;
  }
  return true;
}
}  // namespace

void SetAfterProbeHook(ProbeHook hook) {
  afterProbe.store(hook, std::memory_order_release);
}

bool TextReadable(const char* text, size_t limit) {
  platform::ProbedPages probed;
  return TextReadable(text, limit, probed);
}

bool TextReadable(const char* text, size_t limit, platform::ProbedPages& probed) {
  size_t found = 0;
  return ProbeText(text, limit, probed, &found);
}

bool ArgumentsUsable(std::initializer_list<Argument> arguments) {
  platform::ProbedPages probed;
  return ArgumentsUsable(arguments, probed);
}

bool ArgumentsUsable(std::initializer_list<Argument> arguments, platform::ProbedPages& probed) {
  return ArgumentsUsable(arguments.begin(), arguments.size(), probed);
}

bool ArgumentsUsable(const Argument* arguments, size_t count, platform::ProbedPages& probed) {
  const bool usable = ProbeTogether(arguments, count, probed);
  AfterProbe();
  return usable;
}

const Argument& FirstUnusable(std::initializer_list<Argument> arguments) {
  for (const Argument& a : arguments) {
    if (!a.ahead && !ArgumentsUsable({a})) return a;
  }
  return *(arguments.end() - 1);
}

}  // namespace mirva::api
