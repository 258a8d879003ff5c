// Hostile files where the library expects plain ones: a directory, a FIFO or
// a link in place of mirva.ini, of a protocol library or of the trace file
// never blocks the library, is never written through, and is never removed;
// and a Windows directory that cannot be had leaves the library unusable
// rather than reading from the current directory. FIFOs exist natively only.
#include "special_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "ini_builder.h"
#include "testproto_control.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mirva::test {
namespace {

namespace fs = std::filesystem;

// A call that blocks ends the test program (and so fails the test) instead
// of holding it until the harness's time-out.
class HangGuard {
 public:
  HangGuard() {
#ifndef _WIN32
    alarm(30);
#endif
  }
  ~HangGuard() {
#ifndef _WIN32
    alarm(0);
#endif
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

// A plain file with text, or one of the special files.
bool Make(const fs::path& path, std::optional<SpecialFile> kind, const std::string& text = "") {
  if (kind.has_value()) return MakeSpecialFile(path, *kind);
  std::error_code error;
  fs::remove_all(path, error);
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), file);
  return std::fclose(file) == 0;
}

const char* Describe(std::optional<SpecialFile> kind) {
  return kind.has_value() ? Describe(*kind) : "a file";
}

// Opens and closes a session: both must come back, and succeed.
void OpenAndClose(const LoadedLibrary& lib) {
  uint16_t session = 0;
  uint8_t lad = 0;
  uint16_t exclusivity = 0;
  EXPECT_EQ(lib.OuvrirSession("CLIENT", "LECT1", &session, &lad), MIRVA_OK);
  EXPECT_EQ(lib.FermerSession(session, &exclusivity), MIRVA_OK);
}

Ini WorkingIni(const ScratchDir& traceDir, const std::string& period) {
  Ini ini = OneChannelIni();
  ini.Set("Protocole5", "NomLib", std::string("proto5") + LibrarySuffix())
      .Set("TRACE", "FreqEnreg", period)
      .Set("DIR", "DirExe", traceDir.dir());
  return ini;
}

// Where the library looks for mirva.ini: first the Windows directory, then
// the per-user directory. Natively the Windows directory is $WINDIR and the
// per-user one $HOMEPATH + $WINDIR; under Wine the Windows directory is the
// prefix's own (a directory made there is removed again) and the per-user one
// the scratch directory (PointLibraryAt). Protocol libraries come from WINDIR.
class ConfigPlaces {
 public:
  ConfigPlaces() {
    PointLibraryAt(windows_);
#ifdef _WIN32
    char directory[MAX_PATH];
    GetWindowsDirectoryA(directory, sizeof directory);
    windowsIni_ = fs::path(directory) / "mirva.ini";
    perUser_ = fs::path(TargetPath(windows_.unixPath()));
#else
    SetEnv("HOMEDRIVE", nullptr);
    SetEnv("HOMEPATH", home_.unixPath().c_str());
    windowsIni_ = fs::path(windows_.unixPath()) / "mirva.ini";
    perUser_ = fs::path(home_.unixPath() + windows_.unixPath());
    fs::create_directories(perUser_);
#endif
    InstallTestProto(windows_, "proto5");
  }
  ~ConfigPlaces() {
    std::error_code error;
    fs::remove_all(windowsIni_, error);
  }
  ConfigPlaces(const ConfigPlaces&) = delete;
  ConfigPlaces& operator=(const ConfigPlaces&) = delete;

  const ScratchDir& windows() const {
    return windows_;
  }
  const fs::path& windowsIni() const {
    return windowsIni_;
  }
  fs::path perUserIni() const {
    return perUser_ / "mirva.ini";
  }

