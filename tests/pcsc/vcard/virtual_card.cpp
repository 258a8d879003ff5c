// The virtual card's commands and the vpcd message dispatch.
#include "virtual_card.h"

#include <algorithm>
#include <iterator>

namespace mirva::vcard {
namespace {

// Answers vpcd messages for an emulated card. Handle sorts them by length: a single byte switches
// the power or fetches the ATR, anything else goes to Process, which checks length and class and
// then picks the command by its instruction byte. SELECT sets the selection that READ BINARY
// requires, and every power change clears it. SelectByName, Frame and FrameLength build and read
// messages without touching a card.
constexpr uint8_t kClaIso = 0x00;
constexpr uint8_t kClaProprietary = 0x80;
constexpr uint8_t kInsSelect = 0xA4;
constexpr uint8_t kInsReadBinary = 0xB0;
constexpr uint8_t kInsChallenge = 0x84;
constexpr uint8_t kInsEject = 0xEE;

Bytes Sw(uint8_t sw1, uint8_t sw2) {
  return {sw1, sw2};
}
Bytes Ok(Bytes data) {
  data.push_back(0x90);
  data.push_back(0x00);
  return data;
}

// Le of a short case-2 APDU (header and one byte); 0 means 256.
std::optional<size_t> ShortLe(const Bytes& apdu) {
  // A header without Le, or a command with data, gives no value; the callers turn that into 67 00.
  if (apdu.size() != 5) return std::nullopt;
  return apdu[4] == 0 ? 256 : apdu[4];
}

}  // namespace

void VirtualCard::PowerOff() {
  powered_ = false;
  selected_ = false;
}

// Serves a reset as well as a power on. challengeSeed_ is left alone, so challenge bytes carry on
// across resets.
void VirtualCard::PowerOn() {
  powered_ = true;
  selected_ = false;
}

Bytes VirtualCard::Process(const Bytes& apdu) {
  // The four header bytes are read without further checks from here on, in Select too.
  if (apdu.size() < 4) return Sw(0x67, 0x00);
  const uint8_t cla = apdu[0];
  const uint8_t ins = apdu[1];
  // Must come before the class check, which would answer 6E 00 to class 80. The card only
  // acknowledges; Handle raises the eject flag.
  if (cla == kClaProprietary && ins == kInsEject) return Ok({});
  if (cla != kClaIso) return Sw(0x6E, 0x00);
  switch (ins) {
    case kInsSelect:
      return Select(apdu);
    case kInsReadBinary:
      return ReadBinary(apdu);
    case kInsChallenge:
      return Challenge(apdu);
    default:
      return Sw(0x6D, 0x00);
  }
}

Bytes VirtualCard::Select(const Bytes& apdu) {
  if (apdu[2] != 0x04) return Sw(0x6A, 0x86);
  if (apdu.size() < 5) return Sw(0x67, 0x00);
  const size_t lc = apdu[4];
  // Case 3 (header, Lc, data) or case 4 (one more byte for Le).
  if (lc == 0 || (apdu.size() != 5 + lc && apdu.size() != 6 + lc)) return Sw(0x67, 0x00);
  // The length check above ensures that lc bytes follow offset 5. This form of equal compares the
  // lengths too, so a shortened kAid does not match.
  const bool match = std::equal(apdu.begin() + 5, apdu.begin() + 5 + static_cast<long>(lc),
                                std::begin(kAid), std::end(kAid));
  selected_ = match;
  return match ? Ok({}) : Sw(0x6A, 0x82);
}

Bytes VirtualCard::ReadBinary(const Bytes& apdu) const {
  std::optional<size_t> le = ShortLe(apdu);
  // Length is judged before selection: a read of the wrong size gets 67 00 even when nothing is
  // selected.
  if (!le) return Sw(0x67, 0x00);
  if (!selected_) return Sw(0x69, 0x85);
  // The offset in the header is not used; data starts at the first byte of kSerial. Le 3 gives 3
  // bytes, Le 00 gives min(256, 8) = 8.
  size_t count = std::min(*le, sizeof kSerial);
  return Ok(Bytes(std::begin(kSerial), std::begin(kSerial) + static_cast<long>(count)));
}

Bytes VirtualCard::Challenge(const Bytes& apdu) {
  std::optional<size_t> le = ShortLe(apdu);
  if (!le) return Sw(0x67, 0x00);
  Bytes data(*le);
  // The seed wraps from FF to 00. After a request for 3 bytes the next one starts at 03; a request
  // for 256 ends on the seed it began with.
  for (auto& byte : data) byte = challengeSeed_++;
  return Ok(std::move(data));
}

Answer Handle(VirtualCard& card, const Bytes& message) {
  Answer answer;
  if (message.size() == 1) {
    switch (message[0]) {
      case kPowerOff:
        card.PowerOff();
        break;
      case kPowerOn:
      case kReset:
        card.PowerOn();
        break;
      case kAtrRequest:
        answer.reply = Bytes(std::begin(kAtr), std::end(kAtr));
        break;
      default:
        break;  // unknown control codes get no answer, as with vpcd's own cards
    }
    return answer;
  }
  // An empty message also comes here and is answered 67 00.
  answer.reply = card.Process(message);
  answer.eject = message.size() >= 2 && message[0] == kClaProprietary && message[1] == kInsEject;
  return answer;
}

Bytes SelectByName(const Bytes& aid) {
  // Sized up front: GCC 12 warns falsely about inserting into a braced vector.
  Bytes apdu(5 + aid.size());
  // Class and P2 stay 0 from the vector's construction. Lc is one byte, so the AID may have at
  // most 255 bytes; the 7 of kAid give a 12-byte command.
  apdu[1] = 0xA4;
  apdu[2] = 0x04;
  apdu[4] = static_cast<uint8_t>(aid.size());
  std::copy(aid.begin(), aid.end(), apdu.begin() + 5);
  return apdu;
}

Bytes Frame(const Bytes& data) {
  Bytes framed;
  framed.reserve(data.size() + 2);
  // The header has 16 bits, so data must not exceed 65535 bytes.
  framed.push_back(static_cast<uint8_t>(data.size() >> 8));
  framed.push_back(static_cast<uint8_t>(data.size() & 0xFF));
  framed.insert(framed.end(), data.begin(), data.end());
  return framed;
}

uint16_t FrameLength(const uint8_t header[2]) {
  return static_cast<uint16_t>((header[0] << 8) | header[1]);
}

}  // namespace mirva::vcard
