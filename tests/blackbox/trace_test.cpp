// The tree dump: the trace file written at initialisation and on the timer,
// and usDump's record-by-record protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "ini_builder.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

// One channel of the scriptable library (installed as proto5) with one PAD
// and one LAD named LECT1 (and CARTE as its second name when asked).
Ini TraceIni(const ScratchDir& dir, const std::string& period, bool alias) {
  Ini ini = OneChannelIni();
  ini.Set("Protocole5", "NomLib", std::string("proto5") + LibrarySuffix())
      .Set("TRACE", "FreqEnreg", period)
      .Set("DIR", "DirExe", dir.dir());
  if (alias) {
    ini.Set("Canal1.PAD1.LAD1", "NbAlias", "1").Set("Canal1.PAD1.LAD1", "NomAlias1", "CARTE");
  }
  return ini;
}

void Install(const ScratchDir& dir, const Ini& ini) {
  dir.Write("mirva.ini", ini.Text());
  InstallTestProto(dir, "proto5");
  PointLibraryAt(dir);
}

// The tags of a trace file, checking that every record has the size its tag
// gives and that nothing is left over.
std::string TagsOf(const std::string& bytes) {
  static const size_t kSizes[] = {60, 64, 90, 44, 50, 11};
  std::string tags;
  size_t at = 0;
  while (at < bytes.size()) {
    const char* found = std::strchr(MIRVA_TRACE_TAGS, bytes[at]);
    if (found == nullptr || bytes[at] == '\0') return tags + "?";
    tags += bytes[at];
    at += 1 + kSizes[found - MIRVA_TRACE_TAGS];
  }
  return at == bytes.size() ? tags : tags + "!";
}

// Lets the timer tick until the trace file holds the wanted tags (bounded:
// the dump is due after one second; gives up after twenty). On Windows the
// timer ticks only while the initialising thread dispatches its messages.
bool WaitForTrace(const ScratchDir& dir, const std::string& name, const std::string& tags) {
  for (int round = 0; round < 400; ++round) {
    if (dir.Exists(name) && TagsOf(dir.Read(name)) == tags) return true;
    SleepDispatching(50);
  }
  return false;
}

uint16_t Open(const LoadedLibrary& lib, const char* client, const char* lad) {
  uint16_t session = 0;
  uint8_t number = 0;
  EXPECT_EQ(lib.OuvrirSession(client, lad, &session, &number), MIRVA_OK) << client << " " << lad;
  return session;
}

uint16_t Close(const LoadedLibrary& lib, uint16_t session) {
  uint16_t exclusivity = 0;
  return lib.FermerSession(session, &exclusivity);
}

class TraceTest : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(TraceTest, FirstDumpHoldsTheResourceTreeThenTheTimerAddsSessions) {
  Install(dir, TraceIni(dir, "1", true));
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded());
  ASSERT_EQ(Initialise(lib), MIRVA_OK);
  // Made during initialisation, before any session.
  ASSERT_TRUE(dir.Exists("mirva.trc"));
  EXPECT_EQ(TagsOf(dir.Read("mirva.trc")), "-%@&&");
  EXPECT_EQ(dir.Read("mirva.trc").size(), 91u + 45 + 51 + 12 + 12);

  // One client, one session: 325 bytes; a second session: 402 bytes.
  const uint16_t first = Open(lib, "CLIENT", "LECT1");
  EXPECT_TRUE(WaitForTrace(dir, "mirva.trc", "$#-%@&&"));
  EXPECT_EQ(dir.Read("mirva.trc").size(), 61u + 65 + 91 + 45 + 51 + 12 + 12);
  const uint16_t second = Open(lib, "OTHER", "CARTE");
  EXPECT_TRUE(WaitForTrace(dir, "mirva.trc", "$#$#-%@&&"));

  // The records are the bytes usDump hands out, in the same order.
  const std::string file = dir.Read("mirva.trc");
  std::string joined;
  for (const uint16_t tree : {uint16_t{1}, uint16_t{2}}) {
    for (const auto& record : DumpTree(lib, tree, first)) {
      joined += record.tag;
      joined.append(record.bytes.begin(), record.bytes.end());
    }
  }
  EXPECT_EQ(joined, file);

  EXPECT_EQ(Close(lib, second), MIRVA_OK);
  EXPECT_EQ(Close(lib, first), MIRVA_OK);
  EXPECT_TRUE(WaitForTrace(dir, "mirva.trc", "-%@&&"));
  // A clean unload removes the file.
  EXPECT_TRUE(lib.Unload());
  EXPECT_FALSE(dir.Exists("mirva.trc"));
}