 private:
  ScratchDir windows_;
  ScratchDir home_;
  fs::path windowsIni_;
  fs::path perUser_;
};

TEST(SpecialFilesTest, AConfigurationThatIsNoFileCountsAsAbsent) {
  struct Case {
    SpecialFile inWindowsDirectory;
    std::optional<SpecialFile> perUser;
    uint16_t expected;
  };
  const Case cases[] = {
      {SpecialFile::kDirectory, std::nullopt, MIRVA_OK},
      {SpecialFile::kFifo, std::nullopt, MIRVA_OK},
      {SpecialFile::kDirectory, SpecialFile::kDirectory, MIRVA_E_NO_CONFIG},
      {SpecialFile::kDirectory, SpecialFile::kFifo, MIRVA_E_NO_CONFIG},
      {SpecialFile::kFifo, SpecialFile::kFifo, MIRVA_E_NO_CONFIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Windows directory: ") + Describe(c.inWindowsDirectory) +
                 ", per-user directory: " + Describe(c.perUser));
    ConfigPlaces places;
    const std::string text = WorkingIni(places.windows(), "0").Text();
    if (!Make(places.windowsIni(), c.inWindowsDirectory) ||
        !Make(places.perUserIni(), c.perUser, text)) {
      std::printf("not on this target: %s\n", Describe(SpecialFile::kFifo));
      continue;
    }
    HangGuard guard;
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(Initialise(lib), c.expected);
    if (c.expected == MIRVA_OK) OpenAndClose(lib);
    EXPECT_TRUE(lib.Unload());
  }
}

TEST(SpecialFilesTest, AProtocolLibraryThatIsNoFileDoesNotLoad) {
  for (const SpecialFile thing : {SpecialFile::kDirectory, SpecialFile::kFifo}) {
    SCOPED_TRACE(Describe(thing));
    ScratchDir dir;
    PointLibraryAt(dir);
    Ini ini = WorkingIni(dir, "0");
    ini.Set("Protocole5", "NomLib", "special.lib");
    dir.Write("mirva.ini", ini.Text());
    if (!MakeSpecialFile(dir.file("special.lib"), thing)) {
      std::printf("not on this target: %s\n", Describe(thing));
      continue;
    }
    HangGuard guard;
    LoadedLibrary lib;
    EXPECT_EQ(lib.InitMirva(2, 1, nullptr), MIRVA_E_NO_LIBRARY);
    EXPECT_TRUE(lib.Unload());
  }
}

// The trace path holds something else from the start, or gets it while the
// library runs: no dump goes through it, the exports go on, and the unload
// leaves it (and what it points to) as it was.
TEST(SpecialFilesTest, ATracePathThatIsNoPlainFileIsNeitherWrittenNorRemoved) {
  for (const bool whileRunning : {false, true}) {
    for (const SpecialFile thing :
         {SpecialFile::kDirectory, SpecialFile::kFifo, SpecialFile::kSymbolicLink}) {
      SCOPED_TRACE(std::string(Describe(thing)) +
                   (whileRunning ? ", put there while running" : ""));
      ScratchDir dir;
      dir.Write("mirva.ini", WorkingIni(dir, "1").Text());
      InstallTestProto(dir, "proto5");
      PointLibraryAt(dir);
      dir.Write("victim", "precious");
      const fs::path trace = dir.file("mirva.trc");
      if (!whileRunning && !MakeSpecialFile(trace, thing, dir.file("victim"))) {
        std::printf("not on this target: %s\n", Describe(thing));
        continue;
      }
      HangGuard guard;
      LoadedLibrary lib;
      ASSERT_EQ(Initialise(lib), MIRVA_OK);
      if (whileRunning) {
        ASSERT_TRUE(dir.Exists("mirva.trc")) << "the first dump";
        if (!MakeSpecialFile(trace, thing, dir.file("victim"))) {
          std::printf("not on this target: %s\n", Describe(thing));
          continue;
        }
      }
      const fs::file_type type = fs::symlink_status(trace).type();
      SleepDispatching(1500);  // a dump falls due
      OpenAndClose(lib);
      EXPECT_TRUE(lib.Unload());
      EXPECT_EQ(fs::symlink_status(trace).type(), type);
      EXPECT_EQ(dir.Read("victim"), "precious");
    }
  }
}

#ifndef _WIN32
// The ten exports, each with arguments it would otherwise accept or answer
// with a code of its own; their answers in export order.
std::vector<uint16_t> EveryExport(const LoadedLibrary& lib) {
  uint16_t session = 1;
  uint8_t lad = 0;
  uint16_t value = 0;
  uint16_t index = 1;
  uint16_t size = 8;
  uint32_t length = 1;
  unsigned char bytes[8] = {};
  char version[4];
  MirvaIdentEntry entries[4];
  uint16_t count = 4;
  char client[32];
  char ladName[32];
  return {
      lib.OuvrirSession("CLIENT", "LECT1", &session, &lad),
      lib.FermerSession(1, &value),
      lib.DebutExclusivite("1:3", client, ladName, &value),
      lib.FinExclusivite(1),
      lib.EcritContexte(1, 1, bytes, &size),
      lib.LitContexte(1, 1, bytes, &size),
      lib.usDump(2, 1, &index, &size, bytes),
      lib.Echange(1, 0, bytes, &length, bytes, &length),
      lib.LireVersion(version, &count, entries),
      lib.InitMirva(0, 0, &value),
  };
}

// Natively the Windows directory is $WINDIR: one longer than a path may be
// cannot be had, as GetWindowsDirectoryA can fail on Windows, where the load
// is then refused. Here the library stays loaded but unusable, and never
// falls back on the current directory, which holds a working configuration.
TEST(SpecialFilesTest, AWindowsDirectoryTooLongForAPathLeavesEveryExportRefused) {
  ScratchDir dir;
  dir.Write("mirva.ini", WorkingIni(dir, "1").Text());
  InstallTestProto(dir, "proto5");
  const std::string tooLong = dir.unixPath() + "/" + std::string(300, 'w');
  SetEnv("WINDIR", tooLong.c_str());
  const fs::path before = fs::current_path();
  fs::current_path(dir.unixPath());
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const std::vector<uint16_t> codes = EveryExport(lib);
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(codes[i], MIRVA_E_NO_CONFIG) << "export " << i + 1;
  }
  EXPECT_TRUE(lib.Unload());
  fs::current_path(before);
  EXPECT_TRUE(ReadCallLog(dir, "proto5").empty()) << "no protocol library was called";
  EXPECT_FALSE(dir.Exists("mirva.trc"));
  EXPECT_FALSE(dir.Exists("mirva000.trc"));
}
#endif

}  // namespace
}  // namespace mirva::test
