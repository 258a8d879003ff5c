// Every size, length and text an export reads from its caller is read once: a
// value that another thread changes right after the library probed the
// memory it describes never makes the library (or the protocol library it
// calls) use more than was probed. The change is made from the probe's test
// hook, after the probe of the buffer the value sizes, so the race is hit
// every time; before, each case copied tens of kilobytes through a buffer
// that ends at an unreadable page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exchange_calls.h"
#include "guarded_page.h"
#include "in_process.h"
#include "mirva.h"
#include "scenario.h"
#include "shared/caller_memory.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

// After the after-th probe from now on, *target becomes value (once).
struct Change {
  uint32_t after = 0;
  void* target = nullptr;
  uint32_t value = 0;
  size_t width = 0;
};
Change change;
uint32_t probes = 0;

void ChangeOnce() {
  if (++probes != change.after || change.target == nullptr) return;
  if (change.width == sizeof(uint8_t)) {
    *static_cast<volatile uint8_t*>(change.target) = static_cast<uint8_t>(change.value);
  } else if (change.width == sizeof(uint16_t)) {
    *static_cast<volatile uint16_t*>(change.target) = static_cast<uint16_t>(change.value);
  } else {
    *static_cast<volatile uint32_t*>(change.target) = change.value;
  }
}

template <class T>
void ChangeAfterProbe(uint32_t after, T* target, uint32_t value) {
  probes = 0;
  change = {after, target, value, sizeof(T)};
  api::SetAfterProbeHook(ChangeOnce);
}

class CallerValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page.valid());
    uint8_t lad = 0;
    ASSERT_EQ(::OuvrirSession("A", "LECT1", &session, &lad), MIRVA_OK);
    char holder[MIRVA_CLIENT_NAME_MAX + 1] = {};
    char holderLad[MIRVA_LAD_NAME_MAX + 1] = {};
    uint16_t exclusivity = 0;
    const std::string list = Item(session, 3);
    ASSERT_EQ(::DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity), MIRVA_OK);
  }
  void TearDown() override { api::SetAfterProbeHook(nullptr); }

  ReaderDir dir{OomIni()};
  InProcessLibrary lib{dir.dir()};
  GuardedPage page;
  uint16_t session = 0;
};

TEST_F(CallerValuesTest, LitContexteCopiesNoMoreThanTheCapacityItProbed) {
  const std::vector<uint8_t> block(60000, 0x5A);
  uint16_t stored = static_cast<uint16_t>(block.size());
  ASSERT_EQ(::EcritContexte(MIRVA_CONTEXT_SESSION, session, block.data(), &stored), MIRVA_OK);
  void* buffer = page.Tail(16);
  uint16_t size = 16;
  ChangeAfterProbe(2, &size, 65535);  // after the probe of the buffer
  EXPECT_EQ(::LitContexte(MIRVA_CONTEXT_SESSION, session, buffer, &size), MIRVA_E_SIZE);
  EXPECT_EQ(size, 60000) << "the size it needs";
  EXPECT_EQ(static_cast<const uint8_t*>(buffer)[0], 'A') << "nothing copied";
}

TEST_F(CallerValuesTest, EcritContexteStoresTheCountItProbed) {
  void* data = page.Tail(16, 0x33);
  uint16_t size = 16;
  ChangeAfterProbe(2, &size, 60000);  // after the probe of the data
  EXPECT_EQ(::EcritContexte(MIRVA_CONTEXT_SESSION, session, data, &size), MIRVA_OK);
  api::SetAfterProbeHook(nullptr);
  std::vector<uint8_t> back(100, 0);
  uint16_t capacity = 100;
  EXPECT_EQ(::LitContexte(MIRVA_CONTEXT_SESSION, session, back.data(), &capacity), MIRVA_OK);
  EXPECT_EQ(capacity, 16) << "the 16 bytes probed, no more";
  EXPECT_EQ(back[15], 0x33);
}

TEST_F(CallerValuesTest, UsDumpCopiesNoMoreThanTheSizeItProbed) {
  void* buffer = page.Tail(16);
  uint16_t index = 1;
  uint16_t size = 16;
  ChangeAfterProbe(3, &size, 1024);  // after the probe of the buffer
  EXPECT_EQ(::usDump(MIRVA_TREE_RESOURCE, session, &index, &size, buffer), MIRVA_E_SIZE);
  EXPECT_EQ(size, sizeof(MirvaChannelRecord)) << "the size it needs";
  EXPECT_EQ(index, 2);
  EXPECT_EQ(static_cast<const uint8_t*>(buffer)[0], 'A') << "nothing copied";
}

TEST_F(CallerValuesTest, EchangePassesTheSendLengthItProbed) {
  const uint8_t command[4] = {0x00, 0xA4, 0x04, 0x00};
  void* send = page.Tail(sizeof command);
  std::memcpy(send, command, sizeof command);
  uint32_t sendLength = sizeof command;
  uint8_t reply[32] = {};
  uint32_t replyLength = sizeof reply;
  ChangeAfterProbe(2, &sendLength, 60000);  // after the probe of the data
  EXPECT_EQ(::Echange(session, 0, send, &sendLength, reply, &replyLength), MIRVA_OK);
  api::SetAfterProbeHook(nullptr);
  const CallLog exchanges = CallsTo(ReadCallLog(dir.dir(), "proto5"), "ProExchange");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].Field("send"), "00A40400") << exchanges[0].text();
  EXPECT_EQ(exchanges[0].Number("sendLength"), 4u) << exchanges[0].text();
}

// Texts: probed up to their terminator, then used as copied. A terminator
// the caller's thread removes right after the probe (the text ends at an
// unreadable page) is never looked for beyond it.
TEST_F(CallerValuesTest, OuvrirSessionUsesTheNamesAsProbed) {
  char* lad = page.TailAs<char>(6);
  std::memcpy(lad, "LECT2", 6);
  ChangeAfterProbe(1, reinterpret_cast<uint8_t*>(lad + 5), 'X');  // the terminator
  uint16_t number = 0;
  uint8_t ladNumber = 0;
  EXPECT_EQ(::OuvrirSession("B", lad, &number, &ladNumber), MIRVA_OK);
  api::SetAfterProbeHook(nullptr);
  EXPECT_EQ(ladNumber, 2) << "LECT2, as probed";
}

TEST_F(CallerValuesTest, DebutExclusiviteParsesTheListAsProbed) {
  uint8_t ladNumber = 0;
  uint16_t other = 0;
  ASSERT_EQ(::OuvrirSession("B", "PINPAD", &other, &ladNumber), MIRVA_OK);
  const std::string text = Item(other, 3);
  char* list = page.TailAs<char>(text.size() + 1);
  std::memcpy(list, text.c_str(), text.size() + 1);
  ChangeAfterProbe(1, reinterpret_cast<uint8_t*>(list + text.size()), ',');
  uint16_t exclusivity = 0;
  EXPECT_EQ(::DebutExclusivite(list, nullptr, nullptr, &exclusivity), MIRVA_OK);
  api::SetAfterProbeHook(nullptr);
  EXPECT_NE(exclusivity, 0);
}

}  // namespace
}  // namespace mirva::test
