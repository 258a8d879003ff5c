// Number allocation: the search starts at the last counter handed out,
// inclusive, runs up to 255 and wraps to 1.
#include "api/numbers.h"

#include "api/lifecycle.h"
#include "tree/search.h"

namespace mirva::api {

NumberCounters counters{1, 0};

void ResetNumberCounters() {
  counters = NumberCounters{1, 0};
}

u16 NumberPrefix() {
  const protocol::ChannelSelection& s = InitSelection();
  return static_cast<u16>(s.channelIndex * 256u + s.channelType * 16384u);
}

namespace {

using InUseFn = u16 (*)(u16);  // 0 when a node holds the number

u16 Allocate(u16& counter, InUseFn found, u16* number) {
  const u16 prefix = NumberPrefix();
  const u16 start = counter;
  auto tryCounter = [&](u16 c) {
    auto candidate = static_cast<u16>(c | prefix);
    if (found(candidate) == 0) return false;
    counter = c;
    *number = candidate;
    return true;
  };
  for (u16 c = start; c <= 255; ++c) {
    if (tryCounter(c)) return 0;
  }
  for (u16 c = 1; c <= start && c <= 255; ++c) {
    if (tryCounter(c)) return 0;
  }
  return code::kExhausted;
}

}  // namespace

u16 AllocateSessionNumber(u16* number) {
  return Allocate(counters.session, tree::FindSessionByNumber, number);
}

u16 AllocateExclusivityNumber(u16* number) {
  return Allocate(counters.exclusivity, tree::FindSessionTreeHolder, number);
}

}  // namespace mirva::api
