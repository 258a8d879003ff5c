// Several threads call every export at once against the real library:
// sessions opening and closing, exclusivities at every level, exchanges
// that the test library delays (with the gate released), both kinds of
// context, dumps and version reads, while the trace timer dumps every
// second. Each call must give one of the codes its situation allows; at the
// end the invariants hold and every channel is disconnected again. Built
// with -DMIRVA_SANITIZE=thread this is the race check (.ci/stress.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"
#include "tree_view.h"

namespace mirva::test {
namespace {

constexpr int kThreads = 6;
constexpr int kRoundsPerThread = 40;
// The run lasts at least this long, so that the 1 s trace timer dumps
// during it, and never longer than the limit.
constexpr auto kAtLeast = std::chrono::milliseconds(2500);
constexpr auto kAtMost = std::chrono::seconds(40);

const char* const kLads[] = {"LECT1", "CARTE", "LECT2", "LECT3", "PINPAD"};

struct Tally {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> exchanges{0};
};

class Worker {
 public:
  Worker(const LoadedLibrary& lib, int id, Tally& tally)
      : lib_(lib), client_("T" + std::to_string(id)), id_(id), tally_(tally) {}

  // One round: open, maybe hold, use, release, close. Returns false on a
  // code the situation does not allow (the message says which).
  bool Round(int round, std::string* problem) {
    const char* lad = kLads[(id_ + round) % 5];
    uint16_t session = 0;
    uint8_t ladNumber = 0;
    if (!Expect("OuvrirSession", lib_.OuvrirSession(client_.c_str(), lad, &session, &ladNumber),
                {MIRVA_OK}, problem)) {
      return false;
    }
    const unsigned level = 1u + static_cast<unsigned>((id_ + round) % 3);
    const std::string list = Item(session, level);
    char holder[MIRVA_CLIENT_NAME_MAX + 1];
    char holderLad[MIRVA_LAD_NAME_MAX + 1];
    uint16_t exclusivity = 0;
    const uint16_t begun = lib_.DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity);
    bool ok = Expect("DebutExclusivite", begun, {MIRVA_OK, MIRVA_E_CONFLICT}, problem);
    const bool held = begun == MIRVA_OK;
    ok = ok && UseSession(session, held, problem);
    if (held)
      ok = Expect("FinExclusivite", lib_.FinExclusivite(exclusivity), {MIRVA_OK}, problem) && ok;
    uint16_t closedWith = 0;
    ok = Expect("FermerSession", lib_.FermerSession(session, &closedWith), {MIRVA_OK}, problem) &&
         ok;
    return ok;
  }

 private:
  bool Expect(const char* what, uint16_t result, std::set<uint16_t> allowed, std::string* problem) {
    tally_.calls++;
    if (allowed.count(result) != 0) return true;
    *problem = client_ + ": " + what + " gave " + std::to_string(result);
    return false;
  }

  bool UseSession(uint16_t session, bool held, std::string* problem) {
    const uint8_t send[] = {0x00, 0xB0, static_cast<uint8_t>(id_), 0x00};
    const uint32_t sendLength = sizeof send;
    uint8_t reply[16];
    uint32_t replyLength = sizeof reply;
    const uint16_t noCover = held ? MIRVA_OK : MIRVA_E_EXCLUSIVITY;
    bool ok = Expect("Echange", lib_.Echange(session, 0, send, &sendLength, reply, &replyLength),
                     {noCover}, problem);
    if (held) tally_.exchanges++;
    const uint16_t size = sizeof send;
    ok = ok &&
         Expect("EcritContexte", lib_.EcritContexte(MIRVA_CONTEXT_SESSION, session, send, &size),
                {MIRVA_OK}, problem);
    ok = ok &&
         Expect("EcritContexte LAD", lib_.EcritContexte(MIRVA_CONTEXT_LAD, session, send, &size),
                {noCover}, problem);
    uint8_t back[16];
    uint16_t capacity = sizeof back;
    ok = ok &&
         Expect("LitContexte LAD", lib_.LitContexte(MIRVA_CONTEXT_LAD, session, back, &capacity),
                {noCover}, problem);
    capacity = sizeof back;
    ok = ok &&
         Expect("LitContexte", lib_.LitContexte(MIRVA_CONTEXT_SESSION, session, back, &capacity),
                {MIRVA_OK}, problem);
    ok = ok && Walk(session, problem);
    char version[4];
    uint16_t count = 4;
    MirvaIdentEntry entries[4];
    return ok &&
           Expect("LireVersion", lib_.LireVersion(version, &count, entries), {MIRVA_OK}, problem);
  }

  // A whole resource-tree walk while other threads change the session tree.
  bool Walk(uint16_t session, std::string* problem) {
    uint16_t index = 1;
    for (int guard = 0; index != 0 && guard < 1000; ++guard) {
      uint8_t record[128];
      uint16_t size = sizeof record;
      if (!Expect("usDump", lib_.usDump(MIRVA_TREE_RESOURCE, session, &index, &size, record),
                  {MIRVA_OK}, problem)) {
        return false;
      }
    }
    return true;
  }

