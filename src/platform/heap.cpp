// The general heap used for nodes, records and work buffers, with the fault
// injection hook that lets tests fail the n-th allocation and so walk every
// out-of-memory path. Shared by both backends.
#include <cstdlib>

#include "platform/platform.h"

namespace mirva::platform {
namespace {
std::atomic<uint32_t> failCountdown{0};
std::atomic<uint32_t> liveBlocks{0};
std::atomic<uint64_t> allocCalls{0};

bool ShouldFail() {
  uint32_t current = failCountdown.load(std::memory_order_relaxed);
  while (current != 0) {
    if (failCountdown.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
      return current == 1;
    }
  }
  return false;
}
}  // namespace

void* HeapAlloc(size_t size) {
  allocCalls.fetch_add(1, std::memory_order_relaxed);
  if (ShouldFail()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void HeapFree(void* block) {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void HeapFailAfter(uint32_t countdown) {
  failCountdown.store(countdown);
}
uint32_t HeapLiveBlocks() {
  return liveBlocks.load();
}
uint64_t HeapAllocCalls() {
  return allocCalls.load();
}

}  // namespace mirva::platform
