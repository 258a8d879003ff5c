// Out of memory everywhere: every export and the initialisation run once per
// allocation site, with that allocation failing ("fail the 1st, the 2nd, ...
// allocation until the call no longer reaches it"). Each failure must give
// the call's no-memory code, leave the trees as they were (read back with a
// full usDump walk), keep the invariants, let the same call succeed right
// after, and leave nothing allocated once the library is unloaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "exchange_calls.h"
#include "in_process.h"
#include "platform/platform.h"

namespace mirva::test {
namespace {

using platform::BlockCount;
using platform::CallsOf;
using platform::FailAfter;
using platform::HeapAllocCalls;
using platform::HeapFailAfter;
using platform::HeapLiveBlocks;
using platform::Service;

// The sessions and numbers a case's setup leaves for its call.
struct World {
  uint16_t keeper = 0;  // K on PINPAD (channel 1/3): lets usDump walk both trees
  uint16_t a = 0;       // A on LECT1 (channel 2/1)
  uint16_t b = 0;       // B on LECT3 (channel 2/1)
  uint16_t exclusivity = 0;
};

uint16_t OpenCode(const char* client, const char* lad, uint16_t* number = nullptr) {
  uint16_t session = 0;
  uint8_t ladNumber = 0;
  const uint16_t result = ::OuvrirSession(client, lad, &session, &ladNumber);
  if (number != nullptr && result == 0) *number = session;
  return result;
}

uint16_t BeginCode(const std::string& list, uint16_t* number) {
  char client[MIRVA_CLIENT_NAME_MAX + 1] = "";
  char lad[MIRVA_LAD_NAME_MAX + 1] = "";
  return ::DebutExclusivite(list.c_str(), client, lad, number);
}

std::string Items(const World& w) {
  return std::to_string(w.a) + ":3," + std::to_string(w.b) + ":1";
}

const uint8_t kBytes[] = {1, 2, 3, 4, 5};

uint16_t WriteCode(uint16_t type, uint16_t session) {
  const uint16_t size = sizeof kBytes;
  return ::EcritContexte(type, session, kBytes, &size);
}

uint16_t ReadCode(uint16_t type, uint16_t session) {
  uint8_t buffer[16] = {};
  uint16_t size = sizeof buffer;
  return ::LitContexte(type, session, buffer, &size);
}

uint16_t DumpCode(uint16_t tree, uint16_t session) {
  uint8_t buffer[128] = {};
  uint16_t size = sizeof buffer;
  uint16_t index = 1;
  return ::usDump(tree, session, &index, &size, buffer);
}

uint16_t VersionCode() {
  char version[4] = {};
  uint16_t count = 8;
  MirvaIdentEntry entries[8] = {};
  return ::LireVersion(version, &count, entries);
}

// Setups, run without any failure.
void Nothing(World&) {}
void Keeper(World& w) {
  ASSERT_EQ(OpenCode("K", "PINPAD", &w.keeper), 0);
}
void Pair(World& w) {
  Keeper(w);
  ASSERT_EQ(OpenCode("A", "LECT1", &w.a), 0);
  ASSERT_EQ(OpenCode("B", "LECT3", &w.b), 0);
}
void Held(World& w) {
  Pair(w);
  ASSERT_EQ(BeginCode(Items(w), &w.exclusivity), 0);
}
void HeldWithContexts(World& w) {
  Held(w);
  ASSERT_EQ(WriteCode(MIRVA_CONTEXT_LAD, w.a), 0);
  ASSERT_EQ(WriteCode(MIRVA_CONTEXT_SESSION, w.a), 0);
}

struct Case {
  const char* name;
  std::set<uint16_t> outOfMemory;  // codes a failed allocation may give
  std::function<void(World&)> setup;
  std::function<uint16_t(World&)> call;
  // Other services than the heap: the refusal after which the same call
  // succeeds again (0 = none).
  uint16_t retriedCode = 0;
};

bool SameRecords(const std::vector<DumpedRecord>& x, const std::vector<DumpedRecord>& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].tag != y[i].tag || x[i].bytes != y[i].bytes) return false;
  }
  return true;
}

class OomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heapAtStart = HeapLiveBlocks();
    blocksAtStart = BlockCount();
  }
  void TearDown() override { HeapFailAfter(0); }

  // Heap and movable blocks as before the load.
  void ExpectNothingLeft(const std::string& where) const {
    EXPECT_EQ(HeapLiveBlocks(), heapAtStart) << "heap blocks leaked: " << where;
    EXPECT_EQ(BlockCount(), blocksAtStart) << "movable blocks leaked: " << where;
  }

  // The trees for comparison: through usDump when a session is open.
  static std::pair<std::vector<DumpedRecord>, std::vector<DumpedRecord>> Trees(const World& w) {
    return w.keeper != 0 ? DumpBoth(::usDump, w.keeper) : WalkBoth();
  }

  void ExpectInvariants(const ReaderDir& dir, const std::string& where) const {
    const auto trees = WalkBoth();
    for (const std::string& broken :
         BrokenInvariants(ViewOf(trees.first, trees.second), dir.Connected())) {
      ADD_FAILURE() << where << ": " << broken;
    }
    EXPECT_TRUE(GateIdle()) << where << ": the gate stayed taken";
  }

  // After a failed initialisation every gated export answers its status.
  static void ExpectInitFailureSticks(uint16_t status, const std::string& where) {
    uint16_t exclusivity = 0;
    EXPECT_EQ(::FermerSession(1, &exclusivity), status) << where;
    EXPECT_EQ(DumpCode(MIRVA_TREE_RESOURCE, 1), status) << where;
    EXPECT_EQ(VersionCode(), status) << where;
  }

  // Runs one case once per call of service that can fail (for the heap,
  // once per allocation site); returns the number of sites.
  unsigned FailEverySite(const Case& c, const Ini& ini = OomIni(),
                         Service service = Service::kHeap) {
    const bool heap = service == Service::kHeap;
    const std::string what = heap ? "allocation" : platform::ServiceName(service);
    unsigned sites = 0;
    for (uint32_t failAt = 1; failAt < 5000; ++failAt) {
      const std::string where = std::string(c.name) + ", " + what + " " + std::to_string(failAt);
      ReaderDir dir(ini);
      InProcessLibrary lib(dir.dir());
      World w;
      c.setup(w);
      if (::testing::Test::HasFatalFailure()) return sites;
      const auto before = Trees(w);
      const uint64_t callsBefore = CallsOf(service);
      FailAfter(service, failAt);
      const uint16_t result = c.call(w);
      FailAfter(service, 0);
      const bool reached = CallsOf(service) - callsBefore >= failAt;
      if (!reached) {
        EXPECT_EQ(result, 0) << c.name << " without any failure";
        ExpectInvariants(dir, where);
        lib.Detach();
        ExpectNothingLeft(where);
        break;
      }
      ++sites;
      if (CurrentInitStatus() != 0) {
        if (heap) {
          EXPECT_TRUE(result == 2 || result == MIRVA_E_BAD_COUNT) << where << ": " << result;
        } else {
          EXPECT_TRUE(c.outOfMemory.count(result) != 0) << where << ": " << result;
        }
        EXPECT_EQ(result, CurrentInitStatus()) << where;
        ExpectInitFailureSticks(result, where);
      } else {
        EXPECT_TRUE(c.outOfMemory.count(result) != 0) << where << ": code " << result;
        const auto after = Trees(w);
        if (w.keeper != 0) {
          EXPECT_TRUE(SameRecords(before.first, after.first))
              << where << ": session tree " << Describe(before.first) << " became "
              << Describe(after.first);
          EXPECT_TRUE(SameRecords(before.second, after.second)) << where << ": resource tree";
        }
        // Only the call's own no-memory refusal is retried: a failure the
        // initialisation does not report (a skipped trace dump, or a protocol
        // bound before the last channel, whose status the last one replaces)
        // leaves a library that answers the same way again.
        const bool retried = heap ? result == 2 : c.retriedCode != 0 && result == c.retriedCode;
        if (retried) {
          EXPECT_EQ(c.call(w), 0) << where << ": the next call";
        }
      }
      ExpectInvariants(dir, where);
      lib.Detach();
      ExpectNothingLeft(where);
    }
    std::printf("[ sites    ] %s: %u %s sites failed\n", c.name, sites, what.c_str());
    return sites;
  }

  unsigned FailEverySite(const std::vector<Case>& cases) {
    unsigned total = 0;
    for (const Case& c : cases) {
      const unsigned sites = FailEverySite(c);
      EXPECT_GT(sites, 0u) << c.name << " allocates nothing";
      total += sites;
    }
    RecordProperty("allocation_sites", static_cast<int>(total));
    std::printf("[ sites    ] total: %u allocation sites failed\n", total);
    return total;
  }

  uint32_t heapAtStart = 0;
  uint32_t blocksAtStart = 0;
};

