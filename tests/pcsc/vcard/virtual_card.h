// A tiny smart card for the PC/SC tests, and the vpcd message handling
// around it. vpcd (the virtual reader driver of pcscd) sends every message as
// a 2-byte big-endian length and the data; a 1-byte message is a control
// code, anything longer a command APDU to answer with a response APDU.
//
// The card knows one application (kAid) and these commands:
//   00 A4 04 xx Lc AID     SELECT by name: 9000 for kAid, 6A82 otherwise
//   00 B0 00 00 Le         READ BINARY: kSerial once kAid is selected (6985 before)
//   00 84 00 00 Le         GET CHALLENGE: Le bytes (256 for Le 00)
//   80 EE 00 00            EJECT: answers 9000, then the emulator pulls the card
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mirva::vcard {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kAid[] = {0xF0, 0x4D, 0x49, 0x52, 0x56, 0x41, 0x01};
inline constexpr uint8_t kSerial[] = {'M', 'I', 'R', 'V', 'A', '-', '0', '1'};
// TS 3B, T=0 and T=1 offered, no historical bytes, TCK.
inline constexpr uint8_t kAtr[] = {0x3B, 0x80, 0x80, 0x01, 0x01};

// vpcd's control codes.
inline constexpr uint8_t kPowerOff = 0;
inline constexpr uint8_t kPowerOn = 1;
inline constexpr uint8_t kReset = 2;
inline constexpr uint8_t kAtrRequest = 4;

class VirtualCard {
 public:
  // The response APDU to a command APDU.
  Bytes Process(const Bytes& apdu);
  void PowerOff();
  void PowerOn();
  bool powered() const { return powered_; }
  bool selected() const { return selected_; }

 private:
  Bytes Select(const Bytes& apdu);
  Bytes ReadBinary(const Bytes& apdu) const;
  Bytes Challenge(const Bytes& apdu);

  bool powered_ = false;
  bool selected_ = false;
  uint8_t challengeSeed_ = 0;
};

// What the emulator does with one message from vpcd.
struct Answer {
  std::optional<Bytes> reply;  // sent back when present
  bool eject = false;          // pull the card after the reply
};
Answer Handle(VirtualCard& card, const Bytes& message);

// The SELECT by name command for an application (case 3, no Le).
Bytes SelectByName(const Bytes& aid);

// vpcd framing: the 2-byte big-endian length header, and a framed message.
Bytes Frame(const Bytes& data);
uint16_t FrameLength(const uint8_t header[2]);

}  // namespace mirva::vcard
