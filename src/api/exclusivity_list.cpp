// Parsing the exclusivity list on a heap copy; the caller's text is never
// written, so a read-only text is fine.
#include "api/exclusivity_list.h"

#include <cstring>

#include "platform/heap_buffer.h"
#include "tree/accessors.h"

namespace mirva::api {
namespace {

// Checks one item (NUL-terminated, without commas) against the items before.
u16 CheckItem(char* item, ExclusivityList& parsed) {
  // Splitting here overwrites the colon in the caller's working copy, so the item's full length
  // can no longer be measured afterwards.
  char* colon = std::strchr(item, ':');
  if (colon != nullptr) *colon = '\0';
  if (std::strlen(item) >= kMaxSessionText) return code::kInvalid;
  auto session = static_cast<u16>(tree::DecimalValue(item));
  if (session == 0) return item[0] == '0' ? code::kUnknownNumber : code::kInvalid;
  for (u16 i = 0; i < parsed.count; ++i) {
    if (parsed.items[i].session == session) return code::kInvalid;
  }
  if (parsed.count >= kMaxListItems) return code::kInvalid;
  // The entry counts before its level is checked, so after a refusal the list may end with an item
  // of level 0; use the items only when the result is 0.
  ExclusivityItem& entry = parsed.items[parsed.count++];
  entry.session = session;
  entry.level = 0;
  // Tested after the session, so a bare "0" gives kUnknownNumber while a bare "5" gives kInvalid.
  if (colon == nullptr) return code::kInvalid;
  auto level = static_cast<u16>(tree::DecimalValue(colon + 1));
  if (level < MIRVA_LEVEL_CHANNEL || level > MIRVA_LEVEL_LAD) return code::kInvalid;
  entry.level = level;
  return 0;
}

}  // namespace

u16 ParseExclusivityList(const char* list, size_t length, ExclusivityList* parsed) {
  parsed->count = 0;
  platform::HeapBuffer copy(length + 1);
  if (!copy) return code::kExhausted;
  std::memcpy(copy.data(), list, length);
  copy.data()[length] = '\0';
  char* cursor = copy.data();
  while (*cursor != '\0') {
    // Leading, doubled and trailing commas are skipped: ",5:1,,7:3," yields two items.
    if (*cursor == ',') {
      ++cursor;
      continue;
    }
    char* end = std::strchr(cursor, ',');
    // Found before CheckItem cuts the text at its colon; for "5:1,7:3" it points at the 7, for the
    // last item at the final NUL, which ends the loop.
    char* next = end == nullptr ? cursor + std::strlen(cursor) : end + 1;
    if (end != nullptr) *end = '\0';
    if (u16 error = CheckItem(cursor, *parsed); error != 0) return error;
    cursor = next;
  }
  return 0;
}

}  // namespace mirva::api
