// What the bridge asks of PC/SC, in its own terms. PcscService implements it
// over winscard (pcsc-lite or WinSCard); tests implement it with a fake.
//
// Every call returns the PC/SC status (scard_status.h), 0 on success. The
// service owns the PC/SC context; card handles are opaque numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace mirva::pcsc {

using CardHandle = uint64_t;

class CardService {
 public:
  virtual ~CardService() = default;

  virtual uint32_t EstablishContext() = 0;
  // Safe to call without a context.
  virtual void ReleaseContext() = 0;
  virtual bool HasValidContext() = 0;

  virtual uint32_t ListReaders(std::vector<std::string>& names) = 0;
  virtual uint32_t Connect(const std::string& reader, ShareMode share, uint32_t protocols,
                           CardHandle& card, uint32_t& activeProtocol) = 0;
  virtual uint32_t Disconnect(CardHandle card, Disposition disposition) = 0;
  virtual uint32_t BeginTransaction(CardHandle card) = 0;
  virtual uint32_t EndTransaction(CardHandle card) = 0;
  // replyLength: the reply buffer's size on entry, the reply's length on
  // success; the reply buffer is never written past its size.
  virtual uint32_t Transmit(CardHandle card, uint32_t activeProtocol, const uint8_t* send,
                            size_t sendLength, uint8_t* reply, size_t& replyLength) = 0;
  virtual uint32_t Atr(CardHandle card, std::vector<uint8_t>& atr) = 0;
  // Waits at most timeoutMs for a card in the reader: 0 once one is there,
  // the timeout status when none came.
  virtual uint32_t WaitForCard(const std::string& reader, uint32_t timeoutMs) = 0;
};

}  // namespace mirva::pcsc
