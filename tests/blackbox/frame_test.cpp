// The library frame through the real exports: lazy initialisation, the
// sticky initialisation status, InitMirva, and unloading.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace mirva::test {
namespace {

// Two channels, no protocol library: every channel goes out of service but
// the initialisation succeeds.
const char* const kTwoChannels = R"(
[CONFIG]
PropagErrABMAT=0
NbCanaux=2
[Canal1]
Tcanal=2
Index=1
Protocole=5
NbPAD=1
[Canal1.PAD1]
PAD=0
NbLAD=2
[Canal1.PAD1.LAD1]
LAD=1
NomLAD=LECT1
NbAlias=1
NomAlias1=CARTE
[Canal1.PAD1.LAD2]
LAD=2
NomLAD=LECT2
[Canal2]
Tcanal=1
Index=3
Tconnexion=2
Protocole=7
NbPAD=1
[Canal2.PAD1]
PAD=1
NbLAD=1
[Canal2.PAD1.LAD1]
LAD=0
NomLAD=PINPAD
)";

// googletest builds a new fixture for each test, so no mirva.ini or trace file carries over from
// one test to the next. What separates the tests is whether mirva.ini is written before or after
// the first call into the library.
class FrameTest : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(FrameTest, MissingConfigurationIsStickyAndCheckedBeforeArguments) {
  PointLibraryAt(dir);
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded());
  uint16_t session = 0;
  uint8_t lad = 0;
  EXPECT_EQ(lib.OuvrirSession("C", "LECT1", &session, &lad), MIRVA_E_NO_CONFIG);
  // Null pointers: the initialisation status comes first.
  EXPECT_EQ(lib.FermerSession(1, nullptr), MIRVA_E_NO_CONFIG);
  EXPECT_EQ(lib.DebutExclusivite(nullptr, nullptr, nullptr, nullptr), MIRVA_E_NO_CONFIG);
  EXPECT_EQ(lib.Echange(1, 0, nullptr, nullptr, nullptr, nullptr), MIRVA_E_NO_CONFIG);
  // The file now exists, but the same loaded library keeps its first status: ordinary calls do not
  // look for the configuration again. Only a further InitMirva picks it up, as the next test
  // shows.
  dir.Write("mirva.ini", kTwoChannels);
  EXPECT_EQ(lib.OuvrirSession("C", "LECT1", &session, &lad), MIRVA_E_NO_CONFIG);
  EXPECT_EQ(lib.FinExclusivite(1), MIRVA_E_NO_CONFIG);
}

TEST_F(FrameTest, InitMirvaRetriesAfterMissingFileThenRefusesASecondRun) {
  PointLibraryAt(dir);
  LoadedLibrary lib;
  // 77 is neither of the values expected below, so reading 1 and then 0 proves that InitMirva
  // writes the output both times, on failure as well as on success.
  uint16_t propag = 77;
  EXPECT_EQ(lib.InitMirva(0, 0, &propag), MIRVA_E_NO_CONFIG);
  EXPECT_EQ(propag, 1);  // not read yet
  dir.Write("mirva.ini", kTwoChannels);
  EXPECT_EQ(lib.InitMirva(0, 0, &propag), MIRVA_OK);
  EXPECT_EQ(propag, 0);
  uint16_t session = 0;
  uint8_t lad = 0;
  // No protocol library is installed: the channel is out of service.
  EXPECT_EQ(lib.OuvrirSession("C", "LECT1", &session, &lad), MIRVA_E_OUT_OF_SERVICE);
  // The refused second run also changes the status that later calls get: the same OuvrirSession
  // that reported an out-of-service channel just above now reports MIRVA_E_STEP.
  EXPECT_EQ(lib.InitMirva(0, 0, nullptr), MIRVA_E_STEP);
  EXPECT_EQ(lib.OuvrirSession("C", "LECT1", &session, &lad), MIRVA_E_STEP);
}

TEST_F(FrameTest, LazyInitialisationAndArgumentChecks) {
  dir.Write("mirva.ini", kTwoChannels);
  PointLibraryAt(dir);
  LoadedLibrary lib;
  uint16_t session = 0;
  uint8_t lad = 0;
  struct Case {
    const char* client;
    const char* ladName;
    bool nullOut;
    uint16_t expected;
  };
  // The first case also triggers the initialisation. A to Q is 17 letters and is refused for its
  // size, while A to P is 16 and gets as far as the channel, so 16 is the longest client name
  // accepted. CARTE is the alias of LECT1, so it resolves to the first channel instead of being
  // unknown.
  const Case cases[] = {
      {nullptr, "LECT1", false, MIRVA_E_INVALID},
      {"C", nullptr, false, MIRVA_E_INVALID},
      {"C", "LECT1", true, MIRVA_E_INVALID},
      {"", "LECT1", false, MIRVA_E_INVALID},
      {"C", "", false, MIRVA_E_INVALID},
      {"ABCDEFGHIJKLMNOPQ", "LECT1", false, MIRVA_E_SIZE},
      {"C", "LECTEUR12", false, MIRVA_E_SIZE},
      {"C", "NOSUCH", false, MIRVA_E_UNKNOWN_LAD},
      {"ABCDEFGHIJKLMNOP", "CARTE", false, MIRVA_E_OUT_OF_SERVICE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib.OuvrirSession(c.client, c.ladName, c.nullOut ? nullptr : &session, &lad),
              c.expected)
        << (c.client ? c.client : "(null)") << " / " << (c.ladName ? c.ladName : "(null)");
  }
  // A failed close must leave the caller's value alone, hence the 5. Session 1 is unknown in both
  // calls, so the second result shows that the null pointer is checked before the number.
  uint16_t exclusivity = 5;
  EXPECT_EQ(lib.FermerSession(1, &exclusivity), MIRVA_E_UNKNOWN_NUMBER);
  EXPECT_EQ(exclusivity, 5);
  EXPECT_EQ(lib.FermerSession(1, nullptr), MIRVA_E_INVALID);
  EXPECT_EQ(lib.FinExclusivite(0), MIRVA_E_UNKNOWN_NUMBER);
}

