// Card connection upkeep on one reader.
#include "reader_link.h"

#include "bridge_codes.h"
#include "scard_status.h"

namespace mirva::pcsc {

uint32_t EnsureCard(CardService& service, ReaderLink& link, uint32_t cardWaitMs) {
  if (link.cardConnected) return scard::kSuccess;
  if (cardWaitMs > 0) {
    uint32_t waited = service.WaitForCard(link.reader, cardWaitMs);
    if (waited == scard::kTimeout) return scard::kNoSmartcard;
    if (waited != scard::kSuccess) return waited;
  }
  CardHandle card = 0;
  uint32_t active = 0;
  uint32_t status = service.Connect(link.reader, link.share, link.protocols, card, active);
  if (status != scard::kSuccess) return status;
  if (link.transactions > 0) {
    // The card was replaced while the manager held an exclusivity on the
    // reader: the new connection must be just as exclusive.
    status = service.BeginTransaction(card);
    if (status != scard::kSuccess) {
      service.Disconnect(card, Disposition::kLeave);
      return status;
    }
  }
  link.card = card;
  link.activeProtocol = active;
  link.cardConnected = true;
  return scard::kSuccess;
}

void DropCard(CardService& service, ReaderLink& link, Disposition disposition) {
  if (!link.cardConnected) return;
  service.Disconnect(link.card, disposition);
  link.cardConnected = false;
  link.card = 0;
  link.activeProtocol = 0;
}

uint16_t SettleFailure(CardService& service, ReaderLink& link, uint32_t status, bool& lostService) {
  switch (AftermathOf(status)) {
    case Aftermath::kKeep:
      break;
    case Aftermath::kDropCard:
      DropCard(service, link, Disposition::kLeave);
      break;
    case Aftermath::kLostService:
      // The handle died with the context; nothing to disconnect.
      link.cardConnected = false;
      link.card = 0;
      lostService = true;
      break;
  }
  return MapStatus(status);
}

}  // namespace mirva::pcsc
