// mirvactl's PC/SC readers over winscard, loaded at run time. pcsc-lite and
// WinSCard share the functions; they differ in the width of DWORD and of the
// handles and in the "A" suffix of the text functions.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <winscard.h>

#include <cstring>

#include "os.h"
#include "pcsc_readers.h"

#if defined(_WIN32)
// Lists the card readers and turns the differences between two looks at them into events.
// OpenReaders loads the library, binds its functions and establishes a context, which the returned
// object holds until it is destroyed. List must run first: it fills names_ and states_, with the
// pseudo reader last, and takes the first look. Watch then waits for a change, compares each
// reader's new state with the settled one and, when the set of readers changed, lists them afresh
// through Relist.
#define MIRVACTL_SCARD_TEXT(name) name##A
// The operands of # and ## are not macro-expanded first, so SCardListReaders, itself a macro in
// the Windows headers, arrives as written and gives "SCardListReadersA".
#define MIRVACTL_SCARD_NAME(name) #name "A"
#else
#define MIRVACTL_SCARD_TEXT(name) name
#define MIRVACTL_SCARD_NAME(name) #name
#endif

namespace mirvactl::pcsc {
namespace {

#if defined(_WIN32)
constexpr const char* kPcscLibrary = "winscard.dll";
#else
constexpr const char* kPcscLibrary = "libpcsclite.so.1";
#endif
// The pseudo reader whose changes are readers coming and going.
constexpr const char* kPlugAndPlay = "\\\\?PnP?\\Notification";
constexpr uint32_t kNoReaders = 0x8010002Eu;  // SCARD_E_NO_READERS_AVAILABLE
constexpr uint32_t kTimeout = 0x8010000Au;    // SCARD_E_TIMEOUT

struct Api {
  decltype(&SCardEstablishContext) establish = nullptr;
  decltype(&SCardReleaseContext) release = nullptr;
  decltype(&MIRVACTL_SCARD_TEXT(SCardListReaders)) list = nullptr;
  decltype(&MIRVACTL_SCARD_TEXT(SCardGetStatusChange)) statusChange = nullptr;

  bool Bind(const os::DynamicLibrary& library) {
    auto one = [&library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.Symbol(name));
      return slot != nullptr;
    };
    return one(establish, "SCardEstablishContext") && one(release, "SCardReleaseContext") &&
           one(list, MIRVACTL_SCARD_NAME(SCardListReaders)) &&
           one(statusChange, MIRVACTL_SCARD_NAME(SCardGetStatusChange));
  }
};

// LONG has 32 bits on Windows and 64 in pcsc-lite on 64-bit Linux; cutting it to 32 lets both
// compare equal to constants such as 0x8010002E.
uint32_t Status(LONG result) {
  return static_cast<uint32_t>(result);
}

// The order of the tests decides when several bits are set: present, exclusive and in use together
// give kExclusive. Without the present bit the later ones are not looked at.
CardState StateOf(DWORD event) {
  if ((event & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_IGNORE)) != 0) {
    return CardState::kUnavailable;
  }
  if ((event & SCARD_STATE_PRESENT) == 0) return CardState::kEmpty;
  if ((event & SCARD_STATE_MUTE) != 0) return CardState::kMute;
  if ((event & SCARD_STATE_EXCLUSIVE) != 0) return CardState::kExclusive;
  if ((event & SCARD_STATE_INUSE) != 0) return CardState::kInUse;
  return CardState::kPresent;
}

// Mute and in-use cards count as cards, so a change from kPresent to kInUse makes no insert or
// remove event.
bool HasCard(CardState state) {
  return state != CardState::kEmpty && state != CardState::kUnavailable;
}

class PcscReaders final : public Readers {
 public:
  ~PcscReaders() override {
    if (hasContext_) api_.release(context_);
  }

  bool Open(std::string& error, uint32_t& status) {
    if (!library_.Open(kPcscLibrary, error)) return false;
    if (!api_.Bind(library_)) {
      error = std::string(kPcscLibrary) + " lacks the SCard functions";
      return false;
    }
    status = Status(api_.establish(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_));
    if (status != 0) {
      error = "the PC/SC service cannot be reached";
      return false;
    }
    // Set only after success, so that the destructor releases no context that was never
    // established.
    hasContext_ = true;
    return true;
  }

