// Running out of memory inside OuvrirSession and DebutExclusivite: the core
// is linked in, the n-th heap allocation is made to fail for n = 1, 2, ...
// until the call succeeds, and every failure must leave nothing behind.
// The protocol libraries are real copies of the test library, so the call
// log shows whether a channel connected for a failed open was disconnected.
#include <gtest/gtest.h>

#include "api/lifecycle.h"
#include "mirva.h"
#include "platform/platform.h"
#include "scenario.h"

namespace mirva::test {
namespace {

constexpr uint32_t kMaxFaults = 200;

class SessionMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTestProto(dir, kProto5);
    InstallTestProto(dir, kProto7);
    dir.Write("mirva.ini", TwoChannelIni().Text());
    PointLibraryAt(dir);
    ASSERT_TRUE(api::OnProcessAttach());
    uint16_t propag = 0;
    ASSERT_EQ(InitMirva(0, 0, &propag), MIRVA_OK);
  }
  void TearDown() override {
    platform::HeapFailAfter(0);
    api::OnProcessDetach();
  }

  size_t Calls(const char* entry) const { return CountCalls(ReadCallLog(dir, kProto5), entry); }

  ScratchDir dir;
};

// Fails the n-th allocation of one call; 0 = none.
struct FaultAt {
  explicit FaultAt(uint32_t n) { platform::HeapFailAfter(n); }
  ~FaultAt() { platform::HeapFailAfter(0); }
  FaultAt(const FaultAt&) = delete;
  FaultAt& operator=(const FaultAt&) = delete;
};

TEST_F(SessionMemoryTest, FailedOpenDisconnectsTheChannelItConnected) {
  const uint32_t blocksBefore = platform::HeapLiveBlocks();
  size_t rolledBack = 0;
  uint16_t code = 0;
  uint16_t session = kUntouched16;
  uint8_t lad = kUntouched8;
  for (uint32_t n = 1; n <= kMaxFaults; ++n) {
    {
      FaultAt fault(n);
      code = OuvrirSession("CLIENT", "CARTE", &session, &lad);
    }
    if (code == MIRVA_OK) break;
    EXPECT_EQ(code, MIRVA_E_EXHAUSTED) << "allocation " << n;
    EXPECT_EQ(session, kUntouched16) << "allocation " << n;
    EXPECT_EQ(lad, kUntouched8) << "allocation " << n;
    EXPECT_EQ(platform::HeapLiveBlocks(), blocksBefore) << "allocation " << n;
    // Every connect made for a failed open was undone.
    EXPECT_EQ(Calls("ProConnect"), Calls("ProDisconnect")) << "allocation " << n;
    rolledBack = Calls("ProDisconnect");
  }
  ASSERT_EQ(code, MIRVA_OK);
  EXPECT_GT(rolledBack, 0u);  // some failure came after the connect
  EXPECT_EQ(session, 1);
  EXPECT_EQ(lad, 1);
  EXPECT_EQ(Calls("ProConnect"), rolledBack + 1);
  // The count is right: one close disconnects.
  uint16_t exclusivity = kUntouched16;
  EXPECT_EQ(FermerSession(session, &exclusivity), MIRVA_OK);
  EXPECT_EQ(Calls("ProDisconnect"), rolledBack + 1);
  EXPECT_EQ(platform::HeapLiveBlocks(), blocksBefore);
}

TEST_F(SessionMemoryTest, FailedBeginMarksNothing) {
  uint16_t s1 = 0;
  uint16_t s2 = 0;
  uint8_t lad = 0;
  ASSERT_EQ(OuvrirSession("A", "LECT1", &s1, &lad), MIRVA_OK);
  ASSERT_EQ(OuvrirSession("B", "LECT3", &s2, &lad), MIRVA_OK);
  const uint32_t blocksBefore = platform::HeapLiveBlocks();
  uint16_t code = 0;
  uint16_t number = kUntouched16;
  uint32_t n = 1;
  for (; n <= kMaxFaults; ++n) {
    const std::string list = Item(s1, 3) + "," + Item(s2, 1);
    {
      FaultAt fault(n);
      code = DebutExclusivite(list.c_str(), nullptr, nullptr, &number);
    }
    if (code == MIRVA_OK) break;
    EXPECT_EQ(code, MIRVA_E_EXHAUSTED) << "allocation " << n;
    EXPECT_EQ(number, kUntouched16) << "allocation " << n;
    EXPECT_EQ(platform::HeapLiveBlocks(), blocksBefore) << "allocation " << n;
    EXPECT_EQ(Calls("ProSetExclusivity"), 0u) << "allocation " << n;
    // Nothing marked: the sessions still close (and reopen for the next try).
    uint16_t held = kUntouched16;
    EXPECT_EQ(FermerSession(s1, &held), MIRVA_OK) << "allocation " << n;
    ASSERT_EQ(OuvrirSession("A", "LECT1", &s1, &lad), MIRVA_OK);
  }
  ASSERT_EQ(code, MIRVA_OK);
  EXPECT_GT(n, 1u);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(Calls("ProSetExclusivity"), 2u);
}

}  // namespace
}  // namespace mirva::test
