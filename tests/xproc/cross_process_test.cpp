// Exclusivities across processes (ExclusiviteSysteme=1): this process asks
// for readers that a peer process (peer/xproc_peer.cpp) holds, and sees the
// peer's refusals, its holder names, and what happens when the peer ends,
// is killed, unloads, forks or opens the lock file again.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <csignal>
#endif

#include "peer_process.h"
#include "scenario.h"

namespace mirva::test {
namespace {

constexpr uint32_t kReadyLimitMs = 60000;
constexpr uint32_t kEndLimitMs = 60000;
// A killed holder's locks go with its process: natively by the time it has
// been waited for; on Windows the system may take a moment after the
// process has ended (a second, with room here for a loaded machine).
#if defined(_WIN32)
constexpr uint32_t kFreedLimitMs = 5000;
#else
constexpr uint32_t kFreedLimitMs = 0;
#endif

Ini CrossProcessIni(const char* value = "1") {
  Ini ini = TwoChannelIni();
  if (value != nullptr) ini.Set("CONFIG", "ExclusiviteSysteme", value);
  return ini;
}

std::string PeerProgram() {
#if defined(_WIN32)
  return BuildFile("tests/xproc/xproc_peer.exe");
#else
  return BuildFile("tests/xproc/xproc_peer");
#endif
}

class CrossProcessTest : public ::testing::Test {
 protected:
  // Starts a peer that holds lad at level and waits until it says so; its
  // DebutExclusivite result.
  uint16_t StartPeer(const Scenario& s, const char* scenario, const char* lad, unsigned level) {
    s.dir().Remove("ready");
    s.dir().Remove("stop");
    s.dir().Remove("child");
    s.dir().Remove("child-gone");
    if (!peer_.Start(PeerProgram(), {s.dir().unixPath(), scenario, lad, std::to_string(level)})) {
      ADD_FAILURE() << "the peer did not start";
      return 0xFFFF;
    }
    // The peer renames the finished file into place, but on Windows the name
    // can be there a moment before the file opens (the peer's handle of the
    // rename still has it): wait for the text, not for the name.
    std::string ready;
    const auto readable = [&] {
      ready = s.dir().Read("ready");
      return !ready.empty();
    };
    if (!WaitUntil(readable, kReadyLimitMs)) {
      ADD_FAILURE() << "the peer never got ready";
      return 0xFFFF;
    }
    return static_cast<uint16_t>(std::stoul(ready));
  }

  void StopPeer(const Scenario& s) {
    s.dir().Write("stop", "");
    const ChildEnd end = peer_.Wait(kEndLimitMs);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
  }

  // One session of the client ASKER per LAD name, opened once.
  uint16_t AskerSession(const Scenario& s, const std::string& lad) {
    for (const auto& [name, number] : sessions_) {
      if (name == lad) return number;
    }
    const uint16_t number = s.MustOpen("ASKER", lad.c_str());
    sessions_.emplace_back(lad, number);
    return number;
  }

  // Asks for lad at level and gives it back at once when granted.
  Begun Ask(const Scenario& s, const std::string& lad, unsigned level) {
    Begun begun = s.Begin(Item(AskerSession(s, lad), level).c_str());
    if (begun.code == MIRVA_OK) {
      EXPECT_EQ(s.End(begun.exclusivity), MIRVA_OK);
    }
    return begun;
  }

