// The card's commands. Checks go class, instruction, then length, then the
// command's own conditions, so every malformed command gets one status word.
#include "card.h"

#include <algorithm>

#include "apdu.h"

namespace mirva::sim {
namespace {

using Response = std::vector<uint8_t>;

Response Status(uint16_t sw) {
  return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw & 0xFF)};
}

Response DataThen(std::span<const uint8_t> data, uint16_t sw) {
  Response response(data.begin(), data.end());
  response.push_back(static_cast<uint8_t>(sw >> 8));
  response.push_back(static_cast<uint8_t>(sw & 0xFF));
  return response;
}

uint16_t P1P2(const Command& command) {
  return static_cast<uint16_t>((command.p1 << 8) | command.p2);
}

bool IsKnownInstruction(uint8_t ins) {
  switch (ins) {
    case kInsSelect:
    case kInsReadBinary:
    case kInsUpdateBinary:
    case kInsGetChallenge:
    case kInsGetData:
    case kInsVerify:
      return true;
    default:
      return false;
  }
}

// SELECT by DF name: P2 00 answers the FCI (6F, 84 with the name), 0C nothing.
Response Select(const Command& command, CardState& card) {
  if (command.p1 != 0x04 || (command.p2 != 0x00 && command.p2 != 0x0C)) {
    return Status(kSwWrongP1P2);
  }
  if (command.data.empty()) return Status(kSwWrongLength);
  if (!std::ranges::equal(command.data, kApplicationId)) return Status(kSwNotFound);
  card.applicationSelected = true;
  card.pinVerified = false;
  if (command.p2 == 0x0C) return Status(kSwOk);
  Response fci = {0x6F, static_cast<uint8_t>(kApplicationId.size() + 2), 0x84,
                  static_cast<uint8_t>(kApplicationId.size())};
  fci.insert(fci.end(), kApplicationId.begin(), kApplicationId.end());
  return DataThen(fci, kSwOk);
}

Response GetChallenge(const Command& command, CardState& card) {
  constexpr uint32_t kChallengeLength = 8;
  if (!command.data.empty() || !command.hasLe || command.ne != kChallengeLength) {
    return Status(kSwWrongLength);
  }
  if (P1P2(command) != 0) return Status(kSwWrongP1P2);
  std::array<uint8_t, kChallengeLength> bytes{};
  for (uint8_t& byte : bytes) byte = card.challenge.NextByte();
  return DataThen(bytes, kSwOk);
}

// P1 bit 8 set: short file identifier in P1 (only 1 exists), offset in P2;
// otherwise a 15-bit offset. False with the status word when refused.
bool FileOffset(const Command& command, uint32_t& offset, uint16_t& refusal) {
  if ((command.p1 & 0x80) == 0) {
    offset = P1P2(command);
    return true;
  }
  if ((command.p1 & 0x60) != 0) {
    refusal = kSwWrongP1P2;
    return false;
  }
  if ((command.p1 & 0x1F) != 1) {
    refusal = kSwNotFound;
    return false;
  }
  offset = command.p2;
  return true;
}

Response ReadBinary(const Command& command, const CardState& card) {
  if (!command.data.empty() || !command.hasLe) return Status(kSwWrongLength);
  if (!card.applicationSelected) return Status(kSwNoCurrentFile);
  uint32_t offset = 0;
  uint16_t refusal = 0;
  if (!FileOffset(command, offset, refusal)) return Status(refusal);
  if (offset >= kFileSize) return Status(kSwWrongOffset);
  const uint32_t available = static_cast<uint32_t>(kFileSize) - offset;
  const uint32_t count = std::min(command.ne, available);
  // Le 00 asks for everything up to the end; a shorter file is no surprise.
  const bool shortRead = count < command.ne && command.ne != kMaxResponseData;
  return DataThen(std::span(card.file).subspan(offset, count), shortRead ? kSwEndOfFile : kSwOk);
}

