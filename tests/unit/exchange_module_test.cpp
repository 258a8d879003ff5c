// Echange and the contexts with the core linked in, for the states the
// exports cannot build: a session whose exclusivity misses its LAD (every
// item of DebutExclusivite marks its own session's reader), a LAD whose
// first mark belongs to another exclusivity, a protocol that is not ready,
// and the count of movable blocks behind replacements and refusals.
#include <gtest/gtest.h>

#include "api/lifecycle.h"
#include "exchange_calls.h"
#include "mirva.h"
#include "platform/platform.h"
#include "protocol/protocol_table.h"
#include "scenario.h"
#include "tree/accessors.h"
#include "tree/cursors.h"
#include "tree/node.h"
#include "tree/records.h"
#include "tree/search.h"

namespace mirva::test {
namespace {

// Calls the exports in-process and reaches past them into the record tree, the protocol table and
// the platform's memory counters, either to set up a state or to observe one. The fixture attaches
// the library with two test protocols, opens a session on LECT1 and takes an exclusivity on that
// LAD, so a test starts where an exchange is allowed. Tests then alter marks, flags or the
// allocator and compare the return code with the LAD's exchange state, the protocol's call log or
// the block counts. Altered marks and flags are put back before the end.
const uint8_t kSend[4] = {0x00, 0xA4, 0x04, 0x00};

class ExchangeModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTestProto(dir, kProto5);
    InstallTestProto(dir, kProto7);
    dir.Write("mirva.ini", ReaderIni().Text());
    PointLibraryAt(dir);
    ASSERT_TRUE(api::OnProcessAttach());
    uint8_t lad = 0;
    ASSERT_EQ(OuvrirSession("A", "LECT1", &session, &lad), MIRVA_OK);
    // The exclusivity list is built from the session's own number, so the session has to be open
    // first.
    const std::string list = Item(session, MIRVA_LEVEL_LAD);
    ASSERT_EQ(DebutExclusivite(list.c_str(), nullptr, nullptr, &exclusivity), MIRVA_OK);
  }
  void TearDown() override { api::OnProcessDetach(); }

  static uint16_t Exchange(uint16_t number) {
    const uint32_t sendLength = sizeof kSend;
    uint8_t reply[16] = {};
    uint32_t replyLength = sizeof reply;
    return Echange(number, 0, kSend, &sendLength, reply, &replyLength);
  }
  // The records of a LAD by name, between exports (no other thread runs).
  static tree::LadRecord& Lad(const char* name) {
    // The look-up returns only a status; the LAD it found is left in the shared cursors, which the
    // next look-up moves. The reference returned is to the record itself, not to the cursor.
    EXPECT_EQ(tree::FindLadByName(name), 0) << name;
    return *static_cast<tree::LadRecord*>(tree::cursors.currentLad->record);
  }
  // By value: the record is packed.
  static uint16_t StateOf(const char* name) { return Lad(name).exchangeState; }
  // Reaches a PAD through the name of one of its LADs, since the same look-up also sets the PAD
  // cursor.
  static tree::PadRecord& PadOf(const char* name) {
    EXPECT_EQ(tree::FindLadByName(name), 0) << name;
    return *static_cast<tree::PadRecord*>(tree::cursors.currentPad->record);
  }
  // Counts over the whole test, so a refused exchange shows as a count that did not grow.
  size_t Exchanges() const { return CountCalls(ReadCallLog(dir, kProto5), "ProExchange"); }

  ScratchDir dir;
  uint16_t session = 0;
  uint16_t exclusivity = 0;
};

TEST_F(ExchangeModuleTest, AnExclusivityThatMissesTheLadGivesFour) {
  ASSERT_EQ(Exchange(session), MIRVA_OK);
  Lad("LECT1").exclusivityId = 0;
  Lad("LECT2").exclusivityId = exclusivity;  // the same PAD, another LAD
  EXPECT_EQ(Exchange(session), MIRVA_E_CONFLICT);
  // Now neither LAD carries the mark, though the session and its exclusivity are still open.
  Lad("LECT2").exclusivityId = 0;
  EXPECT_EQ(Exchange(session), MIRVA_E_CONFLICT);
  EXPECT_EQ(Exchanges(), 1u);
  // This refusal comes before the state is touched, unlike the not-ready one, which leaves 2.
  EXPECT_EQ(StateOf("LECT1"), 0);
  Lad("LECT1").exclusivityId = exclusivity;
}

