// The exclusivity list of DebutExclusivite: items "session:level" separated
// by commas. The caller's text is only read.
#pragma once

#include "core_types.h"

namespace mirva::api {

inline constexpr u16 kMaxListItems = 255;
// A session text this long or longer is refused.
inline constexpr size_t kMaxSessionText = 100;

struct ExclusivityItem {
  u16 session;
  u16 level;  // 1 channel, 2 PAD, 3 LAD
};

struct ExclusivityList {
  ExclusivityItem items[kMaxListItems];
  u16 count;
};

// 0 and the items; 0x4000 for a malformed list (a session text that gives 0
// without starting with "0", a repeated session, a missing or bad level, a
// session text of 100 characters or more, more than 255 items); 0x1000 for
// a session text that starts with "0" and gives 0; 2 when no memory.
// A list without items passes with count 0.
// Only the length bytes of list are read (the length its probe found).
u16 ParseExclusivityList(const char* list, size_t length, ExclusivityList* parsed);

}  // namespace mirva::api
