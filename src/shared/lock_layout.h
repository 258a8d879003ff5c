// The layout of a lock file, shared by every process that uses one
// configuration file (and by the tools that show what is held).
//
// Readers. Every channel, PAD and LAD stands for a range of bytes, and the
// ranges nest as the readers do: a channel's range holds the ranges of its
// 256 possible PADs, a PAD's range the bytes of its 256 possible LADs. An
// exclusivity locks, exclusively, the range of each reader it reserves and
// nothing else, so that two exclusivities collide exactly when the readers
// they reserve contain one another:
//   - a LAD held elsewhere refuses that LAD, its PAD and its channel (their
//     ranges hold its byte), and leaves a sibling LAD, another PAD and its
//     LADs free (their ranges are apart);
//   - a PAD held elsewhere refuses the PAD, each of its LADs and its channel;
//   - a channel held elsewhere refuses everything in it.
// These are the rules one process applies to its own marks; they run first,
// and the ranges only add the other processes. A reader is known by its
// channel type, its index number, its PAD number and its LAD number, the
// values its protocol library is told about, so two processes agree on it
// whatever order their trees hold.
//
// Holders. Byte i of the slot area is locked by the process that uses
// record i, which says which ranges it holds and the names of the holder, so
// that a refusal can name the holder as a local one would. A record counts
// only while its slot byte is locked: whatever a dead process left there is
// ignored, and nothing has to be cleaned.
//
// The lock and slot ranges lie far past the records: locks never cover bytes
// that are read or written (Windows refuses reads of a locked range).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirva::xlock {

inline constexpr uint32_t kSlots = 1024;
inline constexpr uint64_t kSlotLockBase = uint64_t{1} << 32;
inline constexpr uint64_t kReaderBase = uint64_t{1} << 33;

inline constexpr uint32_t kChannelSpan = 65536;
inline constexpr uint32_t kPadSpan = 256;

// A reader: which level of the hierarchy, and the values that name it.
struct Reader {
  uint8_t level;  // 1 channel, 2 PAD, 3 LAD
  uint8_t channelType;
  uint8_t indexNumber;
  uint8_t pad;
  uint8_t lad;
};

// A range relative to kReaderBase.
struct Range {
  uint32_t offset;
  uint32_t length;
};

constexpr Range RangeOf(const Reader& reader) {
  const uint32_t channel = (uint32_t{reader.channelType} << 8 | reader.indexNumber) * kChannelSpan;
  if (reader.level == 1) return Range{channel, kChannelSpan};
  const uint32_t pad = channel + uint32_t{reader.pad} * kPadSpan;
  if (reader.level == 2) return Range{pad, kPadSpan};
  return Range{pad + reader.lad, 1};
}

constexpr bool Overlap(const Range& a, const Range& b) {
  return uint64_t{a.offset} < uint64_t{b.offset} + b.length &&
         uint64_t{b.offset} < uint64_t{a.offset} + a.length;
}

// One holder record, little-endian bytes at kRecordSize * slot:
//   0 "MXL1"; 4 state (u32, 0 being written, 1 complete); 8 process id
//   (u32); 12 exclusivity number (u16); 14 range count (u16); 16 client name
//   (17 bytes, NUL-terminated); 33 LAD name (9); 42 zero; 48 ranges (u32
//   offset, u32 length each).
inline constexpr size_t kClientSize = 17;
inline constexpr size_t kLadSize = 9;
inline constexpr size_t kMaxRanges = 255;
inline constexpr size_t kHeaderSize = 48;
inline constexpr size_t kRecordSize = kHeaderSize + kMaxRanges * 8 + 24;
inline constexpr uint32_t kStateComplete = 1;

struct RecordHeader {
  uint32_t state;
  uint32_t process;
  uint16_t number;
  uint16_t count;
  char client[kClientSize];
  char lad[kLadSize];
};

constexpr uint64_t RecordOffset(uint32_t slot) {
  return uint64_t{slot} * kRecordSize;
}

// The bytes of a header (kHeaderSize) and back; false for bytes that are no
// record (never written, or not ours).
void EncodeHeader(const RecordHeader& header, unsigned char* bytes);
bool DecodeHeader(const unsigned char* bytes, RecordHeader* header);
void EncodeRange(const Range& range, unsigned char* bytes);
Range DecodeRange(const unsigned char* bytes);

}  // namespace mirva::xlock
