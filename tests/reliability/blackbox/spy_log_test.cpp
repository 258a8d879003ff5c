// The call spy's log where a plain file is expected: a FIFO that nobody
// reads never holds a call, and a directory is never written into; either is
// said once on stderr, however many calls follow, and every call still
// answers as the library does. FIFOs exist natively only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "scenario.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mirva::test {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Calls through the spy with the log at a thing that is no file.
void CallsWithTheLogAt(const ScratchDir& dir, const std::string& logName) {
  SetEnv("MIRVA_SPY_LOG", dir.file(logName).c_str());
  SetEnv("MIRVA_SPY_LIBRARY", TargetPath(MIRVA_LIBRARY_FILE).c_str());
  ::testing::internal::CaptureStderr();
  {
    Scenario s(TwoChannelIni(), TargetPath(MIRVA_SPY_FILE));
    const uint16_t a = s.MustOpen("A", "LECT1");
    uint16_t exclusivity = 0;
    EXPECT_EQ(s.lib().FermerSession(a, &exclusivity), MIRVA_OK);
    EXPECT_EQ(s.lib().FermerSession(a, &exclusivity), MIRVA_E_UNKNOWN_NUMBER);
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(said, "mirvaspy: cannot open the log"), 1u) << said;
  EXPECT_NE(said.find(logName), std::string::npos) << said;
}

TEST(SpyLogTest, AFifoNobodyReadsHoldsNoCall) {
#ifdef _WIN32
  std::printf("not on this target: FIFO\n");
#else
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir.unixPath() + "/spy.fifo").c_str(), 0600), 0);
  alarm(30);  // a call that waited on the FIFO ends the test program
  CallsWithTheLogAt(dir, "spy.fifo");
  alarm(0);
  EXPECT_EQ(fs::status(dir.unixPath() + "/spy.fifo").type(), fs::file_type::fifo);
#endif
}

TEST(SpyLogTest, ADirectoryIsNotWrittenInto) {
  ScratchDir dir;
  dir.MakeDir("spy.log");
  CallsWithTheLogAt(dir, "spy.log");
  EXPECT_TRUE(fs::is_empty(fs::path(dir.unixPath()) / "spy.log"));
}

}  // namespace
}  // namespace mirva::test
