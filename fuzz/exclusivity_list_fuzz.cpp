// The exclusivity list parser on arbitrary text. Whatever the bytes, it
// gives one of its three verdicts, leaves the caller's text as it was,
// frees its copy, and on success hands out distinct non-zero sessions with
// levels 1 to 3.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "api/exclusivity_list.h"
#include "platform/platform.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirva;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string before = text;  // text.c_str() stops at the first NUL
  static api::ExclusivityList parsed;
  const uint32_t live = platform::HeapLiveBlocks();
  const u16 result = api::ParseExclusivityList(
      text.c_str(), std::char_traits<char>::length(text.c_str()), &parsed);
  Check(platform::HeapLiveBlocks() == live);
  Check(text == before);
  Check(result == 0 || result == code::kInvalid || result == code::kUnknownNumber);
  if (result != 0) return 0;
  Check(parsed.count <= api::kMaxListItems);
  std::set<u16> sessions;
  for (u16 i = 0; i < parsed.count; ++i) {
    Check(parsed.items[i].session != 0);
    Check(parsed.items[i].level >= 1 && parsed.items[i].level <= 3);
    Check(sessions.insert(parsed.items[i].session).second);
  }
  // Every item holds a colon, so a list with items holds at least as many.
  size_t colons = 0;
  for (const char* c = text.c_str(); *c != '\0'; ++c) colons += *c == ':';
  Check(colons >= parsed.count);
  return 0;
}
