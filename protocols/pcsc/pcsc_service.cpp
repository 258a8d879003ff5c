// CardService implemented with the SCard* functions. pcsc-lite and WinSCard
// share the interface; they differ in the width of DWORD and of the handles,
// which is why every value crosses through an explicit cast here.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <winscard.h>

#include <cstring>
#include <vector>

#include "pcsc_service.h"
#include "reader_choice.h"
#include "scard_status.h"

namespace mirva::pcsc {
namespace {

// The longest ATR ISO 7816-3 allows (pcsc-lite's MAX_ATR_SIZE, unknown to
// WinSCard's headers).
constexpr size_t kMaxAtr = 33;

// LONG is 32 bits wide on Windows and can be 64 with pcsc-lite, so the same error may be negative
// on one and positive on the other. Keeping the low 32 bits makes them equal: -2146435062 and
// 0x8010000A both become 0x8010000A, which the status tables can compare.
uint32_t Status(LONG result) {
  return static_cast<uint32_t>(result);
}

DWORD ShareValue(ShareMode mode) {
  return mode == ShareMode::kExclusive ? SCARD_SHARE_EXCLUSIVE : SCARD_SHARE_SHARED;
}

// The switch has no default, so a compiler can warn when a new Disposition is not handled. kLeave
// and any value outside the enum end in leaving the card as it is.
DWORD DispositionValue(Disposition disposition) {
  switch (disposition) {
    case Disposition::kReset:
      return SCARD_RESET_CARD;
    case Disposition::kUnpower:
      return SCARD_UNPOWER_CARD;
    case Disposition::kLeave:
      break;
  }
  return SCARD_LEAVE_CARD;
}

SCARDHANDLE Handle(CardHandle card) {
  return static_cast<SCARDHANDLE>(card);
}

// Holds the single PC/SC context that listing, connecting and waiting work in, so EstablishContext
// must succeed before those. Card handles are not tracked here: whoever called Connect must hand
// them back to Disconnect. The class has no lock of its own.
class PcscService final : public CardService {
 public:
  ~PcscService() override { ReleaseContext(); }

  uint32_t EstablishContext() override {
    // A context already held is kept without checking that it still works. To replace one that has
    // gone bad, call ReleaseContext first.
    if (hasContext_) return scard::kSuccess;
    SCARDCONTEXT context = 0;
    LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (result != SCARD_S_SUCCESS) return Status(result);
    context_ = context;
    hasContext_ = true;
    return scard::kSuccess;
  }

  void ReleaseContext() override {
    if (!hasContext_) return;
    SCardReleaseContext(context_);
    // Clearing the flag makes a second call do nothing, so the destructor can run after an
    // explicit release.
    hasContext_ = false;
    context_ = 0;
  }

  bool HasValidContext() override {
    return hasContext_ && SCardIsValidContext(context_) == SCARD_S_SUCCESS;
  }

  // Asks twice: first for the size of the list, then for the list itself. The names are cleared
  // first, so any failure leaves an empty list.
  uint32_t ListReaders(std::vector<std::string>& names) override {
    names.clear();
    DWORD size = 0;
    LONG result = SCardListReaders(context_, nullptr, nullptr, &size);
    if (result != SCARD_S_SUCCESS) return Status(result);
    // The extra zero byte keeps the text terminated even if PC/SC fills the whole size it
    // announced.
    std::vector<char> text(size + 1, '\0');
    result = SCardListReaders(context_, nullptr, text.data(), &size);
    if (result != SCARD_S_SUCCESS) return Status(result);
    names = SplitMultiString(text.data(), std::min<size_t>(size, text.size()));
    return scard::kSuccess;
  }

