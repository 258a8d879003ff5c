// Movable memory blocks on the native port: non-zero 32-bit handles mapped
// to heap blocks, so that records keep 32-bit handles on a 64-bit host.
//
// The table is plain memory guarded by a statically initialised mutex, so it
// needs no destructor; it releases its slot array when the last block goes,
// which leaves nothing behind once the library has unloaded.
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
void** slots = nullptr;  // slot i holds the block of handle i + 1, or null
uint32_t slotCount = 0;
uint32_t usedCount = 0;
uint32_t searchFrom = 0;

class TableGuard {
 public:
  TableGuard() { pthread_mutex_lock(&tableLock); }
  ~TableGuard() { pthread_mutex_unlock(&tableLock); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
};

bool Grow() {
  uint32_t newCount = slotCount == 0 ? 64 : slotCount * 2;
  auto* grown = static_cast<void**>(std::realloc(slots, newCount * sizeof(void*)));
  if (grown == nullptr) return false;
  std::memset(grown + slotCount, 0, (newCount - slotCount) * sizeof(void*));
  slots = grown;
  slotCount = newCount;
  return true;
}

void** SlotOf(uint32_t handle) {
  if (handle == 0 || handle > slotCount || slots[handle - 1] == nullptr) return nullptr;
  return &slots[handle - 1];
}

}  // namespace

uint32_t BlockAlloc(uint32_t size) {
  if (InjectedFailure(Service::kBlocks)) return 0;
  void* bytes = std::calloc(size == 0 ? 1 : size, 1);
  if (bytes == nullptr) return 0;
  TableGuard guard;
  if (usedCount == slotCount && !Grow()) {
    std::free(bytes);
    return 0;
  }
  for (uint32_t step = 0; step < slotCount; ++step) {
    uint32_t slot = (searchFrom + step) % slotCount;
    if (slots[slot] == nullptr) {
      slots[slot] = bytes;
      ++usedCount;
      searchFrom = slot + 1;
      return slot + 1;
    }
  }
  std::free(bytes);  // unreachable: a free slot exists after Grow
  return 0;
}

void* BlockLock(uint32_t handle) {
  TableGuard guard;
  void** slot = SlotOf(handle);
  return slot == nullptr ? nullptr : *slot;
}

void BlockUnlock(uint32_t) {}

bool BlockFree(uint32_t handle) {
  void* bytes = nullptr;
  {
    TableGuard guard;
    void** slot = SlotOf(handle);
    if (slot == nullptr) return false;
    bytes = *slot;
    *slot = nullptr;
    if (--usedCount == 0) {
      std::free(slots);
      slots = nullptr;
      slotCount = 0;
      searchFrom = 0;
    }
  }
  std::free(bytes);
  return true;
}

uint32_t BlockCount() {
  TableGuard guard;
  return usedCount;
}

}  // namespace mirva::platform
