// The exclusivities held across processes, and what happens to them at a
// fork.
//
// Each exclusivity locks its readers through a handle of its own, so that
// nothing it does touches another's locks (natively open-file-description
// locks, on Windows LockFileEx, both per handle). A handle keeps one slot
// for as long as it is open, and handles are kept for reuse: an
// exclusivity then costs one lock call per reader to take and one to give
// back, and its record is written through a shared mapping of the record
// area, without a call. A record says "live" only between Publish and the
// release; an idle handle's record says nothing, and a dead process's slot
// is free, whatever its record still holds.
//
// fork: a child gets copies of the parent's descriptors, and with them a
// share in the parent's locks, which would outlive the parent for as long
// as the child lives. The child closes its copies before its own code runs
// again (closing a copy does not release the parent's locks, which stay
// with the parent's descriptors); its exclusivities then hold nothing
// across processes. The state is taken around the fork so that no handle
// is half recorded when the child is made.
#include "api/lock_holds.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "platform/heap_buffer.h"
#include "shared/lock_records.h"
#include "shared/paths.h"

namespace mirva::xlock {
namespace {

static_assert(std::endian::native == std::endian::little, "records are little-endian");

constexpr u32 kNoSlot = UINT32_MAX;
constexpr u32 kSpareHandles = 2;
constexpr size_t kRecordArea = size_t{kSlots} * kRecordSize;

// A handle of the lock file and the slot it keeps.
struct Handle {
  platform::FileHandle file = platform::kNoFile;
  u32 slot = kNoSlot;
};

struct Hold {
  u16 number;
  Handle handle;
  bool published;
  u16 count;
  Range ranges[kMaxRanges];
};

struct LockState {
  bool open = false;
  char path[config::kPathSize] = {};
  platform::FileIdentity identity{};
  unsigned char* records = nullptr;  // the shared mapping of the record area
  Hold* holds[kSlots] = {};
  u32 holdCount = 0;
  Handle spare[kSpareHandles] = {};
  u32 spareCount = 0;
  u32 process = 0;
  bool forkHooked = false;
};

LockState lockState;
std::mutex stateGuard;

// --- records -----------------------------------------------------------------

unsigned char* RecordAt(u32 slot) {
  return lockState.records + RecordOffset(slot);
}

// The state word is written last on the way up and first on the way down,
// so that a reader never takes a half-written record for a live one.
void SetState(u32 slot, u32 state) {
  auto* word = reinterpret_cast<u32*>(RecordAt(slot) + 4);
  std::atomic_ref<u32>(*word).store(state, std::memory_order_release);
}

void WriteRecord(const Hold& hold, const char* client, const char* lad) {
  unsigned char* record = RecordAt(hold.handle.slot);
  RecordHeader header{};
  header.process = lockState.process;
  header.number = hold.number;
  header.count = hold.count;
  std::memcpy(header.client, client, strnlen(client, kClientSize - 1));
  std::memcpy(header.lad, lad, strnlen(lad, kLadSize - 1));
  unsigned char bytes[kHeaderSize];
  EncodeHeader(header, bytes);
  std::memcpy(record, bytes, 4);  // the mark; the state word stays as it is
  std::memcpy(record + 8, bytes + 8, kHeaderSize - 8);
  for (u16 i = 0; i < hold.count; ++i) EncodeRange(hold.ranges[i], record + kHeaderSize + 8 * i);
  SetState(hold.handle.slot, kStateComplete);
}

// A slot just taken: marked as a record that says nothing yet.
void ClearRecord(u32 slot) {
  RecordHeader header{};
  unsigned char bytes[kHeaderSize];
  EncodeHeader(header, bytes);
  SetState(slot, 0);
  std::memcpy(RecordAt(slot), bytes, 4);
  std::memcpy(RecordAt(slot) + 8, bytes + 8, kHeaderSize - 8);
}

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
    platform::CloseLockFile(s.holds[i]->handle.file);
    s.holds[i]->handle = Handle{};
  }
  for (u32 i = 0; i < s.spareCount; ++i) platform::CloseLockFile(s.spare[i].file);
  s.spareCount = 0;
  s.process = platform::ProcessId();
  stateGuard.unlock();
}

// --- handles -----------------------------------------------------------------

u16 ClaimSlot(Handle* handle) {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const auto result = platform::TryLockRange(handle->file, kSlotLockBase + slot, 1, true);
    if (result == platform::LockResult::kTaken) {
      handle->slot = slot;
      ClearRecord(slot);
      return 0;
    }
    if (result == platform::LockResult::kFailed) break;
  }
  return code::kExhausted;
}

// A handle with a slot of its own, or one with no file.
Handle TakeHandle() {
  auto& s = lockState;
  if (s.spareCount > 0) return s.spare[--s.spareCount];
  Handle handle;
  handle.file = platform::ReopenLockFile(s.path, s.identity);
  if (handle.file != platform::kNoFile && ClaimSlot(&handle) != 0) {
    platform::CloseLockFile(handle.file);
    handle.file = platform::kNoFile;
  }
  return handle;
}

// The handle holds no reader any more; kept for the next exclusivity.
void ReturnHandle(const Handle& handle) {
  auto& s = lockState;
  if (handle.file == platform::kNoFile) return;
  if (s.spareCount < kSpareHandles) {
    s.spare[s.spareCount++] = handle;
  } else {
    platform::CloseLockFile(handle.file);
  }
}