  const LoadedLibrary& lib_;
  std::string client_;
  int id_;
  Tally& tally_;
};

Ini StressIni(const ScratchDir& dir) {
  Ini ini = TwoChannelIni();
  ini.Set("TRACE", "FreqEnreg", "1")
      .Set("DIR", "DirExe", dir.dir())
      .Set(kProto5, "Reply", "9000")
      .Set(kProto5, "ExchangeDelayMs", "2")
      .Set(kProto7, "Reply", "6A82")
      .Set(kProto7, "ExchangeDelayMs", "1");
  return ini;
}

TEST(StressTest, AllExportsFromSeveralThreadsWhileTheTraceDumps) {
  ScratchDir scratchForPath;
  Scenario s(StressIni(scratchForPath));
  ASSERT_EQ(Initialise(s.lib()), MIRVA_OK);  // which makes the first dump

  Tally tally;
  std::atomic<bool> failed{false};
  std::vector<std::string> problems(kThreads);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Worker worker(s.lib(), t, tally);
      for (int round = 0; !failed.load(); ++round) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed > kAtMost || (round >= kRoundsPerThread && elapsed >= kAtLeast)) break;
        if (!worker.Round(round, &problems[t])) failed.store(true);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& problem : problems) EXPECT_TRUE(problem.empty()) << problem;

  // Every worker closed its sessions: one more session shows the trees.
  const uint16_t last = s.MustOpen("LAST", "LECT3");
  ASSERT_NE(last, 0);
  const auto trees = DumpBoth(s.lib().usDump, last);
  EXPECT_EQ(Describe(trees.first), "$#");
  Connections connected;
  AddConnections(s.Log(kProto5), &connected);
  AddConnections(s.Log(kProto7), &connected);
  for (const std::string& broken : BrokenInvariants(ViewOf(trees.first, trees.second), connected)) {
    ADD_FAILURE() << broken;
  }
  EXPECT_EQ(s.Close(last).code, MIRVA_OK);
  connected.clear();
  AddConnections(s.Log(kProto5), &connected);
  AddConnections(s.Log(kProto7), &connected);
  for (const auto& [channel, connections] : connected) {
    EXPECT_EQ(connections, 0) << "channel " << channel.first << "/" << channel.second;
  }
  // Every reader an exclusivity set was released once, with the same values.
  ReaderSets held;
  AddReaderSets(s.Log(kProto5), &held);
  AddReaderSets(s.Log(kProto7), &held);
  EXPECT_FALSE(held.empty());
  for (const auto& [reader, sets] : held) {
    EXPECT_EQ(sets, 0) << "reader " << reader[0] << "/" << reader[1] << "/" << reader[2];
  }
  EXPECT_GT(tally.exchanges.load(), 0u);
  std::printf("[ stress   ] %d threads, %llu export calls, %llu exchanges\n", kThreads,
              static_cast<unsigned long long>(tally.calls.load()),
              static_cast<unsigned long long>(tally.exchanges.load()));
  RecordProperty("calls", static_cast<int>(tally.calls.load()));
  EXPECT_TRUE(scratchForPath.Exists("mirva.trc")) << "the trace timer wrote no file";
  EXPECT_TRUE(s.Unload());
}

// InitMirva renames the trace file and changes the channel selection while
// other threads call the exports and the timer dumps every second: no race
// on either (the TSan run), every call gives a code its moment allows (0
// before the InitMirva that ends the library's service, 1 after), and the
// clean unload leaves no trace file under any of the names it had.
TEST(StressTest, InitMirvaBesideTheExportsAndTheTimer) {
  ScratchDir traces;
  Scenario s(StressIni(traces));
  ASSERT_EQ(Initialise(s.lib()), MIRVA_OK);  // which makes the first dump

  std::atomic<bool> stop{false};
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string client = "I" + std::to_string(t);
      const auto allowed = [](uint16_t code) { return code == MIRVA_OK || code == MIRVA_E_STEP; };
      while (!stop.load() && problems[t].empty()) {
        Opened opened{};
        opened.code =
            s.lib().OuvrirSession(client.c_str(), kLads[t % 5], &opened.session, &opened.lad);
        if (!allowed(opened.code)) problems[t] = "OuvrirSession " + std::to_string(opened.code);
        if (opened.code != MIRVA_OK) continue;
        uint16_t index = 1;
        uint8_t record[128];
        uint16_t size = sizeof record;
        const uint16_t dumped =
            s.lib().usDump(MIRVA_TREE_SESSION, opened.session, &index, &size, record);
        if (!allowed(dumped)) problems[t] = "usDump " + std::to_string(dumped);
        uint16_t exclusivity = 0;
        const uint16_t closed = s.lib().FermerSession(opened.session, &exclusivity);
        if (!allowed(closed)) problems[t] = "FermerSession " + std::to_string(closed);
      }
    });
  }
  // Renamed twice, each name living through a dump of the timer.
  uint16_t propagErr = 0;
  const auto dumpedUnder = [&](const char* name) {
    for (int round = 0; round < 100 && !traces.Exists(name); ++round) SleepDispatching(50);
    return traces.Exists(name);
  };
  EXPECT_TRUE(dumpedUnder("mirva.trc"));
  EXPECT_EQ(s.lib().InitMirva(1, 2, &propagErr), MIRVA_E_STEP);
  EXPECT_TRUE(dumpedUnder("mirva102.trc"));
  EXPECT_EQ(s.lib().InitMirva(3, 4, &propagErr), MIRVA_E_STEP);
  EXPECT_TRUE(dumpedUnder("mirva304.trc"));
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  for (const std::string& problem : problems) EXPECT_TRUE(problem.empty()) << problem;

  EXPECT_TRUE(s.Unload());
  for (const char* name : {"mirva.trc", "mirva102.trc", "mirva304.trc"}) {
    EXPECT_FALSE(traces.Exists(name)) << name;
  }
}

}  // namespace
}  // namespace mirva::test