TEST_F(FrameTest, ConfigurationErrorIsInitStatusAndPropagErrHandedBack) {
  // One channel is announced but no Canal1 section follows. The propagation setting still comes
  // back as the 2 read from the file, not the 1 given when there is no file.
  dir.Write("mirva.ini", "[CONFIG]\nPropagErrABMAT=2\nNbCanaux=1\n");
  PointLibraryAt(dir);
  LoadedLibrary lib;
  uint16_t propag = 0;
  EXPECT_EQ(lib.InitMirva(0, 0, &propag), MIRVA_E_BAD_CONFIG);
  EXPECT_EQ(propag, 2);
  uint16_t number = 0;
  EXPECT_EQ(lib.DebutExclusivite("1:3", nullptr, nullptr, &number), MIRVA_E_BAD_CONFIG);
}

TEST_F(FrameTest, LireVersionInitialisesAndReportsEvenAfterFailure) {
  PointLibraryAt(dir);  // no mirva.ini
  LoadedLibrary lib;
  char version[4] = {};
  uint16_t count = 4;
  MirvaIdentEntry entries[4];
  EXPECT_EQ(lib.LireVersion(version, &count, entries), MIRVA_E_NO_CONFIG);
  EXPECT_EQ(std::string(version, 4), "0345");
  EXPECT_EQ(count, 0);
  // Unlike the session calls, LireVersion puts a bad argument ahead of the failed initialisation
  // status.
  EXPECT_EQ(lib.LireVersion(nullptr, &count, entries), MIRVA_E_INVALID);
  // The first call set count to 0, so it has to be raised again for the table to have any entries
  // to check.
  count = 4;  // four entries of an unreadable table
  EXPECT_EQ(lib.LireVersion(version, &count, const_cast<void*>(UnreadableAddress())),
            MIRVA_E_INVALID);
}

TEST_F(FrameTest, TraceFileNamedByInitMirva) {
  std::string ini = kTwoChannels;
  ini += "[TRACE]\nFreqEnreg=10\n[DIR]\nDirExe=" + dir.dir() + "\n";
  dir.Write("mirva.ini", ini);
  PointLibraryAt(dir);
  {
    LoadedLibrary lib;
    // The two numbers appear in the trace name, 1 and 2 giving mirva102. Neither configured
    // channel, 2/1 or 1/3 as type and index, matches this selection.
    EXPECT_EQ(lib.InitMirva(1, 2, nullptr), MIRVA_OK);
    EXPECT_TRUE(dir.Exists("mirva102.trc"));
    EXPECT_FALSE(dir.Exists("mirva.trc"));
    // The channel selection puts every other channel out of service.
    uint16_t session = 0;
    uint8_t lad = 0;
    EXPECT_EQ(lib.OuvrirSession("C", "PINPAD", &session, &lad), MIRVA_E_OUT_OF_SERVICE);
    EXPECT_TRUE(lib.Unload());
  }
  // Channels without a ready protocol make the unload report a failure, so
  // the trace stays.
  EXPECT_TRUE(dir.Exists("mirva102.trc"));
}

TEST_F(FrameTest, UnloadOfAnUncalledLibraryLeavesNothingAndReloadStartsFresh) {
  std::string ini = kTwoChannels;
  ini += "[TRACE]\nFreqEnreg=1\n[DIR]\nDirExe=" + dir.dir() + "\n";
  dir.Write("mirva.ini", ini);
  PointLibraryAt(dir);
  {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    // No export was called, so the lazy initialisation never ran and no trace file was created,
    // even with tracing configured.
    EXPECT_TRUE(lib.Unload());
  }
  EXPECT_FALSE(dir.Exists("mirva.trc"));
  {
    LoadedLibrary lib;
    EXPECT_EQ(lib.InitMirva(0, 0, nullptr), MIRVA_OK);
    // This leaves the library in its refusing state, which is what the next load must not inherit.
    EXPECT_EQ(lib.InitMirva(0, 0, nullptr), MIRVA_E_STEP);
    EXPECT_TRUE(lib.Unload());
  }
  {
    // A fresh load: InitMirva works again, so nothing survived the unload.
    LoadedLibrary lib;
    EXPECT_EQ(lib.InitMirva(0, 0, nullptr), MIRVA_OK);
  }
}

}  // namespace
}  // namespace mirva::test
