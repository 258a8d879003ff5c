// The allocator of session and exclusivity numbers: an 8-bit counter under
// a prefix taken from InitMirva's selection.
#pragma once

#include "core_types.h"

namespace mirva::api {

struct NumberCounters {
  u16 session;      // last session counter handed out; 1 at load
  u16 exclusivity;  // last exclusivity counter handed out; 0 at load
};
extern NumberCounters counters;

void ResetNumberCounters();

// (InitChannelIndex * 256 + InitChannelType * 16384) mod 65536.
u16 NumberPrefix();

// 0 and a free number, or 2 when every counter of the prefix is in use.
u16 AllocateSessionNumber(u16* number);
u16 AllocateExclusivityNumber(u16* number);

}  // namespace mirva::api
