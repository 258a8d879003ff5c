// Movable memory blocks: the GlobalAlloc family.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {

namespace {
HGLOBAL AsGlobal(uint32_t handle) {
  return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
}
// Blocks allocated and not yet freed; atomic because no lock guards it.
std::atomic<uint32_t> blockCount{0};
}  // namespace

uint32_t BlockAlloc(uint32_t size) {
  if (InjectedFailure(Service::kBlocks)) return 0;
  auto handle = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)));
  if (handle != 0) blockCount.fetch_add(1);
  return handle;
}

// The pointer holds until the matching BlockUnlock; Windows counts the locks, so each successful
// one needs its own unlock.
void* BlockLock(uint32_t handle) {
  return GlobalLock(AsGlobal(handle));
}
void BlockUnlock(uint32_t handle) {
  GlobalUnlock(AsGlobal(handle));
}
bool BlockFree(uint32_t handle) {
  // GlobalFree returns null on success and the handle on failure, so a failed free leaves the
  // count unchanged.
  if (GlobalFree(AsGlobal(handle)) != nullptr) return false;
  blockCount.fetch_sub(1);
  return true;
}
uint32_t BlockCount() {
  return blockCount.load();
}

}  // namespace mirva::platform
