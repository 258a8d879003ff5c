// What the library does when the process that loaded it ends without
// unloading it: each case runs a child program (child/exit_child.cpp, or
// the C program linked against the library) that ends in its own way, and
// asserts that the process ended with the status it chose, within a limit,
// and that the protocol library saw the teardown calls the case allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "harness.h"
#include "ini_builder.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

// Far above the teardown's own bound: a child still running then hangs.
constexpr uint32_t kChildLimitMs = 30000;

const char* const kProto = "proto5";
const char* const kIdle = "proto7";

// One channel on a copy of the test library named proto5.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTestProto(dir_, kProto);
    ini_ = OneChannelIni().Set("Protocole5", "NomLib", std::string(kProto) + LibrarySuffix());
  }

  ChildEnd Run(const char* scenario) {
    dir_.Write("mirva.ini", ini_.Text());
    return RunChild(BuildFile(std::string("tests/exit/exit_child") + ProgramSuffix()),
                    {scenario, dir_.unixPath()}, kChildLimitMs);
  }

  static const char* ProgramSuffix() {
#if defined(_WIN32)
    return ".exe";
#else
    return "";
#endif
  }

  size_t Count(const char* entry, const char* proto = kProto) const {
    return CountCalls(ReadCallLog(dir_, proto), entry);
  }

  // A second channel (type 1, index 3, LAD PINPAD) on a copy named proto7.
  void AddIdleLibrary() {
    InstallTestProto(dir_, kIdle);
    ini_.Set("CONFIG", "NbCanaux", "2")
        .Set("Canal2", "Tcanal", "1")
        .Set("Canal2", "Index", "3")
        .Set("Canal2", "Protocole", "7")
        .Set("Canal2", "NbPAD", "1")
        .Set("Canal2.PAD1", "PAD", "5")
        .Set("Canal2.PAD1", "NbLAD", "1")
        .Set("Canal2.PAD1.LAD1", "LAD", "0")
        .Set("Canal2.PAD1.LAD1", "NomLAD", "PINPAD")
        .Set("Protocole7", "NomLib", std::string(kIdle) + LibrarySuffix());
  }

  // proto5 calls the manager back from inside its ProDisconnect and
  // ProTermin: a session number nobody has, the version, InitMirva.
  void CallBackFromTeardown() {
    ini_.Set(kProto, "Manager", TargetPath(MIRVA_LIBRARY_FILE))
        .Set(kProto, "CallsIn", "Disconnect,Termin")
        .Set(kProto, "CallClose", "99")
        .Set(kProto, "InitVersion", "1")
        .Set(kProto, "InitMirva", "0,0");
  }

  // The calls back, each from ProDisconnect and from ProTermin, answered at
  // once: the session is unknown, the version is given, and InitMirva
  // cannot initialise a library that is being torn down.
  void ExpectCallsBackAnswered() const {
    const CallLog log = ReadCallLog(dir_, kProto);
    const CallLog closes = CallsTo(log, "FermerSession");
    ASSERT_EQ(closes.size(), 2u);
    for (const LogLine& close : closes) EXPECT_EQ(close.Result(), MIRVA_E_UNKNOWN_NUMBER);
    const CallLog versions = CallsTo(log, "LireVersion");
    ASSERT_EQ(versions.size(), 2u);
    for (const LogLine& version : versions) {
      EXPECT_EQ(version.Result(), MIRVA_OK);
      EXPECT_EQ(version.Field("version"), "30333435");
    }
    const CallLog inits = CallsTo(log, "InitMirva");
    ASSERT_EQ(inits.size(), 2u);
    for (const LogLine& init : inits) EXPECT_EQ(init.Result(), MIRVA_E_INIT_RUNNING);
    EXPECT_EQ(CountCalls(log, "ProDisconnect"), 1u);
    EXPECT_EQ(CountCalls(log, "ProTermin"), 1u);
  }

  ScratchDir dir_;
  Ini ini_;
};

// The calls in flight that the teardown must not pull the ground from under,
// and the ones it must not wait for forever.
TEST_F(ExitTest, CallsInFlightAtExitNeitherCrashNorHang) {
  struct Case {
    const char* scenario;
    int status;
    bool tornDown;  // ProDisconnect and ProTermin ran at exit
    bool nativeOnly;
  };
  const Case cases[] = {
      // Back within the bound: the teardown waited for it, then ran.
      {"exchange-comes-back", 11, true, true},
      // Never back: trees and libraries stay where the call can reach them.
      {"exchange-stays", 12, false, false},
      // The gate is never free again: no protocol call is made.
      {"connect-held", 13, false, false},
  };
  for (const Case& c : cases) {
#if defined(_WIN32)
    if (c.nativeOnly) continue;  // the process's other threads end before the detach
#endif
    SCOPED_TRACE(c.scenario);
    dir_.Remove(std::string(kProto) + ".log");
    const ChildEnd end = Run(c.scenario);
    ASSERT_TRUE(end.ended) << "the process did not end";
    EXPECT_FALSE(end.signalled) << "signal or crash " << end.status;
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(Count("ProTermin"), c.tornDown ? 1u : 0u);
    EXPECT_EQ(Count("ProDisconnect"), c.tornDown ? 1u : 0u);
  }
}

