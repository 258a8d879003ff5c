// The one path into the protocol libraries, with the core linked in: the
// binding table and the first entry point it misses, the readiness a call
// needs before it reaches the library, and the rules for the teardown's
// calls (a throw absorbed, ProTermin's answer ignored).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/lifecycle.h"
#include "exchange_calls.h"
#include "gate/gate.h"
#include "mirva.h"
#include "platform/platform.h"
#include "protocol/binding.h"
#include "protocol/calls.h"
#include "protocol/protocol_table.h"
#include "scenario.h"
#include "shared/entry_points.h"

namespace mirva::test {
namespace {

constexpr u16 kProtocol5 = 5;

TEST(ProtocolBindingTest, TheSharedListNamesNineDistinctEntryPoints) {
  const std::set<std::string> names(shared::kEntryPointNames.begin(),
                                    shared::kEntryPointNames.end());
  EXPECT_EQ(names.size(), 9u);
  EXPECT_STREQ(shared::EntryPointName(shared::EntryPoint::kInit), "ProInit");
  EXPECT_STREQ(shared::EntryPointName(shared::EntryPoint::kDisconnect), "ProDisconnect");
}

TEST(ProtocolBindingTest, BindingNamesTheFirstEntryPointMissing) {
  struct Case {
    const char* variant;
    const char* firstMissing;  // empty: complete
  };
  const Case cases[] = {
      {kTestProto, ""},
      {kTestProtoNoExchange, "ProExchange"},
      {kTestProtoNoIdent, "ProIdentify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    ScratchDir dir;
    const std::string file = InstallTestProto(dir, "lib", c.variant);
    protocol::ProtocolEntry entry{};
    entry.library = platform::LoadLibraryFile(dir.file(file).c_str());
    ASSERT_NE(entry.library, nullptr);
    EXPECT_EQ(protocol::BindEntryPoints(entry), c.firstMissing);
    // The others are bound all the same.
    EXPECT_NE(entry.init, nullptr);
    EXPECT_NE(entry.disconnect, nullptr);
    EXPECT_EQ(entry.exchange == nullptr, std::string(c.firstMissing) == "ProExchange");
    EXPECT_EQ(entry.identify == nullptr, std::string(c.firstMissing) == "ProIdentify");
    EXPECT_TRUE(protocol::BindEntryPoint(entry, shared::EntryPoint::kGetStatus));
    platform::FreeLibraryHandle(entry.library);
  }
}

class ProtocolCallsTest : public ::testing::Test {
 protected:
  void Start(Ini ini) {
    InstallTestProto(dir, kProto5);
    InstallTestProto(dir, kProto7);
    dir.Write("mirva.ini", ini.Text());
    PointLibraryAt(dir);
    ASSERT_TRUE(api::OnProcessAttach());
    started = true;
    ASSERT_EQ(api::RunInitialiseIfDue(), MIRVA_OK);
    saved = Entry();
  }
  // Puts protocol 5's entry back as the initialisation left it, and unloads.
  void Stop() {
    if (!started) return;
    Entry() = saved;
    api::OnProcessDetach();
    started = false;
  }
  void TearDown() override { Stop(); }
  size_t Calls(const char* entry) const { return CountCalls(ReadCallLog(dir, kProto5), entry); }
  protocol::ProtocolEntry& Entry() { return protocol::tables.protocols[kProtocol5]; }

  ScratchDir dir;
  bool started = false;
  protocol::ProtocolEntry saved{};
};

// Refused calls reach nothing; the held calls need a library and ProInit
// done, the exchange only ProInit done.
TEST_F(ProtocolCallsTest, ACallIsRefusedBeforeItReachesTheLibrary) {
  Start(ReaderIni().Set(kProto5, "SetExclusivity", "0x55"));
  struct Case {
    const char* name;
    bool library;
    bool ready;
    u16 held;      // refusal of a call made with the gate held
    u16 exchange;  // refusal of ProExchange
  };
  const Case cases[] = {
      {"ready", true, true, 0, 0},
      {"not ready", true, false, MIRVA_E_NOT_READY, MIRVA_E_NOT_READY},
      {"no library", false, false, MIRVA_E_NO_LIBRARY, MIRVA_E_NOT_READY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry() = saved;
    if (!c.library) Entry().library = nullptr;
    Entry().ready = c.ready ? 1 : 0;
    EXPECT_EQ(protocol::Refusal(kProtocol5, protocol::Need::kLibraryAndReady), c.held);
    EXPECT_EQ(protocol::Refusal(kProtocol5, protocol::Need::kReady), c.exchange);
    const size_t sets = Calls("ProSetExclusivity");
    const size_t exchanges = Calls("ProExchange");
    gate::Acquire();
    const protocol::Answer set = protocol::CallProSetExclusivity(kProtocol5, 2, 1, 3);
    u8 reply[8] = {};
    u32 replyLength = sizeof reply;
    const protocol::Answer exchange =
        protocol::CallProExchange(kProtocol5, 2, 1, 3, 0, reply, 0, reply, &replyLength);
    EXPECT_TRUE(gate::HeldByThisThread()) << "the released call gave the gate back";
    gate::Release();
    EXPECT_EQ(set.refused, c.held);
    EXPECT_EQ(set.Status(), c.held != 0 ? c.held : 0x55);
    EXPECT_EQ(Calls("ProSetExclusivity"), sets + (c.held == 0 ? 1 : 0));
    EXPECT_EQ(exchange.refused, c.exchange);
    EXPECT_EQ(Calls("ProExchange"), exchanges + (c.exchange == 0 ? 1 : 0));
  }
  EXPECT_EQ(protocol::Refusal(256, protocol::Need::kEntryPoint), MIRVA_E_NO_LIBRARY);
}

// The teardown goes on past a library: a throw from its calls gives 1, and
// ProTermin's own answer counts for nothing, unlike ProDisconnect's: a
// ProTermin that answers 1 is not taken for one that threw.
TEST_F(ProtocolCallsTest, TheTeardownsCallsAbsorbAThrow) {
  struct Case {
    const char* name;
    const char* throws;  // the test library's keys of the entry points that throw
    u16 termin;          // the answer of CallProTermin
    u16 disconnect;      // the answer of CallProDisconnectAtUnload
  };
  const Case cases[] = {
      {"answers", "", 0, 9},
      {"throws", "Termin,Disconnect", MIRVA_E_STEP, MIRVA_E_STEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    if (*c.throws != '\0') continue;  // exceptions do not cross module boundaries here
#endif
    Start(ReaderIni()
              .Set(kProto5, "Termin", "1")
              .Set(kProto5, "Disconnect", "9")
              .Set(kProto5, "Throw", c.throws));
    const size_t termins = Calls("ProTermin");  // the log runs on over the cases
    const protocol::Answer disconnect = protocol::CallProDisconnectAtUnload(kProtocol5, 2, 1);
    EXPECT_EQ(disconnect.refused, 0);
    EXPECT_EQ(disconnect.result, c.disconnect);
    const protocol::Answer termin = protocol::CallProTermin(kProtocol5);
    EXPECT_EQ(termin.refused, 0);
    EXPECT_EQ(termin.result, c.termin);
    EXPECT_EQ(Calls("ProTermin"), termins + 1);
    Entry().ready = 0;
    EXPECT_EQ(protocol::CallProTermin(kProtocol5).refused, MIRVA_E_NOT_READY);
    EXPECT_EQ(Calls("ProTermin"), termins + 1);
    Stop();
  }
}

}  // namespace
}  // namespace mirva::test