  // The protocols are passed on as a PC/SC bit mask, so T=0 (1) and T=1 (2) together are 3, and
  // PC/SC reports the one it settled on. The outputs are written only on success.
  uint32_t Connect(const std::string& reader, ShareMode share, uint32_t protocols, CardHandle& card,
                   uint32_t& activeProtocol) override {
    SCARDHANDLE handle = 0;
    DWORD active = 0;
    LONG result = SCardConnect(context_, reader.c_str(), ShareValue(share),
                               static_cast<DWORD>(protocols), &handle, &active);
    if (result != SCARD_S_SUCCESS) return Status(result);
    card = static_cast<CardHandle>(handle);
    activeProtocol = static_cast<uint32_t>(active);
    return scard::kSuccess;
  }

  uint32_t Disconnect(CardHandle card, Disposition disposition) override {
    return Status(SCardDisconnect(Handle(card), DispositionValue(disposition)));
  }

  // Can block until another application ends its transaction on the card.
  uint32_t BeginTransaction(CardHandle card) override {
    return Status(SCardBeginTransaction(Handle(card)));
  }

  uint32_t EndTransaction(CardHandle card) override {
    // Ending a transaction does not reset the card, so its state, such as a selected application,
    // carries over.
    return Status(SCardEndTransaction(Handle(card), SCARD_LEAVE_CARD));
  }

  uint32_t Transmit(CardHandle card, uint32_t activeProtocol, const uint8_t* send,
                    size_t sendLength, uint8_t* reply, size_t& replyLength) override {
    // The header must match the protocol Connect reported; raw serves for anything other than T=0
    // and T=1.
    const SCARD_IO_REQUEST* pci = SCARD_PCI_RAW;
    if (activeProtocol == SCARD_PROTOCOL_T0) pci = SCARD_PCI_T0;
    if (activeProtocol == SCARD_PROTOCOL_T1) pci = SCARD_PCI_T1;
    DWORD length = static_cast<DWORD>(replyLength);
    LONG result = SCardTransmit(Handle(card), pci, send, static_cast<DWORD>(sendLength), nullptr,
                                reply, &length);
    // Copied back on failure too, so a length PC/SC reports for a reply that did not fit reaches
    // the caller.
    replyLength = static_cast<size_t>(length);
    return Status(result);
  }

  uint32_t Atr(CardHandle card, std::vector<uint8_t>& atr) override {
    BYTE buffer[kMaxAtr] = {};
    DWORD atrLength = sizeof buffer;
    DWORD readerLength = 0;
    DWORD state = 0;
    DWORD protocol = 0;
    // The reader name is not wanted, hence the null buffer; state and protocol are fetched and
    // ignored.
    LONG result =
        SCardStatus(Handle(card), nullptr, &readerLength, &state, &protocol, buffer, &atrLength);
    if (result != SCARD_S_SUCCESS) return Status(result);
    atr.assign(buffer, buffer + std::min<size_t>(atrLength, sizeof buffer));
    return scard::kSuccess;
  }

  uint32_t WaitForCard(const std::string& reader, uint32_t timeoutMs) override {
    SCARD_READERSTATE state;
    std::memset(&state, 0, sizeof state);
    state.szReader = reader.c_str();
    // Claiming to know nothing makes the first call return the current state instead of waiting
    // for a change.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    // The first call reports the present state at once; the second waits
    // for a change, bounded by the timeout.
    for (DWORD timeout : {static_cast<DWORD>(0), static_cast<DWORD>(timeoutMs)}) {
      LONG result = SCardGetStatusChange(context_, timeout, &state, 1);
      if (result != SCARD_S_SUCCESS) return Status(result);
      if ((state.dwEventState & SCARD_STATE_PRESENT) != 0) return scard::kSuccess;
      // Waiting longer is pointless when the reader is unknown or unavailable; MapStatus turns
      // this status into kNoReader.
      if ((state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) != 0) {
        return scard::kUnknownReader;
      }
      // The state just seen becomes the known one, so the second call waits for a difference. The
      // changed bit is only a report flag and is removed.
      state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    }
    return scard::kTimeout;
  }

 private:
  SCARDCONTEXT context_ = 0;
  bool hasContext_ = false;
};

}  // namespace

std::unique_ptr<CardService> MakePcscService() {
  return std::make_unique<PcscService>();
}

}  // namespace mirva::pcsc