// exit() from inside a protocol entry point, on the thread that holds the
// gate: the process ends with that status, and no protocol call follows.
TEST_F(ExitTest, ExitFromInsideAHeldEntryPointEnds) {
  ini_.Set(kProto, "ExitIn", "Connect").Set(kProto, "ExitCode", "9");
  const ChildEnd end = Run("exit-in-connect");
  ASSERT_TRUE(end.ended) << "the process did not end";
  EXPECT_FALSE(end.signalled);
  EXPECT_EQ(end.status, 9);
  const CallLog log = ReadCallLog(dir_, kProto);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().entry(), "ProConnect");
  EXPECT_TRUE(log.back().Has("exiting"));
  EXPECT_EQ(CountCalls(log, "ProTermin"), 0u);
}

// The teardown at exit runs before the statics the test library made in
// ProInit, in its first ProConnect and in its 500th ProExchange, a static
// registered for the exit long after the first calls.
TEST_F(ExitTest, TeardownRunsBeforeTheProtocolLibrarysStatics) {
#if defined(_WIN32)
  GTEST_SKIP() << "the protocol DLLs are detached first; the teardown then calls nothing";
#endif
  struct Case {
    const char* scenario;
    int status;
  };
  for (const Case& c : {Case{"session-open", 10}, Case{"many-exchanges", 14}}) {
    SCOPED_TRACE(c.scenario);
    dir_.Remove(std::string(kProto) + ".log");
    ini_.Set(kProto, "ExitWitness", "1");
    const ChildEnd end = Run(c.scenario);
    ASSERT_TRUE(end.ended);
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.status, c.status);
    const CallLog termin = CallsTo(ReadCallLog(dir_, kProto), "ProTermin");
    ASSERT_EQ(termin.size(), 1u);
    EXPECT_EQ(termin[0].Field("statics"), "alive");
    EXPECT_EQ(Count("ProDisconnect"), 1u);
  }
}

// A call in flight at exit on one library leaves that library alone, and
// only that one: the idle library beside it is disconnected and terminated.
TEST_F(ExitTest, OnlyTheBusyLibraryIsLeftAlone) {
  struct Case {
    const char* scenario;
    int status;
  };
  const Case cases[] = {
      {"exchange-stays-beside-idle", 16},  // released call never back
      {"connect-held-beside-idle", 17},    // the gate held inside ProConnect for good
  };
  AddIdleLibrary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    dir_.Remove(std::string(kProto) + ".log");
    dir_.Remove(std::string(kIdle) + ".log");
    const ChildEnd end = Run(c.scenario);
    ASSERT_TRUE(end.ended) << "the process did not end";
    EXPECT_FALSE(end.signalled) << "signal or crash " << end.status;
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(Count("ProTermin"), 0u);
    EXPECT_EQ(Count("ProDisconnect"), 0u);
#if !defined(_WIN32)  // at Windows process exit no protocol call is made
    EXPECT_EQ(Count("ProDisconnect", kIdle), 1u);
    EXPECT_EQ(Count("ProTermin", kIdle), 1u);
#endif
  }
}

