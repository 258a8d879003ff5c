// PC/SC statuses to bridge codes, and what each failure means for the link.
#include "bridge_codes.h"

#include <array>

#include "scard_status.h"

namespace mirva::pcsc {
namespace {

// Translates the PC/SC status of a failed call into two answers: the code the application gets,
// and what becomes of the card connection or context. Both come from one table row found by
// status, so SettleFailure can ask for each in turn and act on a matching pair. Success has no row
// and is answered before the search; a status without a row counts as a general failure that drops
// the card. A second table only describes the codes for tools and tests and plays no part in the
// translation. Both tables are constant, so lookups need no lock.
constexpr std::array kCodes = {
    CodeInfo{kOk, "PCSC_OK", "success"},
    CodeInfo{kNoService, "PCSC_NO_SERVICE", "the PC/SC service (pcscd, Smart Card) is not running"},
    CodeInfo{kNoReader, "PCSC_NO_READER", "no reader matches the setting, or it was unplugged"},
    CodeInfo{kNoCard, "PCSC_NO_CARD", "no card in the reader"},
    CodeInfo{kCardRemoved, "PCSC_CARD_REMOVED",
             "the card was removed since it was connected; the next call reconnects"},
    CodeInfo{kCardReset, "PCSC_CARD_RESET",
             "another application reset the card; the next call reconnects"},
    CodeInfo{kSharing, "PCSC_SHARING", "another application uses the reader exclusively"},
    CodeInfo{kCardUnusable, "PCSC_CARD_UNUSABLE",
             "the card is mute, unpowered, unsupported or speaks none of the allowed protocols"},
    CodeInfo{kReplyTooLarge, "PCSC_REPLY_TOO_LARGE",
             "the reply is larger than the buffer; *replyLength holds its size"},
    CodeInfo{kTimeout, "PCSC_TIMEOUT", "PC/SC gave up waiting"},
    CodeInfo{kNotConnected, "PCSC_NOT_CONNECTED",
             "the channel is not connected (no ProConnect), or the bridge is not initialised"},
    CodeInfo{kBadRequest, "PCSC_BAD_REQUEST",
             "invalid argument: null pointer, empty or oversized data, unknown exchange parameter"},
    CodeInfo{kBadSettings, "PCSC_BAD_SETTINGS", "the [PCSC] section of mirva.ini is invalid"},
    CodeInfo{kNoMemory, "PCSC_NO_MEMORY", "out of memory"},
    CodeInfo{kCommError, "PCSC_COMM_ERROR", "the link to the reader or the card failed"},
    CodeInfo{kFailed, "PCSC_FAILED", "any other PC/SC failure"},
};

// One row per PC/SC status. Several statuses may share a code, so the status cannot be recovered
// from the code.
struct Mapping {
  uint32_t status;
  uint16_t code;
  Aftermath aftermath;
};

// Find stops at the first match, so a second row for the same status would never be read;
// otherwise the order does not matter. For example, kRemovedCard gives kCardRemoved (0xA004) with
// kDropCard, so SettleFailure disconnects and the next EnsureCard connects afresh.
// kInsufficientBuffer gives kReplyTooLarge (0xA008) with kKeep, so the same card handle stays in
// use.
constexpr std::array kMappings = {
    Mapping{scard::kNoService, kNoService, Aftermath::kLostService},
    Mapping{scard::kServiceStopped, kNoService, Aftermath::kLostService},
    Mapping{scard::kShutdown, kNoService, Aftermath::kLostService},
    Mapping{scard::kNoAccess, kNoService, Aftermath::kLostService},
    Mapping{scard::kNoReadersAvailable, kNoReader, Aftermath::kDropCard},
    Mapping{scard::kUnknownReader, kNoReader, Aftermath::kDropCard},
    Mapping{scard::kReaderUnavailable, kNoReader, Aftermath::kDropCard},
    Mapping{scard::kReaderUnsupported, kNoReader, Aftermath::kDropCard},
    Mapping{scard::kNoSmartcard, kNoCard, Aftermath::kDropCard},
    Mapping{scard::kRemovedCard, kCardRemoved, Aftermath::kDropCard},
    Mapping{scard::kResetCard, kCardReset, Aftermath::kDropCard},
    Mapping{scard::kSharingViolation, kSharing, Aftermath::kKeep},
    Mapping{scard::kUnsupportedCard, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kUnresponsiveCard, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kUnpoweredCard, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kProtoMismatch, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kCardUnsupported, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kUnknownCard, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kInvalidAtr, kCardUnusable, Aftermath::kDropCard},
    Mapping{scard::kInsufficientBuffer, kReplyTooLarge, Aftermath::kKeep},
    Mapping{scard::kTimeout, kTimeout, Aftermath::kKeep},
    Mapping{scard::kWaitedTooLong, kTimeout, Aftermath::kKeep},
    Mapping{scard::kInvalidParameter, kBadRequest, Aftermath::kKeep},
    Mapping{scard::kNoMemory, kNoMemory, Aftermath::kKeep},
    Mapping{scard::kServerTooBusy, kNoMemory, Aftermath::kKeep},
    Mapping{scard::kInvalidHandle, kCommError, Aftermath::kDropCard},
    Mapping{scard::kCommError, kCommError, Aftermath::kDropCard},
    Mapping{scard::kCommDataLost, kCommError, Aftermath::kDropCard},
    Mapping{scard::kNotTransacted, kCommError, Aftermath::kDropCard},
    Mapping{scard::kUnknownError, kCommError, Aftermath::kDropCard},
    Mapping{scard::kInternalError, kFailed, Aftermath::kDropCard},
};

// Returns a pointer into the constant table, valid for as long as the module is loaded, or null
// for a status without a row. Callers must handle null.
const Mapping* Find(uint32_t status) {
  for (const auto& mapping : kMappings) {
    if (mapping.status == status) return &mapping;
  }
  return nullptr;
}

}  // namespace

// The span views the constant array, so callers may keep it without copying. kOk is among the
// entries.
std::span<const CodeInfo> Codes() {
  return kCodes;
}

uint16_t MapStatus(uint32_t scardStatus) {
  // Without this test success would find no row and come back as kFailed.
  if (scardStatus == scard::kSuccess) return kOk;
  const Mapping* mapping = Find(scardStatus);
  return mapping != nullptr ? mapping->code : kFailed;
}

Aftermath AftermathOf(uint32_t scardStatus) {
  // Success has no row either; falling through would drop a working connection.
  if (scardStatus == scard::kSuccess) return Aftermath::kKeep;
  const Mapping* mapping = Find(scardStatus);
  // An unknown failure may have left the connection in any state: start over.
  return mapping != nullptr ? mapping->aftermath : Aftermath::kDropCard;
}

}  // namespace mirva::pcsc