// An exchange needs any of the three marks to match; a LAD context needs the
// first non-zero one to.
TEST_F(ExchangeModuleTest, TheFirstMarkAboveTheLadDecidesForItsContext) {
  const uint16_t other = static_cast<uint16_t>(exclusivity + 1);
  struct Case {
    const char* name;
    uint16_t lad, pad;
    uint16_t exchange, context;
  };
  // In the third row the exchange gets past the foreign LAD mark and matches on the PAD, while the
  // context call stops at the LAD mark and refuses.
  const Case cases[] = {
      {"LAD mark ours", exclusivity, 0, MIRVA_OK, MIRVA_OK},
      {"PAD mark ours", 0, exclusivity, MIRVA_OK, MIRVA_OK},
      {"LAD mark another's, PAD ours", other, exclusivity, MIRVA_OK, MIRVA_E_EXCLUSIVITY},
      {"LAD mark ours, PAD another's", exclusivity, other, MIRVA_OK, MIRVA_OK},
      {"no mark", 0, 0, MIRVA_E_CONFLICT, MIRVA_E_EXCLUSIVITY},
  };
  const uint8_t data[2] = {0xC1, 0xC2};
  for (const Case& c : cases) {
    Lad("LECT1").exclusivityId = c.lad;
    PadOf("LECT1").exclusivityId = c.pad;
    EXPECT_EQ(Exchange(session), c.exchange) << c.name;
    const uint16_t size = sizeof data;
    // The write comes before the read so that accepted rows have two bytes to read back. Later
    // refused rows still have the block stored by the first row, so their code comes from the
    // marks and not from an empty context.
    EXPECT_EQ(EcritContexte(MIRVA_CONTEXT_LAD, session, data, &size), c.context) << c.name;
    uint8_t buffer[2] = {};
    uint16_t capacity = sizeof buffer;
    EXPECT_EQ(LitContexte(MIRVA_CONTEXT_LAD, session, buffer, &capacity), c.context) << c.name;
  }
  Lad("LECT1").exclusivityId = exclusivity;
  PadOf("LECT1").exclusivityId = 0;
}

TEST_F(ExchangeModuleTest, AProtocolThatIsNotReadyLeavesTheStateUnderWay) {
  ASSERT_EQ(Exchange(session), MIRVA_OK);
  ASSERT_EQ(StateOf("LECT1"), 0);
  protocol::ProtocolEntry& entry = protocol::tables.protocols[5];
  ASSERT_EQ(entry.ready, 1);
  entry.ready = 0;
  EXPECT_EQ(Exchange(session), MIRVA_E_NOT_READY);
  // The state is set to 2 before readiness is checked, and the refusal does not reset it; the next
  // successful exchange does.
  EXPECT_EQ(StateOf("LECT1"), 2);
  EXPECT_EQ(Exchanges(), 1u);
  entry.ready = 1;
  EXPECT_EQ(Exchange(session), MIRVA_OK);
  EXPECT_EQ(StateOf("LECT1"), 0);
}

TEST_F(ExchangeModuleTest, NoMemoryForTheIndexTextGivesTwoBeforeAnythingChanges) {
  const uint32_t live = platform::HeapLiveBlocks();
  uint16_t code = MIRVA_E_EXHAUSTED;
  uint32_t n = 1;
  // Moves the failure one allocation further each round until a call succeeds. If two allocations
  // can fail, n = 1 and 2 give MIRVA_E_EXHAUSTED and the loop stops at n = 3.
  for (; n <= 20; ++n) {
    platform::HeapFailAfter(n);
    code = Exchange(session);
    // Disarmed before the checks, so that they run with no failure pending.
    platform::HeapFailAfter(0);
    if (code != MIRVA_E_EXHAUSTED) break;
    EXPECT_EQ(StateOf("LECT1"), 0) << "allocation " << n;
    EXPECT_EQ(Exchanges(), 0u) << "allocation " << n;
    EXPECT_EQ(platform::HeapLiveBlocks(), live) << "allocation " << n;
  }
  EXPECT_EQ(code, MIRVA_OK);
  EXPECT_GT(n, 1u) << "no allocation of the call was made to fail";
  EXPECT_EQ(Exchanges(), 1u);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

TEST_F(ExchangeModuleTest, EveryBlockIsFreedWhenReplacedRefusedOrClosed) {
  const uint32_t base = platform::BlockCount();
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    uint16_t type;
    uint16_t size;
    uint16_t code;
    uint32_t blocks;  // above base afterwards
  };
  // The rows build on each other, so their order matters: each first write adds a block, a
  // replacement keeps the count, and the invalid type leaves it at 2.
  const Case cases[] = {
      {"session context", MIRVA_CONTEXT_SESSION, 5, MIRVA_OK, 1},
      {"session context replaced", MIRVA_CONTEXT_SESSION, 3, MIRVA_OK, 1},
      {"LAD context", MIRVA_CONTEXT_LAD, 5, MIRVA_OK, 2},
      {"LAD context replaced", MIRVA_CONTEXT_LAD, 2, MIRVA_OK, 2},
      {"type 3", 3, 5, MIRVA_E_INVALID, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EcritContexte(c.type, session, data, &c.size), c.code) << c.name;
    EXPECT_EQ(platform::BlockCount(), base + c.blocks) << c.name;
  }
  ASSERT_EQ(FinExclusivite(exclusivity), MIRVA_OK);
  const uint16_t size = 5;
  EXPECT_EQ(EcritContexte(MIRVA_CONTEXT_LAD, session, data, &size), MIRVA_E_EXCLUSIVITY);
  // The LAD's block outlives the exclusivity it was written under, and the refused write adds
  // none.
  EXPECT_EQ(platform::BlockCount(), base + 2);
  uint16_t none = 0;
  ASSERT_EQ(FermerSession(session, &none), MIRVA_OK);
  EXPECT_EQ(platform::BlockCount(), base + 1) << "the LAD's block stays";
}

}  // namespace
}  // namespace mirva::test