  PeerProcess peer_;
  std::vector<std::pair<std::string, uint16_t>> sessions_;
};

// The peer holds LECT1 (opened as CARTE) at each level; this process asks
// for the same LAD, a LAD of the same PAD, a LAD of another PAD of the
// channel and a LAD of another channel, at each level. Two readers collide
// when one contains the other, as they do in one process.
TEST_F(CrossProcessTest, LevelsCollideAsInOneProcess) {
  struct Target {
    const char* lad;
    int shared;  // deepest level both share: 3 the LAD, 2 the PAD, 1 the channel, 0 nothing
  };
  const Target targets[] = {{"LECT1", 3}, {"LECT2", 2}, {"LECT3", 1}, {"PINPAD", 0}};
  Scenario s(CrossProcessIni());
  for (unsigned held = 1; held <= 3; ++held) {
    ASSERT_EQ(StartPeer(s, "hold", "CARTE", held), MIRVA_OK);
    for (const Target& target : targets) {
      for (unsigned asked = 1; asked <= 3; ++asked) {
        SCOPED_TRACE("held level " + std::to_string(held) + ", asked " + target.lad + " at " +
                     std::to_string(asked));
        // Each side reserves down from its own level: they meet when the
        // shallower of the two levels is within what both share.
        const bool collide = target.shared > 0 && std::min(held, asked) <= unsigned(target.shared);
        const Begun begun = Ask(s, target.lad, asked);
        EXPECT_EQ(begun.code, collide ? MIRVA_E_CONFLICT : MIRVA_OK);
        if (collide) {
          EXPECT_EQ(begun.holderClient, "HOLDER");
          EXPECT_EQ(begun.holderLad, "CARTE");
        } else {
          EXPECT_EQ(begun.holderClient, "");
          EXPECT_EQ(begun.holderLad, "");
        }
      }
    }
    StopPeer(s);
  }
}

// An exclusivity of two clients is named, whichever of its readers is
// asked for, by the holder a refusal in its own process would name: the
// first client of the session tree (the one opened last) and its session.
TEST_F(CrossProcessTest, AnExclusivityOfTwoClientsIsNamedAsAtHome) {
  Scenario s(CrossProcessIni());
  ASSERT_EQ(StartPeer(s, "two", "LECT1", 3), MIRVA_OK);
  for (const char* lad : {"LECT1", "LECT3"}) {
    SCOPED_TRACE(lad);
    const Begun begun = Ask(s, lad, 3);
    EXPECT_EQ(begun.code, MIRVA_E_CONFLICT);
    EXPECT_EQ(begun.holderClient, "HOLDER2");
    EXPECT_EQ(begun.holderLad, "LECT3");
  }
  EXPECT_EQ(Ask(s, "LECT2", 3).code, MIRVA_OK);
  StopPeer(s);
}

// Without the key, or with 0, each process has its own exclusivities, as
// always: both get the channel.
TEST_F(CrossProcessTest, WithoutTheKeyProcessesStayApart) {
  for (const char* value : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(value == nullptr ? "absent" : value);
    sessions_.clear();
    Scenario s(CrossProcessIni(value));
    ASSERT_EQ(StartPeer(s, "hold", "LECT1", 1), MIRVA_OK);
    EXPECT_EQ(Ask(s, "LECT1", 1).code, MIRVA_OK);
    StopPeer(s);
  }
}

// A refusal leaves nothing: no protocol library was told, the sessions
// close, and once the holder is gone another process gets the channel the
// refused call asked for.
TEST_F(CrossProcessTest, ARefusalLeavesNothingBehind) {
  Scenario s(CrossProcessIni());
  ASSERT_EQ(StartPeer(s, "hold", "LECT1", 3), MIRVA_OK);
  const uint16_t session = AskerSession(s, "LECT2");
  const size_t setsBefore = s.Calls(kProto5, "ProSetExclusivity").size();
  const Begun refused = s.Begin(Item(session, 1).c_str());
  EXPECT_EQ(refused.code, MIRVA_E_CONFLICT);
  EXPECT_EQ(refused.exclusivity, kUntouched16);
  EXPECT_EQ(s.Calls(kProto5, "ProSetExclusivity").size(), setsBefore);
  StopPeer(s);
  // This process kept nothing of the refused call: a peer takes the channel.
  ASSERT_EQ(StartPeer(s, "hold", "LECT3", 1), MIRVA_OK);
  StopPeer(s);
  EXPECT_EQ(s.Close(session).code, MIRVA_OK);
}

// A protocol library that refuses ProSetExclusivity (its second call here)
// rolls the exclusivity back, the other processes' share with it: a peer
// then gets the channel.
TEST_F(CrossProcessTest, ALibraryRefusalLeavesNothingBehind) {
  Scenario s(CrossProcessIni().Set(kProto7, "SetExclusivity", "0,9,0"));
  EXPECT_EQ(Ask(s, "PINPAD", 3).code, MIRVA_OK);
  EXPECT_EQ(Ask(s, "PINPAD", 1).code, 9);
  ASSERT_EQ(StartPeer(s, "hold", "PINPAD", 1), MIRVA_OK);
  EXPECT_EQ(Ask(s, "PINPAD", 3).code, MIRVA_E_CONFLICT);
  StopPeer(s);
}

// A protocol library that refuses ProReleaseExclusivity does not keep the
// reader from the other processes: the number is over here.
TEST_F(CrossProcessTest, ARefusedReleaseStillFreesTheReader) {
  Scenario s(CrossProcessIni().Set(kProto5, "ReleaseExclusivity", "6"));
  const Begun held = s.Begin(Item(AskerSession(s, "LECT1"), 3).c_str());
  ASSERT_EQ(held.code, MIRVA_OK);
  EXPECT_EQ(s.End(held.exclusivity), 6);
  EXPECT_EQ(StartPeer(s, "hold", "LECT1", 3), MIRVA_OK);
  StopPeer(s);
}

// The holder's end, however it comes, gives the readers back at once.
TEST_F(CrossProcessTest, TheHoldersEndFreesItsReaders) {
  Scenario s(CrossProcessIni());
  // FinExclusivite.
  ASSERT_EQ(StartPeer(s, "hold", "LECT1", 2), MIRVA_OK);
  EXPECT_EQ(Ask(s, "LECT2", 3).code, MIRVA_E_CONFLICT);
  StopPeer(s);
  EXPECT_EQ(Ask(s, "LECT2", 3).code, MIRVA_OK);
  // The unload of the library.
  ASSERT_EQ(StartPeer(s, "unload", "LECT1", 2), MIRVA_OK);
  EXPECT_EQ(Ask(s, "LECT2", 3).code, MIRVA_OK);
  StopPeer(s);
  // SIGKILL or TerminateProcess.
  ASSERT_EQ(StartPeer(s, "hold", "LECT1", 2), MIRVA_OK);
  EXPECT_EQ(Ask(s, "LECT2", 3).code, MIRVA_E_CONFLICT);
  peer_.Kill();
  EXPECT_TRUE(WaitUntil([&] { return Ask(s, "LECT2", 3).code == MIRVA_OK; }, kFreedLimitMs));
}

// Another descriptor of the lock file, opened and closed in the holding
// process, takes nothing away (classic record locks would all go with it).
TEST_F(CrossProcessTest, AnotherDescriptorClosedKeepsTheHold) {
  Scenario s(CrossProcessIni());
  ASSERT_EQ(StartPeer(s, "reopen", "LECT1", 3), MIRVA_OK);
  EXPECT_EQ(Ask(s, "LECT1", 3).code, MIRVA_E_CONFLICT);
  StopPeer(s);
}

#if !defined(_WIN32)
bool Alive(pid_t pid) {
  return kill(pid, 0) == 0;
}
#endif

// A forked child never holds its parent's exclusivities: while the parent
// lives they are the parent's, and once it is killed the child, still
// running, keeps nothing held. The child ending the exclusivity it
// inherited does not end the parent's.
TEST_F(CrossProcessTest, AForkedChildNeverHoldsItsParentsExclusivity) {
#if defined(_WIN32)
  GTEST_SKIP() << "no fork on Windows";
#else
  for (const char* scenario : {"fork", "fork-end"}) {
    SCOPED_TRACE(scenario);
    Scenario s(CrossProcessIni());
    sessions_.clear();
    ASSERT_EQ(StartPeer(s, scenario, "LECT1", 1), MIRVA_OK);
    std::istringstream child(s.dir().Read("child"));
    pid_t pid = 0;
    int ended = -1;
    child >> pid >> ended;
    ASSERT_GT(pid, 0);
    if (std::string(scenario) == "fork-end") {
      EXPECT_EQ(ended, MIRVA_OK);
    }
    EXPECT_EQ(Ask(s, "LECT3", 3).code, MIRVA_E_CONFLICT);
    peer_.Kill();
    ASSERT_TRUE(Alive(pid));
    EXPECT_EQ(Ask(s, "LECT3", 3).code, MIRVA_OK);
    s.dir().Write("stop", "");
    EXPECT_TRUE(WaitUntil([&] { return s.dir().Exists("child-gone"); }, kEndLimitMs));
  }
#endif
}

}  // namespace
}  // namespace mirva::test
