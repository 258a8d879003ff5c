// Exclusivities across processes seen through mirvactl: one "mirvactl run"
// holds a LAD through a wait step, another one is refused and takes what
// stays free, and "mirvactl tree" shows the holder; once the holder is
// gone, the refused reader is free.
#include <gtest/gtest.h>

#include <string>

#include "peer_process.h"
#include "platform/heap_buffer.h"
#include "scenario.h"
#include "shared/lock_location.h"
#include "shared/lock_records.h"

namespace mirva::test {
namespace {

#if defined(MIRVACTL_FILE)
constexpr uint32_t kLimitMs = 30000;

// Whether some process has published an exclusivity in the lock file.
bool SomeoneHolds(const ScratchDir& dir) {
  char path[config::kPathSize];
  if (!config::LockFilePath(dir.dir().c_str(), dir.file("mirva.ini").c_str(), path)) return false;
  const platform::FileHandle file = platform::OpenLockFileToRead(path);
  if (file == platform::kNoFile) return false;
  platform::HeapBuffer work(sizeof(xlock::HolderRecord));
  bool found = false;
  xlock::ForEachLiveRecord(file, reinterpret_cast<xlock::HolderRecord*>(work.data()),
                           [&](const xlock::HolderRecord& record) {
                             found = record.header.state == xlock::kStateComplete;
                             return !found;
                           });
  platform::CloseLockFile(file);
  return found;
}

int RunScript(const ScratchDir& dir, const char* name, const std::string& script) {
  dir.Write(name, script);
  const ChildEnd end =
      RunChild(TargetPath(MIRVACTL_FILE),
               {"run", "--dir", TargetPath(dir.unixPath()), dir.file(name)}, kLimitMs);
  return end.ended ? end.status : -1;
}
#endif

TEST(MirvactlScriptsTest, TwoRunsMeetInTheLockFile) {
#if !defined(MIRVACTL_FILE)
  GTEST_SKIP() << "mirvactl is not built";
#else
  Scenario s(TwoChannelIni().Set("CONFIG", "ExclusiviteSysteme", "1"));
  s.dir().Write("holder.txt",
                "open h HOLDER CARTE\n"
                "exclusive x h:2\n"
                "wait 60000\n"
                "release x\n");
  PeerProcess holder;
  ASSERT_TRUE(
      holder.Start(TargetPath(MIRVACTL_FILE),
                   {"run", "--dir", TargetPath(s.dir().unixPath()), s.dir().file("holder.txt")}));
  ASSERT_TRUE(WaitUntil([&] { return SomeoneHolds(s.dir()); }, kLimitMs));

  // LECT2 shares the held PAD: refused as a LAD and as a PAD; LECT3 sits on
  // another PAD of the channel.
  EXPECT_EQ(RunScript(s.dir(), "asker.txt",
                      "open a ASKER LECT2\n"
                      "exclusive y a:3 -> 4\n"
                      "exclusive y a:2 -> MIRVA_E_CONFLICT\n"
                      "open b ASKER LECT3\n"
                      "exclusive z b:3\n"
                      "release z\n"),
            0);

  PeerProcess tree;
  const std::string output = s.dir().unixPath() + "/tree.txt";
  ASSERT_TRUE(tree.Start(TargetPath(MIRVACTL_FILE),
                         {"tree", "--dir", TargetPath(s.dir().unixPath())}, output));
  const ChildEnd shown = tree.Wait(kLimitMs);
  ASSERT_TRUE(shown.ended);
  EXPECT_EQ(shown.status, 0);
  std::string text = s.dir().Read("tree.txt");
  std::erase(text, '\r');  // a Windows console program's text mode
  EXPECT_NE(text.find("held by other processes:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("client HOLDER (LAD CARTE): PAD 0 of channel 2/1\n"), std::string::npos)
      << text;

  holder.Kill();
  EXPECT_EQ(RunScript(s.dir(), "after.txt",
                      "open a ASKER LECT2\n"
                      "exclusive y a:2\n"
                      "release y\n"),
            0);
#endif
}

}  // namespace
}  // namespace mirva::test
