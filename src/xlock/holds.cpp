// The exclusivities held across processes, and what happens to them at a
// fork.
//
// Each exclusivity has a handle of its own, so that everything it holds
// goes with one close and nothing it does touches another's locks (natively
// open-file-description locks, on Windows LockFileEx, both per handle).
// Handles are kept for reuse, so that an exclusivity costs a few lock calls
// and not an open.
//
// fork: a child gets copies of the parent's descriptors, and with them a
// share in the parent's locks, which would outlive the parent for as long
// as the child lives. The child closes its copies before its own code runs
// again (closing a copy does not release the parent's locks, which stay
// with the parent's descriptors); its exclusivities then hold nothing
// across processes. The state is taken around the fork so that no handle
// is half recorded when the child is made.
#include "xlock/holds.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/heap_buffer.h"
#include "xlock/records.h"

namespace mirva::xlock {
namespace {

constexpr u32 kNoSlot = UINT32_MAX;
constexpr u32 kSpareHandles = 8;

struct Hold {
  u16 number;
  platform::FileHandle file;
  u32 slot;
  u16 count;
  Range ranges[kMaxRanges];
};

struct LockState {
  bool open = false;
  char path[260] = {};
  platform::FileIdentity identity{};
  Hold* holds[kSlots] = {};
  u32 holdCount = 0;
  platform::FileHandle spare[kSpareHandles] = {};
  u32 spareCount = 0;
  bool forkHooked = false;
};

LockState lockState;
std::mutex stateGuard;

// --- fork --------------------------------------------------------------------

void BeforeFork() {
  stateGuard.lock();
}

void AfterForkInParent() {
  stateGuard.unlock();
}

void AfterForkInChild() {
  auto& s = lockState;
  for (u32 i = 0; i < s.holdCount; ++i) {
    platform::CloseLockFile(s.holds[i]->file);
    s.holds[i]->file = platform::kNoFile;
    s.holds[i]->slot = kNoSlot;
  }
  for (u32 i = 0; i < s.spareCount; ++i) platform::CloseLockFile(s.spare[i]);
  s.spareCount = 0;
  stateGuard.unlock();
}

// --- handles -------------------------------------------------------------------

platform::FileHandle TakeHandle() {
  auto& s = lockState;
  if (s.spareCount > 0) return s.spare[--s.spareCount];
  return platform::ReopenLockFile(s.path, s.identity);
}

// The handle holds nothing any more; kept for the next exclusivity.
void ReturnHandle(platform::FileHandle file) {
  auto& s = lockState;
  if (file == platform::kNoFile) return;
  if (s.spareCount < kSpareHandles) {
    s.spare[s.spareCount++] = file;
  } else {
    platform::CloseLockFile(file);
  }
}

void UnlockAll(const Hold& hold, u16 taken) {
  for (u16 i = 0; i < taken; ++i) {
    platform::UnlockRange(hold.file, kReaderBase + hold.ranges[i].offset, hold.ranges[i].length);
  }
  if (hold.slot != kNoSlot) platform::UnlockRange(hold.file, kSlotLockBase + hold.slot, 1);
}

// --- ranges ----------------------------------------------------------------------

// The ranges of the readers, each once: a range inside another of the same
// exclusivity adds nothing (and Windows would refuse the overlap).
u16 CollectRanges(const Reader* readers, u16 count, Range* ranges) {
  for (u16 i = 0; i < count; ++i) ranges[i] = RangeOf(readers[i]);
  std::sort(ranges, ranges + count, [](const Range& a, const Range& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length > b.length;
  });
  u16 kept = 0;
  uint64_t end = 0;
  for (u16 i = 0; i < count; ++i) {
    if (kept > 0 && ranges[i].offset < end) continue;  // nested in the last one kept
    ranges[kept++] = ranges[i];
    end = uint64_t{ranges[i].offset} + ranges[i].length;
  }
  return kept;
}

u16 ClaimSlot(Hold* hold) {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const auto result = platform::TryLockRange(hold->file, kSlotLockBase + slot, 1, true);
    if (result == platform::LockResult::kTaken) {
      hold->slot = slot;
      return 0;
    }
    if (result == platform::LockResult::kFailed) return code::kExhausted;
  }
  return code::kExhausted;
}

// The record of a hold whose names are not known yet.
bool WriteRecord(const Hold& hold) {
  unsigned char bytes[kHeaderSize + kMaxRanges * 8];
  RecordHeader header{};
  header.process = platform::ProcessId();
  header.number = hold.number;
  header.count = hold.count;
  EncodeHeader(header, bytes);
  for (u16 i = 0; i < hold.count; ++i) EncodeRange(hold.ranges[i], bytes + kHeaderSize + 8 * i);
  return platform::WriteLockFile(hold.file, RecordOffset(hold.slot), bytes,
                                 kHeaderSize + size_t{hold.count} * 8);
}

void ReportHolder(const Hold& hold, const Range& wanted, char* client, char* lad) {
  platform::HeapBuffer work(sizeof(HolderRecord));
  char foundClient[kClientSize] = "";
  char foundLad[kLadSize] = "";
  if (work) {
    FindHolder(hold.file, wanted, reinterpret_cast<HolderRecord*>(work.data()), foundClient,
               foundLad);
  }
  if (client != nullptr) std::strcpy(client, foundClient);
  if (lad != nullptr) std::strcpy(lad, foundLad);
}

// Locks every range and a slot through the hold's handle; on a refusal lets
// go of what it took.
u16 LockHold(Hold* hold, char* holderClient, char* holderLad) {
  for (u16 i = 0; i < hold->count; ++i) {
    const Range& range = hold->ranges[i];
    const auto result =
        platform::TryLockRange(hold->file, kReaderBase + range.offset, range.length, true);
    if (result != platform::LockResult::kTaken) {
      if (result == platform::LockResult::kBusy) {
        ReportHolder(*hold, range, holderClient, holderLad);
      }
      UnlockAll(*hold, i);
      return result == platform::LockResult::kBusy ? code::kConflict : code::kExhausted;
    }
  }
  if (ClaimSlot(hold) != 0 || !WriteRecord(*hold)) {
    UnlockAll(*hold, hold->count);
    return code::kExhausted;
  }
  return 0;
}

Hold* FindHold(u16 number, u32* at) {
  auto& s = lockState;
  for (u32 i = 0; i < s.holdCount; ++i) {
    if (s.holds[i]->number == number) {
      if (at != nullptr) *at = i;
      return s.holds[i];
    }
  }
  return nullptr;
}

void FreeHold(Hold* hold) {
  if (hold->file != platform::kNoFile) {
    UnlockAll(*hold, hold->count);
    ReturnHandle(hold->file);
  }
  platform::HeapFree(hold);
}

}  // namespace

