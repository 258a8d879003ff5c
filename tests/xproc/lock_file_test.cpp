// The lock file of exclusivities across processes: the key's values, where
// the file is and what the library refuses to take for it (a link, a FIFO,
// a directory, a file with a second name, one that others may write), and
// the rights it is created with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "scenario.h"
#include "shared/lock_location.h"

namespace mirva::test {
namespace {

namespace fs = std::filesystem;

Ini WithKey(const char* value) {
  return TwoChannelIni().Set("CONFIG", "ExclusiviteSysteme", value);
}

// The lock file's name, as a file of the scenario directory.
std::string LockName(const Scenario& s) {
  char path[config::kPathSize];
  EXPECT_TRUE(config::LockFilePath(s.dir().dir().c_str(), s.dir().file("mirva.ini").c_str(), path));
  return fs::path(path).filename().string();
}

std::string LockUnixPath(const Scenario& s) {
  return s.dir().unixPath() + "/" + LockName(s);
}

TEST(LockFileTest, TheKeyTakesZeroOrOne) {
  struct Case {
    const char* value;
    uint16_t status;
    bool lockFile;
  };
  const Case cases[] = {
      {"1", MIRVA_OK, true},
      {"0", MIRVA_OK, false},
      {"2", MIRVA_E_BAD_CONFIG, false},
      {"-1", MIRVA_E_BAD_CONFIG, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Scenario s(WithKey(c.value));
    const std::string name = LockName(s);
    EXPECT_EQ(Initialise(s.lib()), c.status);
    EXPECT_EQ(s.dir().Exists(name), c.lockFile);
  }
}

// A group name is never cut (a cut name could name another group): one
// that fills the library's buffer is refused with the key on; without it
// the group is not looked at.
TEST(LockFileTest, AGroupNameThatWouldBeCutIsRefused) {
  for (const char* value : {"0", "1"}) {
    SCOPED_TRACE(value);
    Scenario s(WithKey(value).Set("CONFIG", "GroupeVerrou", std::string(63, 'g')));
    EXPECT_EQ(Initialise(s.lib()), value[0] == '1' ? MIRVA_E_BAD_CONFIG : MIRVA_OK);
  }
}

// Without the key nothing is created beside the configuration.
TEST(LockFileTest, NoKeyNoLockFile) {
  Scenario s;
  EXPECT_EQ(Initialise(s.lib()), MIRVA_OK);
  EXPECT_FALSE(s.dir().Exists(LockName(s)));
  for (const auto& entry : fs::directory_iterator(s.dir().unixPath())) {
    EXPECT_NE(entry.path().extension(), ".lck") << entry.path();
  }
}

// What stands at the lock file's name and is no lock file of ours is
// refused, and left as it was; the initialisation fails with 0x800D.
TEST(LockFileTest, OnlyAPlainFileIsTaken) {
  struct Case {
    const char* what;
    bool nativeOnly;
    void (*make)(const std::string& lock, const std::string& dir);
  };
  const Case cases[] = {
    {"a directory", false,
     [](const std::string& lock, const std::string&) { fs::create_directory(lock); }},
    {"a symbolic link to another file", true,
     [](const std::string& lock, const std::string& dir) {
       std::ofstream(dir + "/other") << "other";
       fs::create_symlink(dir + "/other", lock);
     }},
    {"a second name of another file", true,
     [](const std::string& lock, const std::string& dir) {
       std::ofstream(dir + "/other") << "other";
       fs::create_hard_link(dir + "/other", lock);
     }},
#if !defined(_WIN32)
    {"a FIFO", true,
     [](const std::string& lock, const std::string&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
#endif
  };
  for (const Case& c : cases) {
#if defined(_WIN32)
    if (c.nativeOnly) continue;
#endif
    SCOPED_TRACE(c.what);
    Scenario s(WithKey("1"));
    c.make(LockUnixPath(s), s.dir().unixPath());
    EXPECT_EQ(Initialise(s.lib()), MIRVA_E_BAD_CONFIG);
    if (s.dir().Exists("other")) {
      EXPECT_EQ(s.dir().Read("other"), "other");
    }
  }
}

// A configuration whose directory leaves room for "mirva.ini" but not for
// the lock file's name: the name is never cut, the initialisation fails.
TEST(LockFileTest, ALockFileNameThatWouldBeCutIsRefused) {
  ScratchDir dir;
  const size_t base = dir.dir().size();
  const size_t wanted = 240;  // + "mirva.ini" fits in 259, + the lock file's 43 does not
  ASSERT_LT(base, wanted - 20);
  std::string folder;
  while (base + folder.size() < wanted - 1) {
    const size_t part = std::min<size_t>(wanted - 1 - base - folder.size(), 60);
    folder += std::string(part, 'd') + "/";
  }
  folder.pop_back();
  folder.back() = 'e';
  dir.MakeDir(folder);
  const std::string unixDir = dir.unixPath() + "/" + folder;
  PointLibraryAtPath(unixDir);
  for (const char* value : {"0", "1"}) {
    SCOPED_TRACE(value);
    std::ofstream(unixDir + "/mirva.ini") << WithKey(value).Text();
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    // Without the key the file is found and read (its protocol libraries
    // are not there: their channels are out of service).
    EXPECT_EQ(Initialise(lib), value[0] == '0' ? MIRVA_OK : MIRVA_E_BAD_CONFIG);
  }
}

#if !defined(_WIN32)
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

gid_t GroupOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_gid;
}

std::string OwnGroupName() {
  const struct group* own = getgrgid(getegid());
  return own != nullptr ? own->gr_name : "";
}
#endif

// The lock file can be written by whoever may write the configuration, and
// by the group GroupeVerrou names; an existing one that gives more is
// refused.
TEST(LockFileTest, RightsFollowTheConfiguration) {
#if defined(_WIN32)
  GTEST_SKIP() << "on Windows the folder's access rules decide";
#else
  struct Case {
    const char* what;
    mode_t configMode;
    const char* group;  // GroupeVerrou, null for none
    int existingMode;   // -1: no lock file beforehand
    uint16_t status;
    mode_t lockMode;  // when created
  };
  const std::string own = OwnGroupName();
  ASSERT_FALSE(own.empty());
  const Case cases[] = {
      {"owner-only configuration", 0644, nullptr, -1, MIRVA_OK, 0600},
      {"group-writable configuration", 0664, nullptr, -1, MIRVA_OK, 0660},
      {"world-writable configuration", 0666, nullptr, -1, MIRVA_OK, 0666},
      {"the group named", 0644, own.c_str(), -1, MIRVA_OK, 0660},
      {"a group that does not exist", 0644, "no-such-group-mirva", -1, MIRVA_E_BAD_CONFIG, 0},
      {"an existing file others may write", 0644, nullptr, 0666, MIRVA_E_BAD_CONFIG, 0},
      {"an existing file its group may write", 0644, nullptr, 0660, MIRVA_E_BAD_CONFIG, 0},
      {"an existing owner-only file", 0644, nullptr, 0600, MIRVA_OK, 0600},
      {"an existing file of the group named", 0644, own.c_str(), 0660, MIRVA_OK, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ini ini = WithKey("1");
    if (c.group != nullptr) ini.Set("CONFIG", "GroupeVerrou", c.group);
    Scenario s(ini);
    const std::string iniPath = s.dir().unixPath() + "/mirva.ini";
    ASSERT_EQ(chmod(iniPath.c_str(), c.configMode), 0);
    const std::string lock = LockUnixPath(s);
    if (c.existingMode >= 0) {
      std::ofstream(lock).put('\0');
      ASSERT_EQ(chmod(lock.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    EXPECT_EQ(Initialise(s.lib()), c.status);
    if (c.status == MIRVA_OK) {
      EXPECT_EQ(ModeOf(lock), c.lockMode);
      if ((c.lockMode & 0060) != 0 && c.existingMode < 0) {
        EXPECT_EQ(GroupOf(lock), c.group != nullptr ? getegid() : GroupOf(iniPath));
      }
    }
  }
#endif
}

}  // namespace
}  // namespace mirva::test