TEST_F(OomTest, Initialisation) {
  // 0: a protocol whose binding ran out of memory before the last channel
  // was activated stays not ready, and its channel then refuses with 0x8009.
  const std::set<uint16_t> init = {0, 2, MIRVA_E_BAD_COUNT};
  FailEverySite({
      {"InitMirva", init, Nothing,
       [](World&) {
         uint16_t propagErr = 0;
         return ::InitMirva(0, 0, &propagErr);
       }},
      {"lazy initialisation (OuvrirSession)",
       {2, MIRVA_E_BAD_COUNT, MIRVA_E_NOT_READY},
       Nothing,
       [](World&) { return OpenCode("K", "PINPAD"); }},
      {"lazy initialisation (LireVersion)", init, Nothing, [](World&) { return VersionCode(); }},
  });
}

TEST_F(OomTest, InitialisationWithTheTraceOn) {
  ReaderDir probe(OomIni());
  Ini ini = OomIni();
  ini.Set("TRACE", "FreqEnreg", "30").Set("DIR", "DirExe", probe.dir().dir());
  // The first dump is skipped silently when its buffers cannot be had.
  const unsigned sites = FailEverySite({"InitMirva with the trace on",
                                        {0, 2},
                                        Nothing,
                                        [](World&) {
                                          uint16_t propagErr = 0;
                                          return ::InitMirva(0, 0, &propagErr);
                                        }},
                                       ini);
  EXPECT_GT(sites, 0u);
}

TEST_F(OomTest, Sessions) {
  FailEverySite({
      {"OuvrirSession connecting its channel",
       {2},
       Keeper,
       [](World&) { return OpenCode("A", "LECT1"); }},
      {"OuvrirSession of a known client", {2}, Pair, [](World&) { return OpenCode("A", "LECT2"); }},
  });
}

// With ExclusiviteSysteme=1, DebutExclusivite also allocates what it holds
// across processes: each failure refuses it with 2 and leaves nothing held.
TEST_F(OomTest, ExclusivityAcrossProcesses) {
  const Case begin{"DebutExclusivite across processes", {2}, Pair, [](World& w) {
                     uint16_t number = 0;
                     return BeginCode(Items(w), &number);
                   }};
  EXPECT_GT(FailEverySite(begin, Ini(OomIni()).Set("CONFIG", "ExclusiviteSysteme", "1")), 0u);
}

TEST_F(OomTest, ExclusivityAndContexts) {
  FailEverySite({
      {"DebutExclusivite",
       {2},
       Pair,
       [](World& w) {
         uint16_t number = 0;
         return BeginCode(Items(w), &number);
       }},
      // A's PAD 0 and B's PAD 3 reach one channel with two values.
      {"DebutExclusivite setting one channel twice",
       {2},
       Pair,
       [](World& w) {
         uint16_t number = 0;
         return BeginCode(std::to_string(w.a) + ":1," + std::to_string(w.b) + ":1", &number);
       }},
  });
  // These allocate nothing from the heap: one run each shows that they
  // succeed and leave nothing behind.
  const std::vector<Case> heapFree = {
      {"FermerSession",
       {},
       Pair,
       [](World& w) {
         uint16_t exclusivity = 0;
         return ::FermerSession(w.b, &exclusivity);
       }},
      {"FinExclusivite", {}, Held, [](World& w) { return ::FinExclusivite(w.exclusivity); }},
      {"EcritContexte", {}, Held, [](World& w) { return WriteCode(MIRVA_CONTEXT_LAD, w.a); }},
      {"LitContexte",
       {},
       HeldWithContexts,
       [](World& w) { return ReadCode(MIRVA_CONTEXT_SESSION, w.a); }},
  };
  for (const Case& c : heapFree) EXPECT_EQ(FailEverySite(c), 0u) << c.name;
}

TEST_F(OomTest, DumpAndExchange) {
  FailEverySite({
      {"usDump", {2}, Keeper, [](World& w) { return DumpCode(MIRVA_TREE_RESOURCE, w.keeper); }},
      {"Echange", {2}, Held, [](World& w) { return ExchangeCode(w.a); }},
  });
}