bool Open(const char* path, const platform::LockFileRights& rights) {
  std::lock_guard<std::mutex> hold(stateGuard);
  auto& s = lockState;
  if (s.open && std::strcmp(s.path, path) == 0) return true;
  if (s.open || std::strlen(path) >= sizeof s.path) return false;
  const platform::FileHandle file = platform::OpenLockFile(path, rights, &s.identity);
  if (file == platform::kNoFile) return false;
  std::strcpy(s.path, path);
  s.open = true;
  ReturnHandle(file);
  if (!s.forkHooked) {
    platform::RunAroundFork(BeforeFork, AfterForkInParent, AfterForkInChild);
    s.forkHooked = true;
  }
  return true;
}

bool IsOpen() {
  return lockState.open;
}

void Close() {
  std::lock_guard<std::mutex> hold(stateGuard);
  auto& s = lockState;
  for (u32 i = 0; i < s.holdCount; ++i) FreeHold(s.holds[i]);
  s.holdCount = 0;
  for (u32 i = 0; i < s.spareCount; ++i) platform::CloseLockFile(s.spare[i]);
  s.spareCount = 0;
  s.open = false;
  s.path[0] = '\0';
}

u16 Take(u16 number, const Reader* readers, u16 count, char* holderClient, char* holderLad) {
  std::lock_guard<std::mutex> guard(stateGuard);
  auto& s = lockState;
  if (!s.open || count > kMaxRanges || s.holdCount >= kSlots) return code::kExhausted;
  auto* hold = static_cast<Hold*>(platform::HeapAlloc(sizeof(Hold)));
  if (hold == nullptr) return code::kExhausted;
  hold->number = number;
  hold->slot = kNoSlot;
  hold->count = CollectRanges(readers, count, hold->ranges);
  hold->file = TakeHandle();
  if (hold->file == platform::kNoFile) {
    platform::HeapFree(hold);
    return code::kExhausted;
  }
  if (u16 refused = LockHold(hold, holderClient, holderLad); refused != 0) {
    ReturnHandle(hold->file);
    platform::HeapFree(hold);
    return refused;
  }
  s.holds[s.holdCount++] = hold;
  return 0;
}

void Publish(u16 number, const char* client, const char* lad) {
  std::lock_guard<std::mutex> guard(stateGuard);
  Hold* hold = FindHold(number, nullptr);
  if (hold == nullptr || hold->file == platform::kNoFile) return;
  unsigned char bytes[kHeaderSize];
  RecordHeader header{};
  header.state = kStateComplete;
  header.process = platform::ProcessId();
  header.number = hold->number;
  header.count = hold->count;
  std::memcpy(header.client, client, strnlen(client, kClientSize - 1));
  std::memcpy(header.lad, lad, strnlen(lad, kLadSize - 1));
  EncodeHeader(header, bytes);
  platform::WriteLockFile(hold->file, RecordOffset(hold->slot), bytes, sizeof bytes);
}

void Release(u16 number) {
  std::lock_guard<std::mutex> guard(stateGuard);
  auto& s = lockState;
  u32 at = 0;
  Hold* hold = FindHold(number, &at);
  if (hold == nullptr) return;
  s.holds[at] = s.holds[--s.holdCount];
  FreeHold(hold);
}

u32 OpenHandles() {
  std::lock_guard<std::mutex> guard(stateGuard);
  u32 count = lockState.spareCount;
  for (u32 i = 0; i < lockState.holdCount; ++i) {
    if (lockState.holds[i]->file != platform::kNoFile) ++count;
  }
  return count;
}

}  // namespace mirva::xlock