void UnlockRanges(const Hold& hold, u16 taken) {
  for (u16 i = 0; i < taken; ++i) {
    platform::UnlockRange(hold.handle.file, kReaderBase + hold.ranges[i].offset,
                          hold.ranges[i].length);
  }
}

// --- ranges ------------------------------------------------------------------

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

void ReportHolder(const Hold& hold, const Range& wanted, char* client, char* lad) {
  platform::HeapBuffer work(sizeof(HolderRecord));
  char foundClient[kClientSize] = "";
  char foundLad[kLadSize] = "";
  if (work) {
    FindHolder(hold.handle.file, wanted, reinterpret_cast<HolderRecord*>(work.data()), foundClient,
               foundLad);
  }
  if (client != nullptr) std::strcpy(client, foundClient);
  if (lad != nullptr) std::strcpy(lad, foundLad);
}

// Locks every range through the hold's handle; on a refusal lets go of what
// it took.
u16 LockRanges(Hold* hold, char* holderClient, char* holderLad) {
  for (u16 i = 0; i < hold->count; ++i) {
    const Range& range = hold->ranges[i];
    const auto result =
        platform::TryLockRange(hold->handle.file, kReaderBase + range.offset, range.length, true);
    if (result != platform::LockResult::kTaken) {
      if (result == platform::LockResult::kBusy) {
        ReportHolder(*hold, range, holderClient, holderLad);
      }
      UnlockRanges(*hold, i);
      return result == platform::LockResult::kBusy ? code::kConflict : code::kExhausted;
    }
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
  if (hold->handle.file != platform::kNoFile) {
    if (hold->published) SetState(hold->handle.slot, 0);
    UnlockRanges(*hold, hold->count);
    ReturnHandle(hold->handle);
  }
  platform::Release(hold);
}

// The record area is mapped through a handle of its own that never locks
// anything: a mapping keeps its open file alive (and, natively, the locks
// taken through it, in a forked child too), so it must hold none.
unsigned char* MapRecords() {
  auto& s = lockState;
  const platform::FileHandle file = platform::ReopenLockFile(s.path, s.identity);
  if (file == platform::kNoFile) return nullptr;
  void* records = platform::MapLockFile(file, kRecordArea);
  platform::CloseLockFile(file);
  return static_cast<unsigned char*>(records);
}

bool OpenFirst(const char* path, const platform::LockFileRights& rights) {
  auto& s = lockState;
  Handle first;
  first.file = platform::OpenLockFile(path, rights, &s.identity);
  if (first.file == platform::kNoFile) return false;
  s.records = MapRecords();
  if (s.records == nullptr || ClaimSlot(&first) != 0) {
    platform::UnmapLockFile(s.records, kRecordArea);
    s.records = nullptr;
    platform::CloseLockFile(first.file);
    return false;
  }
  ReturnHandle(first);
  return true;
}

}  // namespace

bool Open(const char* path, const platform::LockFileRights& rights) {
  std::lock_guard<std::mutex> guard(stateGuard);
  auto& s = lockState;
  if (s.open && std::strcmp(s.path, path) == 0) return true;
  if (s.open || std::strlen(path) >= sizeof s.path) return false;
  std::strcpy(s.path, path);
  s.process = platform::ProcessId();
  if (!OpenFirst(path, rights)) {
    s.path[0] = '\0';
    return false;
  }
  s.open = true;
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
  std::lock_guard<std::mutex> guard(stateGuard);
  auto& s = lockState;
  for (u32 i = 0; i < s.holdCount; ++i) FreeHold(s.holds[i]);
  s.holdCount = 0;
  for (u32 i = 0; i < s.spareCount; ++i) platform::CloseLockFile(s.spare[i].file);
  s.spareCount = 0;
  platform::UnmapLockFile(s.records, kRecordArea);
  s.records = nullptr;
  s.open = false;
  s.path[0] = '\0';
}

u16 Take(u16 number, const Reader* readers, u16 count, char* holderClient, char* holderLad) {
  std::lock_guard<std::mutex> guard(stateGuard);
  auto& s = lockState;
  if (!s.open || count > kMaxRanges || s.holdCount >= kSlots) return code::kExhausted;
  auto* hold = static_cast<Hold*>(platform::Allocate(sizeof(Hold)));
  if (hold == nullptr) return code::kExhausted;
  hold->number = number;
  hold->published = false;
  hold->count = CollectRanges(readers, count, hold->ranges);
  hold->handle = TakeHandle();
  if (hold->handle.file == platform::kNoFile) {
    platform::Release(hold);
    return code::kExhausted;
  }
  if (u16 refused = LockRanges(hold, holderClient, holderLad); refused != 0) {
    ReturnHandle(hold->handle);
    platform::Release(hold);
    return refused;
  }
  s.holds[s.holdCount++] = hold;
  return 0;
}

void Publish(u16 number, const char* client, const char* lad) {
  std::lock_guard<std::mutex> guard(stateGuard);
  Hold* hold = FindHold(number, nullptr);
  if (hold == nullptr || hold->handle.file == platform::kNoFile) return;
  WriteRecord(*hold, client, lad);
  hold->published = true;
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

}  // namespace mirva::xlock
