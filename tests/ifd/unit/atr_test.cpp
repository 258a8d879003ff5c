// The ATR built from a LAD's name, and the check that decides whether a
// protocol library's reply to exchange parameter 1 is an ATR.
#include "atr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirva::ifd {
namespace {

// Cuts the fixed array down to the bytes in use, so that vectors can be compared whole.
std::vector<uint8_t> Bytes(const Atr& atr) {
  return {atr.bytes.begin(), atr.bytes.begin() + static_cast<std::ptrdiff_t>(atr.length)};
}

TEST(IfdAtr, BuiltFromTheLadNameWithItsCheckByte) {
  // What opensc-tool -a shows for the reader of LECT1.
  const std::vector<uint8_t> lect1 = {0x3B, 0x87, 0x80, 0x01, 0x80, 0x55,
                                      'L',  'E',  'C',  'T',  '1',  0xFC};
  // T0 0x87 announces TD1 and 7 historical bytes: 0x80, the tag byte 0x55 and five letters. The
  // last byte is the XOR of all those after 0x3B: 87 ^ 80 ^ 01 ^ 80 ^ 55 = D3, and the letters
  // bring it to FC.
  EXPECT_EQ(Bytes(BuiltAtr("LECT1")), lect1);
  const std::vector<uint8_t> one = {0x3B, 0x83, 0x80, 0x01, 0x80, 0x51, 'A', 0x00};
  std::vector<uint8_t> expected = one;
  uint8_t tck = 0;
  // Leaves out the first byte and the check byte itself, as ISO 7816-3 defines it; for "A" the
  // result is 0x92.
  for (size_t i = 1; i + 1 < expected.size(); ++i) tck ^= expected[i];
  expected.back() = tck;
  EXPECT_EQ(Bytes(BuiltAtr("A")), expected);
}

TEST(IfdAtr, EveryNameLengthGivesAWellFormedAtrHoldingTheName) {
  const std::string name = "ABCDEFGHIJ";
  for (size_t length = 1; length <= 10; ++length) {
    const Atr atr = BuiltAtr(std::string_view(name).substr(0, length));
    const size_t kept = length < 8 ? length : 8;  // names beyond 8 are cut
    SCOPED_TRACE(length);
    EXPECT_TRUE(IsWellFormedAtr(atr.bytes.data(), atr.length));
    // Seven bytes surround the name: TS, T0, TD1, TD2, the category byte, the tag byte and the
    // check byte. Nine letters keep 8 and give 15.
    EXPECT_EQ(atr.length, 7 + kept);
    EXPECT_EQ(atr.bytes[1] & 0x0F, kept + 2);  // K historical bytes
    EXPECT_EQ(atr.bytes[5], 0x50 | kept);      // compact-TLV tag 5, length
    EXPECT_EQ(std::string(atr.bytes.begin() + 6, atr.bytes.begin() + 6 + kept),
              name.substr(0, kept));
  }
}

struct AtrCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool wellFormed;
};

TEST(IfdAtr, WellFormedOnlyWhenComplete) {
  // A check byte is due only when a protocol other than T=0 is announced, so 3B 00 is complete
  // without one, and any byte after it is one too many.
  const AtrCase cases[] = {
      {"T=0 and T=1 with check byte", {0x3B, 0x80, 0x80, 0x01, 0x01}, true},
      {"T=0 only, no check byte", {0x3B, 0x00}, true},
      {"inverse convention", {0x3F, 0x00}, true},
      {"TA1 TB1 TC1 and two historical bytes", {0x3B, 0x72, 0x11, 0x00, 0x00, 'O', 'K'}, true},
      {"a status word (the simulator's answer)", {0x67, 0x00}, false},
      {"a status word 90 00", {0x90, 0x00}, false},
      {"one byte", {0x3B}, false},
      {"check byte wrong", {0x3B, 0x80, 0x80, 0x01, 0x02}, false},
      {"check byte missing", {0x3B, 0x80, 0x80, 0x01}, false},
      {"one byte too many", {0x3B, 0x00, 0x00}, false},
      {"historical bytes cut", {0x3B, 0x02, 'O'}, false},
      {"interface bytes cut", {0x3B, 0x70, 0x11}, false},
  };
  for (const AtrCase& c : cases) {
    EXPECT_EQ(IsWellFormedAtr(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.what;
  }
  // A null pointer is refused even with a length that would otherwise do.
  EXPECT_FALSE(IsWellFormedAtr(nullptr, 2));
  // One byte over the limit, behind a plausible start.
  std::vector<uint8_t> tooLong(kAtrMax + 1, 0);
  tooLong[0] = 0x3B;
  tooLong[1] = 0x0F;
  EXPECT_FALSE(IsWellFormedAtr(tooLong.data(), tooLong.size()));
}

}  // namespace
}  // namespace mirva::ifd
