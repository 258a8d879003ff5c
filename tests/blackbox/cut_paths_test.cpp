// Paths the library builds that would not fit a path (259 characters) are
// never cut to fit: a cut path names another file, so the file counts as
// absent, with the codes of a missing file, and nothing is read, loaded,
// written or removed under the cut name. Each table runs lengths on both
// sides of the limit, with a decoy file at the name the cut would give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "ini_builder.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

constexpr size_t kLongestPath = 259;

// A folder below dir whose path, in the target's form and without a
// trailing separator, has exactly length characters; its name relative to
// dir.
std::string FolderOfLength(const ScratchDir& dir, size_t length) {
  std::string relative;
  size_t now = dir.file("").size() - 1;  // the scratch folder itself
  while (now < length) {
    const size_t left = length - now;  // each part costs a separator too
    const size_t part = left > 150 ? 100 : left - 1;
    EXPECT_GT(part, 0u) << "no folder of " << length;
    if (part == 0) break;
    relative += (relative.empty() ? "" : "/") + std::string(part, 'd');
    now += part + 1;
  }
  dir.MakeDir(relative);
  EXPECT_EQ(dir.file(relative).size(), length);
  return relative;
}

// The first characters of text that a path of folderLength, a separator
// and text keeps when it is cut to a path's length.
std::string CutName(size_t folderLength, const std::string& text) {
  return text.substr(0, kLongestPath - folderLength - 1);
}

// mirva.ini in a folder of each length: found while the whole path fits;
// beyond, the file counts as absent (0x8001) and the decoy at the cut name,
// a configuration too, is never read.
TEST(CutPathsTest, TheConfigurationFileIsAbsentWhenItsPathWouldBeCut) {
  struct Case {
    size_t folder;
    uint16_t code;
  };
  const std::string ini = "[CONFIG]\r\n";  // read: 0x800D, no NbCanaux
  for (const Case c :
       {Case{248, MIRVA_E_BAD_CONFIG}, Case{249, MIRVA_E_BAD_CONFIG}, Case{250, MIRVA_E_NO_CONFIG},
        Case{251, MIRVA_E_NO_CONFIG}, Case{255, MIRVA_E_NO_CONFIG}}) {
    SCOPED_TRACE(c.folder);
    ScratchDir dir;
    const std::string folder = FolderOfLength(dir, c.folder);
    dir.Write(folder + "/mirva.ini", ini);
    if (c.folder + 1 + 9 > kLongestPath)
      dir.Write(folder + "/" + CutName(c.folder, "mirva.ini"), ini);
    PointLibraryAtPath(dir.unixPath() + "/" + folder);
#ifndef _WIN32
    // The per-user directory is then the same folder.
    SetEnv("HOMEDRIVE", nullptr);
    SetEnv("HOMEPATH", nullptr);
#endif
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(Initialise(lib), c.code);
    EXPECT_TRUE(lib.Unload());
  }
}

// The per-user directory, HOMEDRIVE + HOMEPATH + WINDIR without its drive,
// when the Windows directory holds no mirva.ini: the same limit, counted on
// the whole composed path.
TEST(CutPathsTest, ThePerUserConfigurationIsAbsentWhenItsPathWouldBeCut) {
  const std::string ini = "[CONFIG]\r\n";                        // read: 0x800D, no NbCanaux
  for (const size_t over : {size_t{0}, size_t{1}, size_t{3}}) {  // beyond 259
    SCOPED_TRACE(over);
    ScratchDir windows;  // WINDIR, without mirva.ini
    ScratchDir home;
    std::string withoutDrive = TargetPath(windows.unixPath());
#ifdef _WIN32
    withoutDrive.erase(0, 2);
#endif
    // home's folder + withoutDrive + separator + "mirva.ini" = 259 + over.
    const size_t folderLength = kLongestPath + over - withoutDrive.size() - 10;
    const std::string folder = FolderOfLength(home, folderLength);
    const std::string perUser = folder + windows.unixPath();
    home.MakeDir(perUser);
    home.Write(perUser + "/mirva.ini", ini);
    const size_t perUserLength = folderLength + withoutDrive.size();
    if (over > 0) home.Write(perUser + "/" + CutName(perUserLength, "mirva.ini"), ini);
    PointLibraryAt(windows);
#ifdef _WIN32
    SetEnv("HOMEDRIVE", "Z:");
    SetEnv("HOMEPATH", home.file(folder).substr(2).c_str());
#else
    SetEnv("HOMEDRIVE", nullptr);
    SetEnv("HOMEPATH", home.file(folder).c_str());
#endif
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(Initialise(lib), over == 0 ? MIRVA_E_BAD_CONFIG : MIRVA_E_NO_CONFIG);
    EXPECT_TRUE(lib.Unload());
  }
}

