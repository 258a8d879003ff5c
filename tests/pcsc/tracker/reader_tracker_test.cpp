// mirvactl pcsc --watch without a daemon: a PC/SC of the test's own, whose
// readers and cards come and go, and the events the tracker makes of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "pcsc/tracker.h"

namespace mirvactl::pcsc {
namespace {

// Text prints these bytes in decimal, so the expected events below show them as 59 128 128 1 1.
const BYTE kAtr[] = {0x3B, 0x80, 0x80, 0x01, 0x01};

// Readers as SCardGetStatusChange reports them: a state that differs from
// the caller's gets SCARD_STATE_CHANGED; the pseudo reader carries the
// reader count in its upper 16 bits; nothing changed gives the timeout.
struct FakePcsc {
  struct Reader {
    std::string name;
    bool card;
  };
  std::vector<Reader> readers;

  // The state without SCARD_STATE_CHANGED, which StatusChange adds. With two readers the pseudo
  // reader gives 0x20000; plugging a third makes it 0x30000, and that difference is what reports
  // the new reader.
  DWORD StateOf(const std::string& name) const {
    if (name == kPlugAndPlay) return static_cast<DWORD>(readers.size()) << 16;
    auto found = std::find_if(readers.begin(), readers.end(),
                              [&](const Reader& r) { return r.name == name; });
    if (found == readers.end()) return SCARD_STATE_UNKNOWN;
    return found->card ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
  }

  // Answers at once instead of waiting, so the test needs no real time.
  uint32_t StatusChange(SCARD_READERSTATE* states, DWORD count) const {
    bool changed = false;
    for (DWORD i = 0; i < count; ++i) {
      DWORD now = StateOf(states[i].szReader);
      // Cleared on each call, so a card that has left does not leave its ATR behind.
      states[i].cbAtr = 0;
      if ((now & SCARD_STATE_PRESENT) != 0) {
        std::copy(std::begin(kAtr), std::end(kAtr), states[i].rgbAtr);
        states[i].cbAtr = sizeof kAtr;
      }
      // Compares the whole state: a caller that passes back an event state with
      // SCARD_STATE_CHANGED still in it is told of a change again.
      if (now != states[i].dwCurrentState) {
        now |= SCARD_STATE_CHANGED;
        changed = true;
      }
      states[i].dwEventState = now;
    }
    return changed ? 0 : 0x8010000Au;  // SCARD_E_TIMEOUT
  }

  // Both functions capture this, so the FakePcsc must outlive the tracker that uses them. In
  // return, a later edit of readers shows at the tracker's next call.
  ScardCalls Calls() {
    return {[this](std::vector<std::string>& names) {
              names.clear();
              for (const auto& reader : readers) names.push_back(reader.name);
              return 0u;
            },
            [this](uint32_t, SCARD_READERSTATE* states, DWORD count) {
              return StatusChange(states, count);
            }};
  }
};

// An event without an ATR ends after the reader's name, so the expected "card removed: A" also
// checks that no ATR comes with a removal.
std::string Text(const ReaderEvent& event) {
  std::string atr;
  for (uint8_t byte : event.reader.atr) atr += " " + std::to_string(byte);
  return std::string(EventText(event.kind)) + ": " + event.reader.name + atr;
}

TEST(ReaderTrackerTest, ChangesBecomeOneEventEach) {
  FakePcsc pcsc;
  pcsc.readers = {{"A", true}, {"B", false}};
  ReaderTracker tracker(pcsc.Calls());
  std::vector<ReaderState> listed;
  // List comes first and sets what Watch compares with: the "nothing" step expects no event for
  // the readers and the card already listed.
  ASSERT_EQ(tracker.List(listed), 0u);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].card, CardState::kPresent);
  EXPECT_EQ(listed[0].atr, std::vector<uint8_t>(std::begin(kAtr), std::end(kAtr)));
  EXPECT_EQ(listed[1].card, CardState::kEmpty);
  EXPECT_TRUE(listed[1].atr.empty());

  struct Step {
    const char* what;
    void (*change)(FakePcsc&);
    std::vector<std::string> events;
  };
  // The steps build on each other, so their order matters. Once B is erased the readers are A and
  // C, which is why "card into C" changes readers[1], B's index before.
  const Step steps[] = {
      {"nothing", [](FakePcsc&) {}, {}},
      {"card into B",
       [](FakePcsc& p) { p.readers[1].card = true; },
       {"card inserted: B 59 128 128 1 1"}},
      {"card out of A", [](FakePcsc& p) { p.readers[0].card = false; }, {"card removed: A"}},
      {"reader C plugged",
       [](FakePcsc& p) {
         p.readers.push_back({"C", false});
       },
       {"reader added: C"}},
      {"reader B, with its card, unplugged",
       [](FakePcsc& p) { p.readers.erase(p.readers.begin() + 1); },
       {"card removed: B", "reader removed: B"}},
      {"card into C",
       [](FakePcsc& p) { p.readers[1].card = true; },
       {"card inserted: C 59 128 128 1 1"}},
      {"nothing again", [](FakePcsc&) {}, {}},
  };
  // One Watch call must return all events of a step, in order: unplugging B gives its card's
  // removal before its own. Where nothing changed the fake reports a timeout, yet Watch is
  // expected to return 0.
  for (const Step& step : steps) {
    step.change(pcsc);
    std::vector<ReaderEvent> events;
    ASSERT_EQ(tracker.Watch(100, events), 0u) << step.what;
    std::vector<std::string> texts;
    for (const auto& event : events) texts.push_back(Text(event));
    EXPECT_EQ(texts, step.events) << step.what;
  }
}

TEST(ReaderTrackerTest, APcscFailureIsPassedOn) {
  FakePcsc pcsc;
  pcsc.readers = {{"A", true}};
  ScardCalls calls = pcsc.Calls();
  bool stopped = false;
  // stopped is captured by reference, so setting it after List has succeeded makes only the later
  // Watch fail.
  calls.statusChange = [&](uint32_t, SCARD_READERSTATE* states, DWORD count) {
    return stopped ? 0x8010001Eu : pcsc.StatusChange(states, count);  // SERVICE_STOPPED
  };
  ReaderTracker tracker(calls);
  std::vector<ReaderState> listed;
  ASSERT_EQ(tracker.List(listed), 0u);
  stopped = true;
  std::vector<ReaderEvent> events;
  // The status must come back unaltered, and with no events: a stopped service must not look like
  // readers being unplugged.
  EXPECT_EQ(tracker.Watch(100, events), 0x8010001Eu);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace mirvactl::pcsc