Response UpdateBinary(const Command& command, CardState& card) {
  if (command.data.empty() || command.hasLe) return Status(kSwWrongLength);
  if (!card.applicationSelected) return Status(kSwNoCurrentFile);
  if (!card.pinVerified) return Status(kSwSecurityNotSatisfied);
  uint32_t offset = 0;
  uint16_t refusal = 0;
  if (!FileOffset(command, offset, refusal)) return Status(refusal);
  if (offset >= kFileSize) return Status(kSwWrongOffset);
  if (command.data.size() > kFileSize - offset) return Status(kSwNoSpace);
  std::ranges::copy(command.data, card.file.begin() + offset);
  return Status(kSwOk);
}

uint16_t TriesLeftStatus(uint8_t triesLeft) {
  return static_cast<uint16_t>(kSwTriesLeft | triesLeft);
}

// Without data VERIFY only asks whether the PIN is verified (9000) or how
// many tries are left (63Cx). A wrong PIN costs a try; the last one blocks.
Response Verify(const Command& command, const CardFacts& facts, CardState& card) {
  if (command.hasLe || command.data.size() > SecretText::kMaxLength) {
    return Status(kSwWrongLength);
  }
  if (!card.applicationSelected || command.p2 != kPinReference) {
    return Status(kSwReferenceNotFound);
  }
  if (command.p1 != 0) return Status(kSwWrongP1P2);
  if (card.triesLeft == 0) return Status(kSwPinBlocked);
  if (command.data.empty()) {
    return Status(card.pinVerified ? kSwOk : TriesLeftStatus(card.triesLeft));
  }
  if (facts.pin != nullptr && facts.pin->Matches(command.data)) {
    card.triesLeft = facts.pinTries;
    card.pinVerified = true;
    return Status(kSwOk);
  }
  card.pinVerified = false;
  --card.triesLeft;
  return Status(card.triesLeft == 0 ? kSwPinBlocked : TriesLeftStatus(card.triesLeft));
}

// Le 00, or one at least as long as the object, gets it whole; a shorter Le
// gets 6Cxx with the exact length.
Response GetData(const Command& command, const CardFacts& facts) {
  if (!command.data.empty() || !command.hasLe) return Status(kSwWrongLength);
  Response object;
  if (P1P2(command) == kDataSerialNumber) {
    object.assign(facts.serialNumber.begin(), facts.serialNumber.end());
  } else if (P1P2(command) == kDataExclusivities) {
    object.push_back(facts.exclusivities);
  } else {
    return Status(kSwReferenceNotFound);
  }
  if (command.ne < object.size()) {
    return Status(static_cast<uint16_t>(kSwWrongLe | object.size()));
  }
  return DataThen(object, kSwOk);
}

}  // namespace

CardState NewCard(uint8_t pinTries, uint64_t seed) {
  CardState card;
  card.triesLeft = pinTries;
  card.challenge = Prng(seed);
  return card;
}

void PowerUp(CardState& card) {
  card.applicationSelected = false;
  card.pinVerified = false;
}

std::vector<uint8_t> Execute(const CardFacts& facts, CardState& card,
                             std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderLength) return Status(kSwWrongLength);
  if (bytes[0] != 0x00) return Status(kSwClaNotSupported);
  if (!IsKnownInstruction(bytes[1])) return Status(kSwInsNotSupported);
  Command command;
  if (!ParseCommand(bytes, command)) return Status(kSwWrongLength);
  switch (command.ins) {
    case kInsSelect:
      return Select(command, card);
    case kInsGetChallenge:
      return GetChallenge(command, card);
    case kInsReadBinary:
      return ReadBinary(command, card);
    case kInsUpdateBinary:
      return UpdateBinary(command, card);
    case kInsVerify:
      return Verify(command, facts, card);
    default:
      return GetData(command, facts);
  }
}

}  // namespace mirva::sim