// InitMirva after the first dump renames the file the timer writes; a clean
// unload then leaves neither the old name nor the new one behind.
TEST_F(TraceTest, CleanUnloadRemovesTheFileUnderEveryNameItHad) {
  Install(dir, TraceIni(dir, "1", false));
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded());
  ASSERT_EQ(Initialise(lib), MIRVA_OK);
  ASSERT_TRUE(dir.Exists("mirva.trc"));
  uint16_t propagErr = 0;
  // Too late to select a channel (the library is initialised), not to rename.
  EXPECT_EQ(lib.InitMirva(1, 2, &propagErr), MIRVA_E_STEP);
  EXPECT_TRUE(WaitForTrace(dir, "mirva102.trc", "-%@&"));
  EXPECT_TRUE(lib.Unload());
  EXPECT_FALSE(dir.Exists("mirva102.trc"));
  EXPECT_FALSE(dir.Exists("mirva.trc"));
}

TEST_F(TraceTest, OneClientWithTwoSessionsComesBeforeTheResourceTree) {
  Ini ini = TraceIni(dir, "1", false);
  ini.Set("Canal1.PAD1", "NbLAD", "2")
      .Set("Canal1.PAD1.LAD2", "LAD", "2")
      .Set("Canal1.PAD1.LAD2", "NomLAD", "LECT2");
  Install(dir, ini);
  LoadedLibrary lib;
  const uint16_t s1 = Open(lib, "CLIENT", "LECT1");
  const uint16_t s2 = Open(lib, "CLIENT", "LECT2");
  EXPECT_TRUE(WaitForTrace(dir, "mirva.trc", "$##-%@&@&"));
  EXPECT_EQ(dir.Read("mirva.trc").size(), 61u + 2 * 65 + 91 + 45 + 2 * (51 + 12));
  EXPECT_EQ(Close(lib, s1), MIRVA_OK);
  EXPECT_EQ(Close(lib, s2), MIRVA_OK);
}

