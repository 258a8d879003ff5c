// The readers' states between two looks at PC/SC, and the events that the
// difference makes: the part of mirvactl pcsc that needs no PC/SC library,
// only two calls (list the readers, wait for a change), so that tests can
// play a PC/SC of their own.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif
#include <winscard.h>

#include <functional>
#include <string>
#include <vector>

#include "pcsc/readers.h"

namespace mirvactl::pcsc {

struct ScardCalls {
  // The reader names; the PC/SC status (no reader at all is success).
  std::function<uint32_t(std::vector<std::string>&)> listReaders;
  // SCardGetStatusChange on the context.
  std::function<uint32_t(uint32_t timeoutMs, SCARD_READERSTATE* states, DWORD count)> statusChange;
};

class ReaderTracker final : public Readers {
 public:
  explicit ReaderTracker(ScardCalls calls) : calls_(std::move(calls)) {}
  uint32_t List(std::vector<ReaderState>& readers) override;
  uint32_t Watch(uint32_t timeoutMs, std::vector<ReaderEvent>& events) override;

 private:
  uint32_t Query(uint32_t timeoutMs);
  ReaderState StateAt(size_t i) const;
  void Settle();
  uint32_t Relist(const std::vector<std::string>& before, std::vector<ReaderEvent>& events);

  ScardCalls calls_;
  std::vector<std::string> names_;  // the readers watched, then the pseudo reader
  std::vector<SCARD_READERSTATE> states_;
};

// The pseudo reader whose changes are readers coming and going.
inline constexpr const char* kPlugAndPlay = "\\\\?PnP?\\Notification";

}  // namespace mirvactl::pcsc
