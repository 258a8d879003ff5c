// The lock file's layout: reader ranges overlap exactly when one reader
// contains the other, as the rules of levels within one process say, and
// holder records read back as written.
#include <gtest/gtest.h>

#include <cstring>

#include "shared/lock_layout.h"

namespace mirva::xlock {
namespace {

// Whether reader a contains reader b (or is it).
bool Contains(const Reader& a, const Reader& b) {
  if (a.channelType != b.channelType || a.indexNumber != b.indexNumber) return false;
  if (a.level > b.level) return false;
  if (a.level >= 2 && a.pad != b.pad) return false;
  if (a.level == 3 && a.lad != b.lad) return false;
  return true;
}

TEST(XlockLayoutTest, RangesOverlapExactlyWhenReadersNest) {
  // Edge values of every field: 0, 1 and 255, on two channels that differ
  // by type and two that differ by index number only.
  const uint8_t values[] = {0, 1, 255};
  std::vector<Reader> readers;
  for (uint8_t type : {uint8_t{1}, uint8_t{2}, uint8_t{255}}) {
    for (uint8_t index : {uint8_t{1}, uint8_t{63}}) {
      readers.push_back({1, type, index, 0, 0});
      for (uint8_t pad : values) {
        readers.push_back({2, type, index, pad, 0});
        for (uint8_t lad : values) readers.push_back({3, type, index, pad, lad});
      }
    }
  }
  for (const Reader& a : readers) {
    for (const Reader& b : readers) {
      const bool nest = Contains(a, b) || Contains(b, a);
      ASSERT_EQ(Overlap(RangeOf(a), RangeOf(b)), nest)
          << int(a.level) << ":" << int(a.channelType) << "/" << int(a.indexNumber) << "/"
          << int(a.pad) << "/" << int(a.lad) << " against " << int(b.level) << ":"
          << int(b.channelType) << "/" << int(b.indexNumber) << "/" << int(b.pad) << "/"
          << int(b.lad);
    }
  }
}

TEST(XlockLayoutTest, ReaderRangesStayInTheirArea) {
  const Range last = RangeOf({1, 255, 255, 0, 0});
  EXPECT_LE(uint64_t{last.offset} + last.length, uint64_t{1} << 32);
  EXPECT_LE(kSlotLockBase + kSlots, kReaderBase);
  EXPECT_LE(uint64_t{kSlots} * kRecordSize, kSlotLockBase);
}

TEST(XlockLayoutTest, HeadersReadBackAndNamesStayBounded) {
  RecordHeader written{};
  written.state = kStateComplete;
  written.process = 0x01020304;
  written.number = 0x4201;
  written.count = 3;
  std::memcpy(written.client, "CLIENT6789012345", 16);  // 16 characters, the most
  std::memcpy(written.lad, "LECTEUR8", 8);
  unsigned char bytes[kHeaderSize];
  EncodeHeader(written, bytes);
  RecordHeader read{};
  ASSERT_TRUE(DecodeHeader(bytes, &read));
  EXPECT_EQ(read.state, written.state);
  EXPECT_EQ(read.process, written.process);
  EXPECT_EQ(read.number, written.number);
  EXPECT_EQ(read.count, written.count);
  EXPECT_STREQ(read.client, "CLIENT6789012345");
  EXPECT_STREQ(read.lad, "LECTEUR8");
  // Bytes that are no record, and a count past the most a record holds.
  unsigned char zero[kHeaderSize] = {};
  EXPECT_FALSE(DecodeHeader(zero, &read));
  written.count = kMaxRanges + 1;
  EncodeHeader(written, bytes);
  EXPECT_FALSE(DecodeHeader(bytes, &read));
}

TEST(XlockLayoutTest, RangesReadBack) {
  unsigned char bytes[8];
  EncodeRange({0xFEDCBA98u, 65536}, bytes);
  const Range read = DecodeRange(bytes);
  EXPECT_EQ(read.offset, 0xFEDCBA98u);
  EXPECT_EQ(read.length, 65536u);
}

}  // namespace
}  // namespace mirva::xlock
