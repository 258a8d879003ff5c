// Reader states and the events their changes make.
#include "pcsc/tracker.h"

#include <algorithm>

#include "pcsc/scard_status.h"

namespace mirvactl::pcsc {
namespace {

using mirva::pcsc::scard::kTimeout;

// Several flags can be set at once, so the order decides: a state that cannot be relied on comes
// first, then the absence of a card, then mute, exclusive and in use. PRESENT with both INUSE and
// EXCLUSIVE gives kExclusive.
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

// A mute card or one held by another program still counts as a card.
bool HasCard(CardState state) {
  return state != CardState::kEmpty && state != CardState::kUnavailable;
}

}  // namespace

// Starts tracking afresh. names_ and states_ run in parallel, one entry per reader, plus a last
// one that reports changes to the set of readers and is never returned as a reader. On failure the
// caller's readers are left untouched.
uint32_t ReaderTracker::List(std::vector<ReaderState>& readers) {
  std::vector<std::string> names;
  uint32_t status = calls_.listReaders(names);
  if (status != 0) return status;
  states_.assign(names.size() + 1, SCARD_READERSTATE{});
  names_ = std::move(names);
  names_.push_back(kPlugAndPlay);
  for (size_t i = 0; i < states_.size(); ++i) {
    // szReader borrows the text of names_, so the pointers are taken only after names_ has its
    // final size; changing names_ later without resetting them would leave them dangling.
    states_[i].szReader = names_[i].c_str();
    // UNAWARE makes the query answer at once with the present state instead of waiting for a
    // change.
    states_[i].dwCurrentState = SCARD_STATE_UNAWARE;
  }
  status = Query(0);
  if (status != 0 && status != kTimeout) return status;
  readers.clear();
  for (size_t i = 0; i + 1 < states_.size(); ++i) readers.push_back(StateAt(i));
  Settle();
  return 0;
}

// Needs an earlier List, which fills the states compared here. Each reader's last settled state is
// set against the new one, and an event is made only when a card appears or goes: a change from
// present to in use gives none.
uint32_t ReaderTracker::Watch(uint32_t timeoutMs, std::vector<ReaderEvent>& events) {
  events.clear();
  uint32_t status = Query(timeoutMs);
  if (status == kTimeout) return 0;
  if (status != 0) return status;
  // Copied now because Relist goes through List, which replaces names_; the last entry is not a
  // reader and is left out.
  const std::vector<std::string> before(names_.begin(), names_.end() - 1);
  for (size_t i = 0; i + 1 < states_.size(); ++i) {
    if ((states_[i].dwEventState & SCARD_STATE_CHANGED) == 0) continue;
    bool had = HasCard(StateOf(states_[i].dwCurrentState));
    ReaderState now = StateAt(i);
    if (!had && HasCard(now.card)) events.push_back({ReaderEvent::Kind::kCardInserted, now});
    if (had && !HasCard(now.card)) events.push_back({ReaderEvent::Kind::kCardRemoved, now});
  }
  const bool readersChanged = (states_.back().dwEventState & SCARD_STATE_CHANGED) != 0;
  // Comes before Relist so that, if listing the readers fails, the next wait does not report the
  // same card changes again.
  Settle();
  if (readersChanged) return Relist(before, events);
  return 0;
}

uint32_t ReaderTracker::Query(uint32_t timeoutMs) {
  return calls_.statusChange(timeoutMs, states_.data(), static_cast<DWORD>(states_.size()));
}

ReaderState ReaderTracker::StateAt(size_t i) const {
  ReaderState state{names_[i], StateOf(states_[i].dwEventState), {}};
  if (HasCard(state.card)) {
    // Keeps the copy within the fixed ATR array whatever length was reported.
    size_t length = std::min<size_t>(states_[i].cbAtr, sizeof states_[i].rgbAtr);
    state.atr.assign(states_[i].rgbAtr, states_[i].rgbAtr + length);
  }
  return state;
}

// The states read become the ones the next wait starts from.
void ReaderTracker::Settle() {
  for (auto& state : states_) {
    // Clears only the CHANGED bit; the cast widens the mask to DWORD before it is inverted, so the
    // higher bits of the state are kept.
    state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
  }
}

// Readers came or went: report them, and watch the new set from now on.
uint32_t ReaderTracker::Relist(const std::vector<std::string>& before,
                               std::vector<ReaderEvent>& events) {
  std::vector<ReaderState> now;
  uint32_t status = List(now);
  if (status != 0) return status;
  auto known = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<std::string> after;
  for (const auto& reader : now) {
    after.push_back(reader.name);
    // A new reader makes one event, with any card already in it carried in its state; no separate
    // card insertion follows.
    if (!known(before, reader.name)) events.push_back({ReaderEvent::Kind::kReaderAdded, reader});
  }
  for (const auto& name : before) {
    if (!known(after, name)) {
      // Only the name is left of a reader that is gone. If it held a card, Watch may already have
      // added a card removal before this event.
      events.push_back({ReaderEvent::Kind::kReaderRemoved, {name, CardState::kUnavailable, {}}});
    }
  }
  return 0;
}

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
      // Leaves the switch for the return below, which also covers a value outside the enumeration.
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

}  // namespace mirvactl::pcsc
