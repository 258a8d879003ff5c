// The machine's PC/SC readers as mirvactl sees them: PC/SC is loaded at run
// time (libpcsclite.so.1, winscard.dll), so that mirvactl runs, and reports
// it, where PC/SC is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirvactl::pcsc {

enum class CardState { kEmpty, kPresent, kInUse, kExclusive, kMute, kUnavailable };
const char* CardStateText(CardState state);

struct ReaderState {
  std::string name;
  CardState card = CardState::kEmpty;
  std::vector<uint8_t> atr;  // when a card is there
};

// A change seen by Watch.
struct ReaderEvent {
  enum class Kind { kReaderAdded, kReaderRemoved, kCardInserted, kCardRemoved };
  Kind kind;
  ReaderState reader;
};
const char* EventText(ReaderEvent::Kind kind);

class Readers {
 public:
  virtual ~Readers() = default;
  // The readers and their cards now; the PC/SC status (0 on success; no
  // reader at all is success with an empty list).
  virtual uint32_t List(std::vector<ReaderState>& readers) = 0;
  // Waits up to timeoutMs for changes after the state of the last List or
  // Watch; events receives them (none after a timeout).
  virtual uint32_t Watch(uint32_t timeoutMs, std::vector<ReaderEvent>& events) = 0;
};

// PC/SC loaded and a context established; null with the reason in error
// (the library missing, the service not running: status holds its PC/SC
// status then).
std::unique_ptr<Readers> OpenReaders(std::string& error, uint32_t& status);

}  // namespace mirvactl::pcsc