TEST_F(TraceTest, NoPeriodWritesNothingAndInitMirvaNamesTheFile) {
  struct Case {
    const char* period;
    bool callInitMirva;
    const char* present;
  };
  const Case cases[] = {{"0", false, nullptr},
                        {"", false, nullptr},
                        {"5", true, "mirva201.trc"},
                        {"5", false, "mirva.trc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("FreqEnreg=") + c.period);
    Ini ini = TraceIni(dir, c.period, false);
    if (c.period[0] == '\0') ini.Erase("TRACE", "FreqEnreg");
    Install(dir, ini);
    LoadedLibrary lib;
    if (c.callInitMirva) {
      EXPECT_EQ(lib.InitMirva(2, 1, nullptr), MIRVA_OK);
    } else {
      EXPECT_EQ(Initialise(lib), MIRVA_OK);
    }
    for (const char* name : {"mirva.trc", "mirva201.trc"}) {
      EXPECT_EQ(dir.Exists(name), c.present != nullptr && std::strcmp(c.present, name) == 0)
          << name;
    }
    EXPECT_TRUE(lib.Unload());
    EXPECT_FALSE(dir.Exists("mirva.trc"));
    EXPECT_FALSE(dir.Exists("mirva201.trc"));
  }
}

TEST_F(TraceTest, UsDumpIndexAndSizeProtocol) {
  Install(dir, TraceIni(dir, "0", true));
  LoadedLibrary lib;
  const uint16_t session = Open(lib, "CLIENT", "LECT1");
  std::vector<unsigned char> buffer(200, 0xEE);

  struct Case {
    const char* what;
    uint16_t tree;
    uint16_t session;  // 0: the open one
    uint16_t index;
    uint16_t size;
    uint16_t code;
    uint16_t indexAfter;
    uint16_t sizeAfter;
  };
  const uint16_t unknown = static_cast<uint16_t>(session + 1);
  const Case cases[] = {
      {"client record", 1, 0, 1, 200, MIRVA_OK, 2, 60},
      {"session record, last", 1, 0, 2, 200, MIRVA_OK, 0, 64},
      {"59 bytes for 60", 1, 0, 1, 59, MIRVA_E_SIZE, 2, 60},
      {"past the end", 1, 0, 3, 200, MIRVA_E_NOTHING, 3, 0},
      {"index 0", 1, 0, 0, 200, MIRVA_E_INVALID, 0, 200},
      {"tree 3", 3, 0, 1, 200, MIRVA_E_INVALID, 1, 200},
      {"unknown session", 1, unknown, 1, 200, MIRVA_E_UNKNOWN_NUMBER, 1, 200},
      {"unknown session, tree 3", 3, unknown, 1, 200, MIRVA_E_UNKNOWN_NUMBER, 1, 200},
      {"channel", 2, 0, 1, 200, MIRVA_OK, 2, 90},
      {"second name, last", 2, 0, 5, 200, MIRVA_OK, 0, 11},
      {"past the resource tree", 2, 0, 6, 200, MIRVA_E_NOTHING, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t index = c.index;
    uint16_t size = c.size;
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(lib.usDump(c.tree, c.session ? c.session : session, &index, &size, buffer.data()),
              c.code);
    EXPECT_EQ(index, c.indexAfter);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.code != MIRVA_OK) {
      EXPECT_EQ(buffer[0], 0xEE) << "nothing copied";
    }
  }

  // A record's bytes: the session record names the session and its LAD.
  uint16_t index = 2;
  uint16_t size = sizeof(MirvaSessionRecord);
  MirvaSessionRecord record{};
  ASSERT_EQ(lib.usDump(1, session, &index, &size, &record), MIRVA_OK);
  EXPECT_EQ(static_cast<uint16_t>(record.sessionNumber), session);  // packed field: a copy
  EXPECT_STREQ(record.ladName, "LECT1");
}

// A 16-bit index reaches 65,535 records: in a larger resource tree the last
// reachable one comes with status 1 instead of looking like the end. Native
// only: Wine's profile functions read a configuration this size for minutes.
#ifndef _WIN32
TEST_F(TraceTest, UsDumpSaysWhenATreeHoldsMoreRecordsThanItsIndexReaches) {
  // 90 channels of 255 PADs with one LAD each: 90 + 90 * 255 * 3 = 68,940.
  // Written as text: Ini::Set looks every section up by name, slow for
  // these 46,000 sections.
  std::string text =
      "[CONFIG]\nNbCanaux=90\n[Protocole5]\nNomLib=proto5" + std::string(LibrarySuffix()) + "\n";
  for (int c = 1; c <= 90; ++c) {
    const std::string channel = "Canal" + std::to_string(c);
    text +=
        "[" + channel + "]\nTcanal=2\nIndex=" + std::to_string(c) + "\nProtocole=5\nNbPAD=255\n";
    for (int p = 1; p <= 255; ++p) {
      const std::string pad = channel + ".PAD" + std::to_string(p);
      char name[16];
      std::snprintf(name, sizeof name, "L%02d%03d", c, p);
      text += "[" + pad + "]\nPAD=" + std::to_string(p - 1) + "\nNbLAD=1\n[" + pad +
              ".LAD1]\nLAD=1\nNomLAD=" + name + "\n";
    }
  }
  Install(dir, Ini().Append(text));
  LoadedLibrary lib;
  const uint16_t session = Open(lib, "CLIENT", "L01001");
  struct Case {
    uint16_t index;
    uint16_t code;
    uint16_t indexAfter;
  };
  const Case cases[] = {{65534, MIRVA_OK, 65535}, {65535, MIRVA_E_STEP, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    uint16_t index = c.index;
    unsigned char record[128];
    uint16_t size = sizeof record;
    EXPECT_EQ(lib.usDump(MIRVA_TREE_RESOURCE, session, &index, &size, record), c.code);
    EXPECT_EQ(index, c.indexAfter);
    EXPECT_GT(size, 0u) << "the record is handed out";
  }
}
#endif

TEST_F(TraceTest, UsDumpRefusesNullAndUnreadableArguments) {
  Install(dir, TraceIni(dir, "0", false));
  LoadedLibrary lib;
  const uint16_t session = Open(lib, "CLIENT", "LECT1");
  unsigned char buffer[100];
  uint16_t index = 1;
  uint16_t size = sizeof buffer;
  EXPECT_EQ(lib.usDump(1, session, nullptr, &size, buffer), MIRVA_E_INVALID);
  EXPECT_EQ(lib.usDump(1, session, &index, nullptr, buffer), MIRVA_E_INVALID);
  EXPECT_EQ(lib.usDump(1, session, &index, &size, nullptr), MIRVA_E_INVALID);
  EXPECT_EQ(lib.usDump(1, session, &index, &size, const_cast<void*>(UnreadableAddress())),
            MIRVA_E_SIZE);
  EXPECT_EQ(index, 1);
}

TEST_F(TraceTest, UsDumpAfterAFailedInitialisationReturnsItsStatus) {
  Ini ini = TraceIni(dir, "1", false);
  ini.Set("Protocole5", "NomLib", "absent.lib");
  Install(dir, ini);
  LoadedLibrary lib;
  ASSERT_EQ(lib.InitMirva(2, 1, nullptr), MIRVA_E_NO_LIBRARY);
  unsigned char buffer[100];
  uint16_t index = 1;
  uint16_t size = sizeof buffer;
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(lib.usDump(1, 1, &index, &size, buffer), MIRVA_E_NO_LIBRARY);
  }
  EXPECT_EQ(index, 1);
  EXPECT_EQ(size, sizeof buffer);
}

}  // namespace
}  // namespace mirva::test
