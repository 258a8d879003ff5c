// Holder records, read back.
#include "shared/lock_records.h"

#include <cstring>

namespace mirva::xlock {

// Reads holder records from a lock file and finds who holds a wanted range. ReadRecord uses the
// range count only after DecodeHeader has bounded it, so the ranges fit the local buffer.
// FindHolder walks the live records through one record lent by its caller, overwritten at each
// slot.
bool ReadRecord(platform::FileHandle file, uint32_t slot, HolderRecord* work) {
  unsigned char header[kHeaderSize];
  const uint64_t at = RecordOffset(slot);
  if (!platform::ReadLockFile(file, at, header, sizeof header) ||
      !DecodeHeader(header, &work->header)) {
    return false;
  }
  work->slot = slot;
  unsigned char ranges[kMaxRanges * 8];
  const size_t length = size_t{work->header.count} * 8;
  if (!platform::ReadLockFile(file, at + kHeaderSize, ranges, length)) return false;
  for (uint16_t i = 0; i < work->header.count; ++i) work->ranges[i] = DecodeRange(ranges + 8 * i);
  return true;
}

bool SlotHeld(platform::FileHandle file, uint32_t slot) {
  return platform::RangeHeld(file, kSlotLockBase + slot);
}

void FindHolder(platform::FileHandle file, const Range& wanted, HolderRecord* work, char* client,
                char* lad) {
  client[0] = '\0';
  lad[0] = '\0';
  ForEachLiveRecord(file, work, [&](const HolderRecord& record) {
    // True moves on to the next slot, passing over a record still being written.
    if (record.header.state != kStateComplete) return true;
    for (uint16_t i = 0; i < record.header.count; ++i) {
      if (Overlap(record.ranges[i], wanted)) {
        // Whole fields are copied: client needs 17 bytes, lad 9.
        std::memcpy(client, record.header.client, kClientSize);
        std::memcpy(lad, record.header.lad, kLadSize);
        return false;
      }
    }
    return true;
  });
}

}  // namespace mirva::xlock