// The teardown's own calls are bounded too: a ProDisconnect or ProTermin
// that never returns does not keep the process alive.
TEST_F(ExitTest, ATeardownCallThatNeverReturnsDoesNotHoldTheExit) {
  struct Case {
    const char* scenario;
    int status;
  };
  const Case cases[] = {
      {"disconnect-never-returns", 18},
      {"termin-never-returns", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    dir_.Remove(std::string(kProto) + ".log");
    const ChildEnd end = Run(c.scenario);
    ASSERT_TRUE(end.ended) << "the process did not end";
    EXPECT_FALSE(end.signalled) << "signal or crash " << end.status;
    EXPECT_EQ(end.status, c.status);
  }
}

// A library that calls the manager back from inside the teardown's
// ProDisconnect and ProTermin gets its answers at once, and the process
// ends.
TEST_F(ExitTest, CallsBackFromTheTeardownAreAnsweredAtExit) {
#if defined(_WIN32)
  GTEST_SKIP() << "at Windows process exit the teardown makes no protocol call";
#endif
  CallBackFromTeardown();
  const ChildEnd end = Run("session-open");
  ASSERT_TRUE(end.ended) << "the process did not end";
  EXPECT_FALSE(end.signalled) << "signal or crash " << end.status;
  EXPECT_EQ(end.status, 10);
  ExpectCallsBackAnswered();
}

// The same calls back at an explicit release (dlclose, FreeLibrary): the
// release returns and the library is gone.
TEST_F(ExitTest, CallsBackFromTheTeardownAreAnsweredAtUnload) {
  CallBackFromTeardown();
  const ChildEnd end = Run("unload-session-open");
  ASSERT_TRUE(end.ended) << "the process did not end";
  EXPECT_FALSE(end.signalled) << "signal or crash " << end.status;
  EXPECT_EQ(end.status, 15);
  ExpectCallsBackAnswered();
}

// An explicit release while a call is in flight past the teardown's bound
// leaves the library in place until the call is out of it; the call
// completes, and a second load in the same process works.
TEST_F(ExitTest, AnUnloadWaitsForTheCallInFlight) {
  const ChildEnd end = Run("unload-exchange-in-flight");
  ASSERT_TRUE(end.ended) << "the process did not end";
  EXPECT_FALSE(end.signalled) << "signal or crash " << end.status;
  EXPECT_EQ(end.status, 22);
  EXPECT_EQ(Count("ProExchange"), 1u);
  EXPECT_EQ(Count("ProTermin"), 2u);  // the release, then the second load's end
}

// A trace write past the process's file-size limit fails like any other
// failed write: the dump is skipped and the process lives on.
TEST_F(ExitTest, ATraceDumpPastTheFileSizeLimitIsSkipped) {
#if defined(_WIN32)
  GTEST_SKIP() << "no file-size limit signal on this target";
#endif
  ini_.Set("TRACE", "FreqEnreg", "1")
      .Set("DIR", "DirExe", dir_.dir())
      .Set(kProto, "Log", "/dev/null");  // the call log is written past the limit too
  const ChildEnd end = Run("trace-file-limit");
  ASSERT_TRUE(end.ended) << "the process did not end";
  EXPECT_FALSE(end.signalled) << "signal " << end.status;
  EXPECT_EQ(end.status, 20);
}

// The trace file this process wrote is removed when it ends, on Windows
// too, where the protocol calls are skipped at process exit.
TEST_F(ExitTest, TheTraceFileIsRemovedAtExit) {
  ini_.Set("TRACE", "FreqEnreg", "1").Set("DIR", "DirExe", dir_.dir());
  const ChildEnd end = Run("trace-written");
  ASSERT_TRUE(end.ended) << "the process did not end";
  EXPECT_FALSE(end.signalled) << "signal " << end.status;
  EXPECT_EQ(end.status, 21);
  EXPECT_FALSE(dir_.Exists("mirva.trc"));
}

}  // namespace
}  // namespace mirva::test

namespace mirva::test {
namespace {

// The C program linked against the library, left with a session open on a
// channel of each protocol library of the project, returns from main: the
// process ends with main's status, never with a signal.
TEST(LinkedExitTest, EndsCleanlyWithEachProtocolLibrary) {
#if defined(_WIN32)
  GTEST_SKIP() << "the linked program cannot be pointed at a configuration under Wine";
#else
  struct Case {
    const char* name;
    const char* library;  // file in the build tree, installed as the channel's library
    const char* lad;
    int status;  // 1: linked_app reports that opening failed, as meant
  };
  const Case cases[] = {
      {"test library", "protocols/testproto/testproto.so", "LECT1", 0},
      {"simulator", "examples/mirvasim.so", "LECT1", 0},
      // No PC/SC service behind the socket: opening fails, exiting must not.
      {"PC/SC bridge", "protocols/pcsc/mirvapcsc.so", "LECT1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string built = std::string(MIRVA_BUILD_DIR) + "/" + c.library;
    if (!std::filesystem::exists(built)) {
      ADD_FAILURE() << built << " is not built";
      continue;
    }
    ScratchDir dir;
    dir.CopyBuilt(c.library, "proto5.so");
    const Ini ini =
        OneChannelIni().Set("Protocole5", "NomLib", "proto5.so").Set("proto5", "ExitWitness", "1");
    dir.Write("mirva.ini", ini.Text());
    SetEnv("WINDIR", dir.unixPath().c_str());
    SetEnv("PCSCLITE_CSOCK_NAME", dir.file("nobody-serves.comm").c_str());
    const ChildEnd end = RunChild(BuildFile("src/linked_app"), {c.lad}, kChildLimitMs);
    ASSERT_TRUE(end.ended) << "the process did not end";
    EXPECT_FALSE(end.signalled) << "signal " << end.status;
    EXPECT_EQ(end.status, c.status);
    if (std::string(c.library).find("testproto") != std::string::npos) {
      const CallLog termin = CallsTo(ReadCallLog(dir, "proto5"), "ProTermin");
      ASSERT_EQ(termin.size(), 1u);
      EXPECT_EQ(termin[0].Field("statics"), "alive");
    }
  }
#endif
}

}  // namespace
}  // namespace mirva::test
