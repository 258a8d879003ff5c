// PC/SC statuses to bridge codes, reader choice, and the code table of
// docs/pcsc.md.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "bridge_codes.h"
#include "harness.h"
#include "reader_choice.h"
#include "scard_status.h"

namespace mirva::pcsc {
namespace {

// Checks the bridge's pure helpers without a Bridge or a service: the mapping of statuses to
// codes, the code table against its documentation, the choice of a reader, and the splitting of
// multi-strings. The status table also fixes what happens to the link, which is a separate
// decision from the code. Apart from the documentation file, the inputs are literals in the tests.
TEST(PcscCodesTest, StatusesMapToCodesAndTellWhatBecomesOfTheLink) {
  struct Case {
    uint32_t status;
    uint16_t code;
    Aftermath aftermath;
  };
  // Two statuses may share a code, as kNoService and kServiceStopped do. A sharing violation, a
  // short buffer and a timeout keep the link, since the card connection itself is still good.
  const Case cases[] = {
      {scard::kSuccess, kOk, Aftermath::kKeep},
      {scard::kRemovedCard, kCardRemoved, Aftermath::kDropCard},
      {scard::kNoSmartcard, kNoCard, Aftermath::kDropCard},
      {scard::kReaderUnavailable, kNoReader, Aftermath::kDropCard},
      {scard::kUnknownReader, kNoReader, Aftermath::kDropCard},
      {scard::kResetCard, kCardReset, Aftermath::kDropCard},
      {scard::kSharingViolation, kSharing, Aftermath::kKeep},
      {scard::kInsufficientBuffer, kReplyTooLarge, Aftermath::kKeep},
      {scard::kNoService, kNoService, Aftermath::kLostService},
      {scard::kServiceStopped, kNoService, Aftermath::kLostService},
      {scard::kUnresponsiveCard, kCardUnusable, Aftermath::kDropCard},
      {scard::kTimeout, kTimeout, Aftermath::kKeep},
      {scard::kCommError, kCommError, Aftermath::kDropCard},
      {0x80100099u, kFailed, Aftermath::kDropCard},  // unknown: start over
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapStatus(c.status), c.code) << std::hex << c.status;
    EXPECT_EQ(AftermathOf(c.status), c.aftermath) << std::hex << c.status;
  }
}

TEST(PcscCodesTest, EveryCodeIsDistinctInItsRangeAndListedInTheDocumentation) {
  std::ifstream file(mirva::test::TargetPath(MIRVA_SOURCE_DIR "/docs/pcsc.md"));
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  std::set<uint16_t> seen;
  for (const CodeInfo& info : Codes()) {
    // insert reports false in second when the code is already in the set, which is how a duplicate
    // is caught.
    EXPECT_TRUE(seen.insert(info.code).second) << info.name;
    // Success lies outside the range for failures but still needs its row in the document.
    if (info.code != kOk) {
      EXPECT_GE(info.code, 0xA001) << info.name;
      EXPECT_LE(info.code, 0xA0FF) << info.name;
    }
    char row[64];
    // The row must match the document character for character: four upper-case hex digits and
    // single spaces, so a code 0xA001 is looked for as "| 0xA001 | name |".
    std::snprintf(row, sizeof row, "| 0x%04X | %s |", info.code, info.name);
    EXPECT_NE(text.str().find(row), std::string::npos) << row;
  }
}

TEST(PcscCodesTest, ReadersAreChosenByExactNameByPrefixOrFirst) {
  // The order matters: "Virtual PCD 00 0" is a prefix of the first two names, and the earlier one
  // must win.
  const std::vector<std::string> names = {"Virtual PCD 00 00", "Virtual PCD 00 01", "USB Reader"};
  struct Case {
    const char* exact;
    const char* prefix;
    const char* chosen;  // null: none
  };
  // Exact names are compared with case and in full, so "virtual pcd 00 01" and the bare "Virtual
  // PCD" find nothing. A choice that matches nothing does not fall back to the first reader.
  const Case cases[] = {
      {"", "", "Virtual PCD 00 00"},
      {"Virtual PCD 00 01", "", "Virtual PCD 00 01"},
      {"virtual pcd 00 01", "", nullptr},
      {"Virtual PCD", "", nullptr},
      {"", "USB", "USB Reader"},
      {"", "Virtual PCD 00 0", "Virtual PCD 00 00"},
      {"", "Smart", nullptr},
  };
  for (const Case& c : cases) {
    ReaderChoice choice{c.exact, c.prefix};
    const std::string* chosen = ChooseReader(choice, names);
    if (c.chosen == nullptr) {
      EXPECT_EQ(chosen, nullptr) << c.exact << "/" << c.prefix;
    } else {
      ASSERT_NE(chosen, nullptr) << c.exact << "/" << c.prefix;
      EXPECT_EQ(*chosen, c.chosen);
    }
  }
  // Even the choice that accepts any reader yields null when there is none.
  EXPECT_EQ(ChooseReader(ReaderChoice{}, {}), nullptr);
}

TEST(PcscCodesTest, MultiStringsSplitAtTheirTerminatorsAndTheBufferEnd) {
  // The literal adds a terminator of its own, so 7 bytes are passed; the empty strings at the end
  // must not become entries.
  const char full[] = "A\0BC\0\0";
  EXPECT_EQ(SplitMultiString(full, sizeof full), (std::vector<std::string>{"A", "BC"}));
  // No terminator follows "BC", so the split has to stop at the given size instead of searching on
  // for a zero.
  const char cut[] = {'A', '\0', 'B', 'C'};
  EXPECT_EQ(SplitMultiString(cut, sizeof cut), (std::vector<std::string>{"A", "BC"}));
  EXPECT_TRUE(SplitMultiString("\0", 1).empty());
  EXPECT_TRUE(SplitMultiString(nullptr, 4).empty());
}

}  // namespace
}  // namespace mirva::pcsc
