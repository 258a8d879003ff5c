// Splitting short command APDUs: header, then nothing (case 1), Le (case 2),
// Lc and data (case 3), or Lc, data and Le (case 4). Lc 00 would open the
// extended form, which the simulated card does not speak.
#include "apdu.h"

namespace mirva::sim {
namespace {

uint32_t ExpectedLength(uint8_t le) {
  return le == 0 ? kMaxResponseData : le;
}

}  // namespace

bool ParseCommand(std::span<const uint8_t> bytes, Command& command) {
  if (bytes.size() < kHeaderLength) return false;
  command = Command{};
  command.cla = bytes[0];
  command.ins = bytes[1];
  command.p1 = bytes[2];
  command.p2 = bytes[3];
  std::span<const uint8_t> body = bytes.subspan(kHeaderLength);
  if (body.empty()) return true;
  if (body.size() == 1) {
    command.hasLe = true;
    command.ne = ExpectedLength(body[0]);
    return true;
  }
  size_t lc = body[0];
  if (lc == 0) return false;
  if (body.size() == 1 + lc) {
    command.data = body.subspan(1, lc);
    return true;
  }
  if (body.size() == 2 + lc) {
    command.data = body.subspan(1, lc);
    command.hasLe = true;
    command.ne = ExpectedLength(body[1 + lc]);
    return true;
  }
  return false;
}

}  // namespace mirva::sim
