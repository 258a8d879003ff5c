// The PC/SC bridge end to end: the manager, mirvapcsc, a real pcscd with
// vpcd, and the virtual card (mirva_vcard) in its first reader.
// .ci/pcsc-test.sh starts the isolated pcscd and the card first; this program
// is not run by ctest. The Windows build runs it under Wine through the
// forwarding winscard.dll of tests/pcsc/winscard.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "bridge_codes.h"
#include "pcsc_fixture.h"

namespace mirva::test {
namespace {

class PcscIntegrationTest : public PcscFixture {
 protected:
  void SetUp() override {
    Start(TwoLadIni());
    session = Open("ITEST", "CARTE");
    ASSERT_NE(session, 0);
    exclusivity = Take(std::to_string(session) + ":3");
    ASSERT_NE(exclusivity, 0);
  }

  void TearDown() override {
    if (exclusivity != 0) {
      EXPECT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
    }
    if (session != 0) Close(session);
    PcscFixture::TearDown();
  }

  std::string Send(const Bytes& apdu, uint32_t capacity = 300, uint16_t parameter = 0) {
    return PcscFixture::Send(session, apdu, capacity, parameter);
  }

  uint16_t session = 0;
  uint16_t exclusivity = 0;
};

TEST_F(PcscIntegrationTest, SelectThroughTheManagerReadsTheCardsStatusWord) {
  EXPECT_EQ(Send(vcard::SelectByName({0xA0, 0x00, 0x00, 0x00, 0x03})), "6A 82");
  EXPECT_EQ(Send(kOurSelect), "90 00");
  EXPECT_EQ(Send({0x00, 0xB0, 0x00, 0x00, 0x08}), "4D 49 52 56 41 2D 30 31 90 00");
  EXPECT_EQ(Send({0x00}, 64, 1), "3B 80 80 01 01");
}

TEST_F(PcscIntegrationTest, AReplyLargerThanTheBufferIsACode) {
  Bytes reply(300, 0xCC);
  uint32_t length = 16;
  const Bytes challenge = {0x00, 0x84, 0x00, 0x00, 0x00};  // 256 bytes and 9000
  uint32_t sendLength = 5;
  EXPECT_EQ(lib->Echange(session, 0, challenge.data(), &sendLength, reply.data(), &length),
            pcsc::kReplyTooLarge);
  for (size_t i = 16; i < reply.size(); ++i) ASSERT_EQ(reply[i], 0xCC) << i;
  EXPECT_EQ(Send(kOurSelect), "90 00");  // the card is still usable
}

TEST_F(PcscIntegrationTest, APulledCardGivesACodeAndTheReturningCardWorksAgain) {
  EXPECT_EQ(Send(kOurSelect), "90 00");
  Send({0x80, 0xEE, 0x00, 0x00});  // the card leaves after answering (or not)
  // PC/SC notices the removal at its own pace: each call gives a code (never
  // hangs) until the card is back, which the emulator makes after a second.
  const std::set<std::string> removed = {"code A003", "code A004", "code A005", "code A007",
                                         "code A00E"};
  std::string got;
  bool sawRemoval = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    got = Send(kOurSelect);
    if (got == "90 00" && sawRemoval) break;
    if (got != "90 00") {
      ASSERT_TRUE(removed.count(got) != 0) << got;
      sawRemoval = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(sawRemoval);
  EXPECT_EQ(got, "90 00");
}

}  // namespace
}  // namespace mirva::test
