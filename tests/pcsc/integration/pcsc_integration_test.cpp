// The PC/SC bridge end to end: the manager, mirvapcsc, the machine's pcscd
// with vpcd, and the virtual card (mirva_vcard) plugged into reader
// "Virtual PCD 00 00". .ci/pcsc-test.sh starts pcscd and the card first;
// this program is not run by ctest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "bridge_codes.h"
#include "harness.h"
#include "ini_builder.h"
#include "virtual_card.h"

namespace mirva::test {
namespace {

using vcard::Bytes;

Ini VirtualReaderIni() {
  return Ini()
      .Set("CONFIG", "PropagErrABMAT", "0")
      .Set("CONFIG", "NbCanaux", "1")
      .Set("Canal1", "Tcanal", "2")
      .Set("Canal1", "Index", "1")
      .Set("Canal1", "Protocole", "7")
      .Set("Canal1", "NbPAD", "1")
      .Set("Canal1.PAD1", "PAD", "0")
      .Set("Canal1.PAD1", "NbLAD", "1")
      .Set("Canal1.PAD1.LAD1", "LAD", "1")
      .Set("Canal1.PAD1.LAD1", "NomLAD", "CARTE")
      .Set("Protocole7", "NomLib", "mirvapcsc.so")
      .Set("PCSC", "AttenteCarte", "3000")
      .Set("PCSC", "NbLecteurs", "1")
      .Set("PCSC.Lecteur1", "Tcanal", "2")
      .Set("PCSC.Lecteur1", "Nom", "Virtual PCD 00 00");
}

Bytes SelectOf(const Bytes& aid) {
  // Sized up front: GCC 12 warns falsely about inserting into a braced vector.
  Bytes apdu(5 + aid.size());
  apdu[1] = 0xA4;
  apdu[2] = 0x04;
  apdu[4] = static_cast<uint8_t>(aid.size());
  std::copy(aid.begin(), aid.end(), apdu.begin() + 5);
  return apdu;
}

const Bytes kOurSelect = SelectOf(Bytes(std::begin(vcard::kAid), std::end(vcard::kAid)));

class PcscIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.CopyBuilt("protocols/pcsc/mirvapcsc.so", "mirvapcsc.so");
    dir.Write("mirva.ini", VirtualReaderIni().Text());
    PointLibraryAt(dir);
    lib = std::make_unique<LoadedLibrary>();
    ASSERT_TRUE(lib->loaded());
    ASSERT_EQ(lib->OuvrirSession("ITEST", "CARTE", &session, &lad), MIRVA_OK);
    char holder[17] = {};
    char holderLad[9] = {};
    std::string list = std::to_string(session) + ":3";
    ASSERT_EQ(lib->DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity), MIRVA_OK);
  }

  void TearDown() override {
    if (exclusivity != 0) {
      EXPECT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
    }
    if (session != 0) {
      uint16_t held = 0;
      EXPECT_EQ(lib->FermerSession(session, &held), MIRVA_OK);
    }
    EXPECT_TRUE(lib->Unload());
  }

  // Sends an APDU; the response's hex text, or the code as "code XXXX".
  std::string Send(const Bytes& apdu, uint32_t capacity = 300, uint16_t parameter = 0) {
    Bytes reply(capacity);
    uint32_t length = capacity;
    uint32_t sendLength = static_cast<uint32_t>(apdu.size());
    uint16_t code =
        lib->Echange(session, parameter, apdu.data(), &sendLength, reply.data(), &length);
    if (code != MIRVA_OK) {
      char text[32];
      std::snprintf(text, sizeof text, "code %04X", code);
      return text;
    }
    return Hex(reply.data(), length);
  }

  ScratchDir dir;
  std::unique_ptr<LoadedLibrary> lib;
  uint16_t session = 0;
  uint8_t lad = 0;
  uint16_t exclusivity = 0;
};

TEST_F(PcscIntegrationTest, SelectThroughTheManagerReadsTheCardsStatusWord) {
  EXPECT_EQ(Send(SelectOf({0xA0, 0x00, 0x00, 0x00, 0x03})), "6A 82");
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