  uint32_t List(std::vector<ReaderState>& readers) override {
    std::vector<std::string> names;
    uint32_t status = Names(names);
    if (status != 0) return status;
    states_.assign(names.size() + 1, SCARD_READERSTATE{});
    names_ = std::move(names);
    // The pseudo reader must be added before the c_str() pointers are taken: growing the vector
    // could move the strings and leave szReader dangling.
    names_.push_back(kPlugAndPlay);
    for (size_t i = 0; i < states_.size(); ++i) {
      states_[i].szReader = names_[i].c_str();
      // Unaware asks PC/SC for the state as it is now, and the query below has a timeout of 0, so
      // List does not wait for a change.
      states_[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    status = Query(0);
    if (status != 0 && status != kTimeout) return status;
    readers.clear();
    for (size_t i = 0; i + 1 < states_.size(); ++i) readers.push_back(StateAt(i));
    Settle();
    return 0;
  }

  uint32_t Watch(uint32_t timeoutMs, std::vector<ReaderEvent>& events) override {
    events.clear();
    uint32_t status = Query(timeoutMs);
    if (status == kTimeout) return 0;
    if (status != 0) return status;
    // Copied now because Relist calls List, which replaces names_.
    const std::vector<std::string> before(names_.begin(), names_.end() - 1);
    for (size_t i = 0; i + 1 < states_.size(); ++i) {
      if ((states_[i].dwEventState & SCARD_STATE_CHANGED) == 0) continue;
      // dwCurrentState still holds the last look and dwEventState the new one, so this comparison
      // must come before Settle.
      bool had = HasCard(StateOf(states_[i].dwCurrentState));
      ReaderState now = StateAt(i);
      if (!had && HasCard(now.card)) events.push_back({ReaderEvent::Kind::kCardInserted, now});
      if (had && !HasCard(now.card)) events.push_back({ReaderEvent::Kind::kCardRemoved, now});
    }
    const bool readersChanged = (states_.back().dwEventState & SCARD_STATE_CHANGED) != 0;
    Settle();
    if (readersChanged) return Relist(before, events);
    return 0;
  }

 private:
  uint32_t Names(std::vector<std::string>& names) {
    names.clear();
    DWORD size = 0;
    LONG result = api_.list(context_, nullptr, nullptr, &size);
    if (Status(result) == kNoReaders) return 0;
    if (result != SCARD_S_SUCCESS) return Status(result);
    // The text is a row of NUL-ended names closed by an empty one: "R1" and "R2" take 3 + 3 + 1 =
    // 7 characters, and the walk below goes 0, 3, 6 and stops. The extra zero byte ends the walk
    // even if the closing one is missing.
    std::vector<char> text(size + 1, '\0');
    result = api_.list(context_, nullptr, text.data(), &size);
    // The last reader may go between the two calls; that too is an empty list, not an error.
    if (Status(result) == kNoReaders) return 0;
    if (result != SCARD_S_SUCCESS) return Status(result);
    for (const char* at = text.data(); *at != '\0'; at += std::strlen(at) + 1) {
      names.emplace_back(at);
    }
    return 0;
  }

  uint32_t Query(uint32_t timeoutMs) {
    return Status(api_.statusChange(context_, static_cast<DWORD>(timeoutMs), states_.data(),
                                    static_cast<DWORD>(states_.size())));
  }

  ReaderState StateAt(size_t i) const {
    ReaderState state{names_[i], StateOf(states_[i].dwEventState), {}};
    if (HasCard(state.card)) {
      size_t length = std::min<size_t>(states_[i].cbAtr, sizeof states_[i].rgbAtr);
      state.atr.assign(states_[i].rgbAtr, states_[i].rgbAtr + length);
    }
    return state;
  }

  // The states read become the ones the next wait starts from.
  void Settle() {
    for (auto& state : states_) {
      state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    }
  }

  // Readers came or went: report them, and watch the new set from now on.
  uint32_t Relist(const std::vector<std::string>& before, std::vector<ReaderEvent>& events) {
    std::vector<ReaderState> now;
    uint32_t status = List(now);
    if (status != 0) return status;
    auto known = [](const std::vector<std::string>& names, const std::string& name) {
      for (const auto& n : names) {
        if (n == name) return true;
      }
      return false;
    };
    std::vector<std::string> after;
    for (const auto& reader : now) {
      after.push_back(reader.name);
      // A card already in a new reader is told by the state inside this event; no separate
      // card-inserted event follows from here.
      if (!known(before, reader.name)) events.push_back({ReaderEvent::Kind::kReaderAdded, reader});
    }
    for (const auto& name : before) {
      if (!known(after, name)) {
        events.push_back({ReaderEvent::Kind::kReaderRemoved, {name, CardState::kUnavailable, {}}});
      }
    }
    return 0;
  }

  os::DynamicLibrary library_;
  Api api_;
  SCARDCONTEXT context_ = 0;
  bool hasContext_ = false;
  std::vector<std::string> names_;  // the readers watched, then the pseudo reader
  // Entry i belongs to names_[i] and its szReader points at that string's text, so List replaces
  // both together.
  std::vector<SCARD_READERSTATE> states_;
};

}  // namespace

const char* CardStateText(CardState state) {
  switch (state) {
    case CardState::kEmpty:
      return "empty";
    case CardState::kPresent:
      return "card";
    case CardState::kInUse:
      return "card in use";
    case CardState::kExclusive:
      return "card in exclusive use";
    case CardState::kMute:
      return "mute card";
    case CardState::kUnavailable:
      break;
  }
  return "unavailable";
}

const char* EventText(ReaderEvent::Kind kind) {
  switch (kind) {
    case ReaderEvent::Kind::kReaderAdded:
      return "reader added";
    case ReaderEvent::Kind::kReaderRemoved:
      return "reader removed";
    case ReaderEvent::Kind::kCardInserted:
      return "card inserted";
    case ReaderEvent::Kind::kCardRemoved:
      break;
  }
  return "card removed";
}

// On a null result status tells the failures apart: it is still 0 when the library or a function
// could not be found, and holds the PC/SC code when the context could not be established.
std::unique_ptr<Readers> OpenReaders(std::string& error, uint32_t& status) {
  status = 0;
  auto readers = std::make_unique<PcscReaders>();
  if (!readers->Open(error, status)) return nullptr;
  return readers;
}

}  // namespace mirvactl::pcsc
