// The virtual card of the integration test: its commands and vpcd messages.
#include "virtual_card.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace mirva::vcard {
namespace {

// Exercises the emulated card in memory, with no vpcd connection: APDUs go straight to Process,
// control codes and APDUs go through Handle, and the length header is checked separately. The card
// remembers its selection from one call to the next, so the order of the calls is part of what is
// tested.
const Bytes kOurAid(std::begin(kAid), std::end(kAid));

TEST(VirtualCardTest, CommandsAnswerAsDocumented) {
  struct Case {
    const char* what;
    Bytes apdu;
    const char* response;
  };
  Bytes withLe = SelectByName(kOurAid);
  withLe.push_back(0x00);
  // One card runs all rows in order, so a row may rely on those before it: the first read fails
  // because nothing is selected yet, and the later reads need the SELECT above them. Le 00 allows
  // 256 bytes, but the read returns just the 8 of kSerial.
  const Case cases[] = {
      {"read before select", {0x00, 0xB0, 0x00, 0x00, 0x08}, "69 85"},
      {"select unknown AID", SelectByName({0xA0, 0x00, 0x00, 0x00, 0x03}), "6A 82"},
      {"select ours", SelectByName(kOurAid), "90 00"},
      {"read after select", {0x00, 0xB0, 0x00, 0x00, 0x00}, "4D 49 52 56 41 2D 30 31 90 00"},
      {"read part", {0x00, 0xB0, 0x00, 0x00, 0x03}, "4D 49 52 90 00"},
      {"select ours with Le", withLe, "90 00"},
      {"select by path", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, "6A 86"},
      {"select with a wrong Lc", {0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0}, "67 00"},
      {"challenge", {0x00, 0x84, 0x00, 0x00, 0x03}, "00 01 02 90 00"},
      {"unknown instruction", {0x00, 0x20, 0x00, 0x00}, "6D 00"},
      {"unknown class", {0xA0, 0xA4, 0x04, 0x00}, "6E 00"},
      {"too short", {0x00, 0xA4}, "67 00"},
      {"eject", {0x80, 0xEE, 0x00, 0x00}, "90 00"},
  };
  VirtualCard card;
  card.PowerOn();
  for (const Case& c : cases) {
    Bytes response = card.Process(c.apdu);
    EXPECT_EQ(mirva::test::Hex(response.data(), response.size()), c.response) << c.what;
  }
  // A failed SELECT deselects.
  card.Process(SelectByName({0x01, 0x02}));
  // The two-byte AID came with a correct Lc, so the command got as far as the comparison. A SELECT
  // refused for its length leaves the selection as it was.
  EXPECT_FALSE(card.selected());
  // Le 00 asks for 256 challenge bytes.
  EXPECT_EQ(card.Process({0x00, 0x84, 0x00, 0x00, 0x00}).size(), 258u);
}

TEST(VirtualCardTest, ControlMessagesPowerTheCardAndOnlyTheAtrRequestIsAnswered) {
  VirtualCard card;
  Answer on = Handle(card, {kPowerOn});
  EXPECT_FALSE(on.reply.has_value());
  EXPECT_TRUE(card.powered());
  Answer atr = Handle(card, {kAtrRequest});
  ASSERT_TRUE(atr.reply.has_value());
  EXPECT_EQ(mirva::test::Hex(atr.reply->data(), atr.reply->size()), "3B 80 80 01 01");
  Handle(card, SelectByName(kOurAid));
  EXPECT_TRUE(card.selected());
  EXPECT_FALSE(Handle(card, {kReset}).reply.has_value());
  EXPECT_FALSE(card.selected());  // a reset starts over
  EXPECT_FALSE(Handle(card, {kPowerOff}).reply.has_value());
  EXPECT_FALSE(card.powered());
  // The card is off by now: the eject flag follows from the class and instruction bytes alone.
  Answer eject = Handle(card, {0x80, 0xEE, 0x00, 0x00});
  EXPECT_TRUE(eject.eject);
  EXPECT_FALSE(Handle(card, SelectByName(kOurAid)).eject);
}

TEST(VirtualCardTest, FramesCarryABigEndianLength) {
  // 300 is 0x012C, so the two header bytes differ and a swapped order would show.
  Bytes data(300, 0xAB);
  Bytes framed = Frame(data);
  ASSERT_EQ(framed.size(), 302u);
  EXPECT_EQ(framed[0], 0x01);
  EXPECT_EQ(framed[1], 0x2C);
  EXPECT_EQ(FrameLength(framed.data()), 300);
  EXPECT_EQ(mirva::test::Hex(Frame({kAtrRequest}).data(), 3), "00 01 04");
}

}  // namespace
}  // namespace mirva::vcard