// The unload frees everything whichever allocation fails. It takes no
// memory of its own (the trace file's path is kept from the dump that wrote
// it), so no failure can keep the trace file behind.
TEST_F(OomTest, Unload) {
  unsigned sites = 0;
  for (uint32_t failAt = 1; failAt < 100; ++failAt) {
    const std::string where = "unload, allocation " + std::to_string(failAt);
    Ini ini = OomIni();
    ReaderDir dir(ini);
    dir.dir().Write(
        "mirva.ini",
        ini.Set("TRACE", "FreqEnreg", "30").Set("DIR", "DirExe", dir.dir().dir()).Text());
    InProcessLibrary lib(dir.dir());
    World w;
    HeldWithContexts(w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dir.dir().Exists("mirva.trc")) << where;
    const uint64_t callsBefore = HeapAllocCalls();
    HeapFailAfter(failAt);
    lib.Detach();
    HeapFailAfter(0);
    const bool reached = HeapAllocCalls() - callsBefore >= failAt;
    ExpectNothingLeft(where);
    EXPECT_EQ(dir.dir().Exists("mirva.trc"), reached) << where;
    if (!reached) break;
    ++sites;
  }
  std::printf("[ sites    ] unload: %u allocation sites failed\n", sites);
  EXPECT_EQ(sites, 0u);
}

// Every other platform call that can fail, each failed once per call made:
// a movable block for a context, the trace timer and the trace file, a
// protocol library and the files opened before it is loaded. Each failure
// gives one of the codes listed, and leaves the trees, the invariants and
// the memory as the heap's failures do.
TEST_F(OomTest, EveryOtherFailingService) {
  ReaderDir probe(OomIni());
  Ini traced = OomIni();
  traced.Set("TRACE", "FreqEnreg", "30").Set("DIR", "DirExe", probe.dir().dir());
  const auto init = [](World&) {
    uint16_t propagErr = 0;
    return ::InitMirva(0, 0, &propagErr);
  };
  const Ini acrossProcesses = Ini(OomIni()).Set("CONFIG", "ExclusiviteSysteme", "1");
  struct ServiceCase {
    Service service;
    Case c;
    Ini ini;
  };
  const std::vector<ServiceCase> cases = {
      {Service::kBlocks,
       {"EcritContexte (LAD)",
        {MIRVA_E_STEP},
        Held,
        [](World& w) { return WriteCode(MIRVA_CONTEXT_LAD, w.a); },
        MIRVA_E_STEP},
       OomIni()},
      {Service::kBlocks,
       {"EcritContexte (session)",
        {MIRVA_E_STEP},
        Held,
        [](World& w) { return WriteCode(MIRVA_CONTEXT_SESSION, w.a); },
        MIRVA_E_STEP},
       OomIni()},
      {Service::kTimer, {"InitMirva starting the trace timer", {1}, Nothing, init}, traced},
      {Service::kOutputFile, {"InitMirva writing the first dump", {0}, Nothing, init}, traced},
      {Service::kLibrary, {"InitMirva loading the libraries", {0}, Nothing, init}, OomIni()},
      {Service::kOpenFile,
       {"InitMirva opening its files", {0, MIRVA_E_NO_CONFIG}, Nothing, init},
       OomIni()},
      // Exclusivities across processes: the lock file, its mapping and the
      // slot at initialisation; the reader's lock in DebutExclusivite.
      {Service::kLockFile,
       {"InitMirva opening the lock file", {MIRVA_E_BAD_CONFIG}, Nothing, init},
       acrossProcesses},
      {Service::kLockFile,
       {"DebutExclusivite across processes",
        {MIRVA_E_EXHAUSTED},
        Pair,
        [](World& w) {
          uint16_t number = 0;
          return BeginCode(Items(w), &number);
        },
        MIRVA_E_EXHAUSTED},
       acrossProcesses},
  };
  for (const ServiceCase& sc : cases) {
    EXPECT_GT(FailEverySite(sc.c, sc.ini, sc.service), 0u)
        << sc.c.name << " makes no " << platform::ServiceName(sc.service) << " call";
  }
  // Every service of the table is walked.
  std::set<Service> walked;
  for (const ServiceCase& sc : cases) walked.insert(sc.service);
  for (Service service : platform::kServices) {
    if (service != Service::kHeap) {
      EXPECT_EQ(walked.count(service), 1u) << platform::ServiceName(service) << " not walked";
    }
  }
}

}  // namespace
}  // namespace mirva::test
