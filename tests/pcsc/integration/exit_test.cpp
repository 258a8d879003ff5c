// A program that returns from main with the manager still loaded and the
// bridge configured ends with its own exit status, whatever it left open,
// against the real pcscd and with the daemon out of reach.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "pcsc_fixture.h"

namespace mirva::test {
namespace {

struct ExitCase {
  const char* what;
  const char* mode;
  bool daemonReachable;
  const char* firstLine;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
  *out << c.what;
}

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, TheProgramEndsWithItsOwnStatus) {
  const ExitCase& c = GetParam();
  ScratchDir dir;
  dir.CopyBuilt("protocols/pcsc/" + BridgeFile(), BridgeFile());
  dir.Write("mirva.ini", TwoLadIni().Text());
  std::vector<std::string> env = {"WINDIR=" + dir.unixPath()};
  if (!c.daemonReachable) env.push_back("PCSCLITE_CSOCK_NAME=" + dir.unixPath() + "/no-pcscd");
  ChildProcess program({MIRVA_PCSC_EXIT, "CARTE", c.mode}, env);
  ASSERT_TRUE(program.started());
  int status = program.Wait(std::chrono::seconds(30));
  ASSERT_NE(status, -1) << "still running: " << program.output();
  EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "killed by signal " : "status ")
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : status) << "\n"
                                 << program.output();
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 7) << program.output();
  }
  EXPECT_EQ(program.output().substr(0, program.output().find('\n')), c.firstLine);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, ExitTest,
    ::testing::Values(ExitCase{"SessionOpen", "open", true, "open 0000"},
                      ExitCase{"SessionClosed", "closed", true, "open 0000"},
                      ExitCase{"ExclusivityHeld", "exclusive", true, "open 0000"},
                      ExitCase{"DaemonUnreachable", "open", false, "open 800C"}),
    [](const ::testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace mirva::test
