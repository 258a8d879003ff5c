// One PC/SC reader as the bridge holds it: the card connection on it and the
// exclusivities the manager has taken on it.
//
// Links are shared by every channel and PAD whose rule picks the same
// reader, so two exclusivities on one reader nest instead of blocking each
// other inside PC/SC. The mutex guards the card fields; users is guarded by
// the bridge's own mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "card_service.h"
#include "settings.h"

namespace mirva::pcsc {

struct ReaderLink {
  ReaderLink(std::string name, ShareMode shareMode, uint32_t protocolBits)
      : reader(std::move(name)), share(shareMode), protocols(protocolBits) {}

  std::mutex mutex;
  const std::string reader;
  const ShareMode share;
  const uint32_t protocols;

  bool cardConnected = false;
  CardHandle card = 0;
  uint32_t activeProtocol = 0;
  uint32_t transactions = 0;  // exclusivities held on this reader
  bool retired = false;       // no channel uses it any more

  uint32_t users = 0;  // connected channels using it
};

// The operations below expect link.mutex to be held by the caller.

// Connects the card if it is not connected (waiting up to cardWaitMs for one
// to be inserted), and takes the transaction again when exclusivities are
// held. Returns the PC/SC status.
uint32_t EnsureCard(CardService& service, ReaderLink& link, uint32_t cardWaitMs);

// Ends the card connection, if any, with the disposition given.
void DropCard(CardService& service, ReaderLink& link, Disposition disposition);

// Bridge code for a failed call on the link; a dead connection is dropped so
// that the next use reconnects. Returns true in lostService when the PC/SC
// context itself has gone.
uint16_t SettleFailure(CardService& service, ReaderLink& link, uint32_t status, bool& lostService);

}  // namespace mirva::pcsc
