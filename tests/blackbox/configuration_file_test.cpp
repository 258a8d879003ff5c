// What the initialisation makes of the configuration file as a whole: one
// larger than the library reads is refused as unreadable at once, without
// reading it; and one initialisation reads one state of the file, even when
// another file is renamed over it while the initialisation runs (natively;
// on Windows the system's profile functions open the file for each key).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "ini_builder.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMostBytes = 64ull << 20;  // the library's limit

Ini WorkingIni(const ScratchDir& dir, const std::string& period) {
  Ini ini = OneChannelIni();
  ini.Set("Protocole5", "NomLib", std::string("proto5") + LibrarySuffix())
      .Set("TRACE", "FreqEnreg", period)
      .Set("DIR", "DirExe", dir.dir());
  return ini;
}

// A working configuration grown (sparse: nothing is written) to a size
// around the limit: read up to it, refused beyond it without being read.
TEST(ConfigurationFileTest, AFileLargerThanTheLimitIsRefusedUnread) {
  struct Case {
    uint64_t size;
    uint16_t code;
  };
  for (const Case c : {Case{4096, MIRVA_OK}, Case{kMostBytes + 1, MIRVA_E_NO_CONFIG},
                       Case{4ull << 30, MIRVA_E_NO_CONFIG}}) {
    SCOPED_TRACE(c.size);
    ScratchDir dir;
    InstallTestProto(dir, "proto5");
    // Blank lines pad the file: the keys above them still read the same.
    dir.Write("mirva.ini", WorkingIni(dir, "0").Text() + "\r\n");
    std::error_code error;
    fs::resize_file(fs::path(dir.unixPath()) / "mirva.ini", c.size, error);
    if (error) {
      std::printf("not on this file system: a file of %llu bytes\n",
                  static_cast<unsigned long long>(c.size));
      continue;
    }
    PointLibraryAt(dir);
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(Initialise(lib), c.code);
    EXPECT_TRUE(lib.Unload());
  }
}

// The file is replaced (one rename) while ProInit runs: the keys read after
// it (the trace period) still come from the file the initialisation began
// with, so no trace is written although the new file asks for one.
TEST(ConfigurationFileTest, OneInitialisationReadsOneStateOfTheFile) {
#ifdef _WIN32
  std::printf("not on this target: the system's profile functions open the file per key\n");
#else
  ScratchDir dir;
  const std::string proto = InstallTestProto(dir, "proto5");
  dir.Write("mirva.ini", WorkingIni(dir, "0").Text());
  dir.Write("next.ini", WorkingIni(dir, "1").Text());
  PointLibraryAt(dir);
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded());
  uint16_t code = 0xFFFF;
  {
    TestProtoControl control(dir.file(proto));
    ASSERT_TRUE(control.loaded());
    ASSERT_TRUE(control.Hold("ProInit"));
    std::thread initialising([&] { code = Initialise(lib); });
    ASSERT_TRUE(control.WaitEntered("ProInit", 1));
    fs::rename(fs::path(dir.unixPath()) / "next.ini", fs::path(dir.unixPath()) / "mirva.ini");
    ASSERT_TRUE(control.Release("ProInit"));
    initialising.join();
  }
  EXPECT_EQ(code, MIRVA_OK);
  EXPECT_FALSE(dir.Exists("mirva.trc")) << "the period came from the file that was replaced";
  EXPECT_TRUE(lib.Unload());
#endif
}

}  // namespace
}  // namespace mirva::test
