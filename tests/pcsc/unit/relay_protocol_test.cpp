// The wire format of the forwarding winscard.dll and its relay: what one side
// writes the other reads back, and a short or damaged frame is noticed
// instead of read past.
#include "relay_protocol.h"

#include <gtest/gtest.h>

namespace mirva::scardrelay {
namespace {

std::vector<uint8_t> Body(const Writer& writer) {
  std::vector<uint8_t> frame = writer.Frame();
  EXPECT_EQ(FrameLength(frame.data()), frame.size() - 4);
  frame.erase(frame.begin(), frame.begin() + 4);
  return frame;
}

TEST(RelayProtocolTest, ARequestReadsBackAsWritten) {
  const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
  std::vector<uint8_t> body = Body(Writer()
                                       .Code(Op::kTransmit)
                                       .U32(0x80100008u)
                                       .Text("Virtual PCD 00 00")
                                       .Bytes(apdu, sizeof apdu)
                                       .Bytes(nullptr, 0));
  Reader in(body);
  EXPECT_EQ(static_cast<Op>(in.U8()), Op::kTransmit);
  EXPECT_EQ(in.U32(), 0x80100008u);
  EXPECT_EQ(in.Text(), "Virtual PCD 00 00");
  EXPECT_EQ(in.Bytes(), std::vector<uint8_t>(apdu, apdu + sizeof apdu));
  EXPECT_TRUE(in.Bytes().empty());
  EXPECT_TRUE(in.ok());
  in.U8();  // nothing left
  EXPECT_FALSE(in.ok());
}

TEST(RelayProtocolTest, TheHeaderCarriesTheBodyLength) {
  // Lengths that fill one, two and three header bytes, and none at all.
  for (size_t size : {size_t{0}, size_t{1}, size_t{0x1234}, size_t{0x10203}}) {
    const std::vector<uint8_t> payload(size, 0x5A);
    const std::vector<uint8_t> frame = Writer().Bytes(payload.data(), payload.size()).Frame();
    ASSERT_EQ(frame.size(), 8 + size) << size;
    EXPECT_EQ(FrameLength(frame.data()), 4 + size) << size;
    const std::vector<uint8_t> body(frame.begin() + 4, frame.end());
    Reader in(body);
    EXPECT_EQ(in.Bytes(), payload) << size;
    EXPECT_TRUE(in.ok()) << size;
  }
  EXPECT_EQ(Writer().Frame(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(RelayProtocolTest, ShortOrLyingFramesAreNoticed) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  const Case cases[] = {
      {"number cut short", {0x01, 0x02, 0x03}},
      {"length beyond the frame", {0x10, 0x00, 0x00, 0x00, 'a', 'b'}},
      {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
  };
  for (const Case& c : cases) {
    Reader in(c.body);
    std::vector<uint8_t> got = in.Bytes();
    EXPECT_FALSE(in.ok()) << c.what;
    EXPECT_TRUE(got.empty()) << c.what;
    EXPECT_EQ(in.U32(), 0u) << c.what << ": stays failed";
    EXPECT_FALSE(in.ok()) << c.what;
  }
}

}  // namespace
}  // namespace mirva::scardrelay
