// The general heap used for nodes, records and work buffers; its failures
// come from the fault table. Shared by both backends.
#include <cstdlib>

#include "platform/platform.h"

namespace mirva::platform {
namespace {
std::atomic<uint32_t> liveBlocks{0};
}  // namespace

void* Allocate(size_t size) {
  if (InjectedFailure(Service::kHeap)) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void HeapFailAfter(uint32_t countdown) {
  FailAfter(Service::kHeap, countdown);
}
uint32_t HeapLiveBlocks() {
  return liveBlocks.load();
}
uint64_t HeapAllocCalls() {
  return CallsOf(Service::kHeap);
}

}  // namespace mirva::platform
