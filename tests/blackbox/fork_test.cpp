// A process that forks while it has sessions open: the child, which never
// calls the library, exits normally, and its exit makes no protocol call,
// leaves the parent's trace file alone, and the parent's sessions work on.
// Natively only: there is no fork on Windows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exchange_calls.h"
#include "scenario.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace mirva::test {
namespace {

TEST(ForkTest, AChildsExitLeavesTheParentsChannelsAlone) {
#if defined(_WIN32)
  GTEST_SKIP() << "no fork on this target";
#else
  Ini ini = ReaderIni();
  const ScratchDir traces;
  ini.Set("TRACE", "FreqEnreg", "1").Set("DIR", "DirExe", traces.dir());
  Scenario s(ini);
  const uint16_t a = s.MustOpen("A", "LECT1");
  const Begun begun = s.Begin(Item(a, 3).c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  ASSERT_TRUE(traces.Exists("mirva.trc"));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::exit(0);  // runs the exit handlers, the library's among them
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(s.Calls(kProto5, "ProDisconnect").size(), 0u);
  EXPECT_EQ(s.Calls(kProto5, "ProTermin").size(), 0u);
  EXPECT_EQ(s.Calls(kProto7, "ProTermin").size(), 0u);
  EXPECT_TRUE(traces.Exists("mirva.trc")) << "the child removed the parent's trace file";
  EXPECT_EQ(Exchange(s.lib(), a, {0x00, 0xA4, 0x04, 0x00}).code, MIRVA_OK);
  EXPECT_EQ(s.End(begun.exclusivity), MIRVA_OK);
  EXPECT_EQ(s.Close(a).code, MIRVA_OK);
  EXPECT_EQ(s.Calls(kProto5, "ProDisconnect").size(), 1u);
#endif
}

}  // namespace
}  // namespace mirva::test