// A protocol library named by NomLib, first as it is and (on a 64-bit
// system) then with W32 made W64: a name that fits loads; one that would be
// cut counts as absent (0x8006 for the channel InitMirva selects), and the
// decoy at the cut name, a working protocol library, is never loaded.
TEST(CutPathsTest, AProtocolLibraryIsAbsentWhenItsPathWouldBeCut) {
  constexpr size_t kFolder = 200;
  const size_t room = kLongestPath - kFolder - 1;  // for NomLib
  struct Case {
    std::string nomLib;
    std::vector<std::string> files;  // copies of the test library
    uint16_t code;
  };
  // Windows adds ".dll" to a name without an extension: every name has one.
  const std::string suffix = LibrarySuffix();
  auto named = [&](size_t length) { return std::string(length - suffix.size(), 'n') + suffix; };
  const std::string prefix(room - 6, 'x');  // "w32.dl" fills the room
  const std::vector<Case> cases = {
      {named(room), {named(room)}, MIRVA_OK},
      {named(room + 1), {named(room + 1).substr(0, room)}, MIRVA_E_NO_LIBRARY},
      {named(room + 40), {named(room + 40).substr(0, room)}, MIRVA_E_NO_LIBRARY},
      // Both tries cut: the cut retry name is there, the cut first one not.
      {prefix + "w32.dll", {prefix + "w64.dl"}, MIRVA_E_NO_LIBRARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nomLib.size());
    ScratchDir dir;
    const std::string folder = FolderOfLength(dir, kFolder);
    for (const std::string& file : c.files) {
      dir.CopyBuilt(std::string("protocols/testproto/") + kTestProto + LibrarySuffix(),
                    folder + "/" + file);
    }
    Ini ini = OneChannelIni();
    ini.Set("Protocole5", "NomLib", c.nomLib);
    dir.Write(folder + "/mirva.ini", ini.Text());
    PointLibraryAtPath(dir.unixPath() + "/" + folder);
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(lib.InitMirva(2, 1, nullptr), c.code);
    EXPECT_TRUE(lib.Unload());
  }
}

// The trace file in a DirExe of each length: written while its path and the
// fresh file's beside it fit; otherwise the dump is skipped, and a decoy at
// the name a cut would give keeps its bytes and stays.
TEST(CutPathsTest, TheTraceIsSkippedWhenItsPathWouldBeCut) {
  struct Case {
    size_t folder;
    bool written;
  };
  // mirva.trc: 9 characters, and the fresh file adds ".<pid>.new".
  for (const Case c :
       {Case{225, true}, Case{245, false}, Case{249, false}, Case{250, false}, Case{252, false}}) {
    SCOPED_TRACE(c.folder);
    ScratchDir dir;
    const std::string folder = FolderOfLength(dir, c.folder);
    const bool cut = c.folder + 1 + 9 > kLongestPath;
    const std::string decoy = folder + "/" + CutName(c.folder, "mirva.trc");
    if (cut) dir.Write(decoy, "precious");
    InstallTestProto(dir, "proto5");
    Ini ini = OneChannelIni();
    ini.Set("Protocole5", "NomLib", std::string("proto5") + LibrarySuffix())
        .Set("TRACE", "FreqEnreg", "1")
        .Set("DIR", "DirExe", dir.file(folder) + dir.file("").back());
    dir.Write("mirva.ini", ini.Text());
    PointLibraryAt(dir);
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(Initialise(lib), MIRVA_OK);
    EXPECT_EQ(dir.Exists(folder + "/mirva.trc"), c.written);
    if (cut) {
      EXPECT_EQ(dir.Read(decoy), "precious");
    }
    EXPECT_TRUE(lib.Unload());
    EXPECT_FALSE(dir.Exists(folder + "/mirva.trc"));
    if (cut) {
      EXPECT_EQ(dir.Read(decoy), "precious") << "not removed at unload";
    }
  }
}

}  // namespace
}  // namespace mirva::test
