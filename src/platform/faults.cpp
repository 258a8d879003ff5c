// The table of the platform's failing calls: one countdown and one call
// count per service. Shared by both backends.
#include <array>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

// InjectedFailure counts a call and uses up one step of the countdown FailAfter armed, so a single
// call is told to fail and later ones pass until it is armed again.
struct FaultPoint {
  const char* name;
  std::atomic<uint32_t> countdown{0};
  std::atomic<uint64_t> calls{0};
};

constexpr size_t kServiceCount = sizeof kServices / sizeof kServices[0];
// Indexed by the enum's value, so the names must stay in the order of Service.
std::array<FaultPoint, kServiceCount> table{
    {{"heap"}, {"blocks"}, {"timer"}, {"output file"}, {"library"}, {"open file"}, {"lock file"}}};

FaultPoint& PointOf(Service service) {
  return table[static_cast<size_t>(service)];
}

}  // namespace

const char* ServiceName(Service service) {
  return PointOf(service).name;
}

void FailAfter(Service service, uint32_t countdown) {
  PointOf(service).countdown.store(countdown);
}

uint64_t CallsOf(Service service) {
  return PointOf(service).calls.load();
}

bool InjectedFailure(Service service) {
  FaultPoint& point = PointOf(service);
  point.calls.fetch_add(1, std::memory_order_relaxed);
  uint32_t current = point.countdown.load(std::memory_order_relaxed);
  // With a countdown of 3, two calls pass and the third swaps 1 for 0 and fails. A lost exchange
  // reloads current, so concurrent calls never share a step.
  while (current != 0) {
    if (point.countdown.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
      return current == 1;
    }
  }
  return false;
}

}  // namespace mirva::platform
