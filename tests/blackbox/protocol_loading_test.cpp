// Protocol libraries through the real exports: which files are loaded from
// the Windows directory and which are refused, how load, identification and
// binding failures end or do not end the initialisation, the InitMirva
// channel filter, the characteristics handed to ProConnect, LireVersion's
// copy of the identification table, and what unloading does to the
// libraries. Copies of the scriptable test library stand in for real ones;
// each case asserts on the copy's call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "ini_builder.h"
#include "mirva_protocol.h"
#include "platform/platform.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

// Library files are installed and named in NomLib with the suffix, while ReadCallLog takes the
// bare base name. Lib("proto5") is therefore right for a path or a key, and plain "proto5" for a
// log or a script section.
std::string Lib(const std::string& base) {
  return base + LibrarySuffix();
}

// The tests fill this by position in braces, so the order of the fields matters. The index is text
// rather than a number because some cases need values such as "COM1" or "12abc".
struct ChannelSpec {
  unsigned type;
  std::string index;
  unsigned protocol;
  std::string lad;
  const char* characteristics = nullptr;  // null: no key
};

// One PAD with one LAD per channel, channels in file order.
Ini ChannelsIni(const std::vector<ChannelSpec>& channels) {
  Ini ini;
  ini.Set("CONFIG", "NbCanaux", std::to_string(channels.size()));
  for (size_t i = 0; i < channels.size(); ++i) {
    const ChannelSpec& c = channels[i];
    // Sections count from 1 while the vector counts from 0: channels[0] becomes Canal1, and its
    // LAD is described in Canal1.PAD1.LAD1.
    const std::string canal = "Canal" + std::to_string(i + 1);
    ini.Set(canal, "Tcanal", std::to_string(c.type))
        .Set(canal, "Index", c.index)
        .Set(canal, "Protocole", std::to_string(c.protocol))
        .Set(canal, "NbPAD", "1");
    // A null pointer leaves the key out altogether, which is a different case from a key with
    // empty text.
    if (c.characteristics != nullptr) ini.Set(canal, "Caracteristiques", c.characteristics);
    ini.Set(canal + ".PAD1", "PAD", "0")
        .Set(canal + ".PAD1", "NbLAD", "1")
        .Set(canal + ".PAD1.LAD1", "LAD", "1")
        .Set(canal + ".PAD1.LAD1", "NomLAD", c.lad);
  }
  return ini;
}

// Changes the caller's Ini and returns a reference to that same object, so the result can be
// chained with Set or passed straight to Configure.
Ini& UseLibrary(Ini& ini, unsigned protocol, const std::string& fileName) {
  return ini.Set("Protocole" + std::to_string(protocol), "NomLib", fileName);
}

// The client name is fixed, and a client may hold only one session on a LAD. A test that calls
// this twice for the same LAD without closing gets a refusal the second time.
uint16_t Open(const LoadedLibrary& lib, const char* lad, uint16_t* session = nullptr) {
  uint16_t number = 0;
  uint8_t ladNumber = 0;
  const uint16_t result = lib.OuvrirSession("CLIENT", lad, &number, &ladNumber);
  if (session != nullptr) *session = number;
  return result;
}

// The 30 characteristic bytes as the log shows them: the text, then zeros.
std::string CharacteristicsHex(const std::string& text) {
  // The zero initialisation supplies the padding and the min below cuts long text. "A" becomes 41
  // followed by 58 zero digits, while a text of forty characters keeps its first thirty.
  unsigned char bytes[MIRVA_CHARACTERISTICS_SIZE] = {};
  std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
  std::string hex = Hex(bytes, sizeof bytes);
  // Hex puts spaces between the bytes but the log's chars field has none, so they are removed
  // before the two are compared.
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  return hex;
}

// Holds what one LireVersion call left behind. The count goes in as the capacity and is read back
// as the number of entries reported.
struct Version {
  uint16_t result;
  uint16_t count;
  char version[4];
  std::vector<MirvaIdentEntry> entries;
};

// Fills every output with marker values before the call, so a test can tell a field that
// LireVersion wrote from one it left alone.
Version ReadVersion(const LoadedLibrary& lib, uint16_t capacity) {
  Version v{};
  v.count = capacity;
  std::memset(v.version, 'x', sizeof v.version);
  // The 1u makes the sum unsigned int, so even the largest capacity cannot wrap to 0. With
  // capacity 0 there is still one element, which gives the call a valid pointer and the test a
  // sentinel to look at.
  v.entries.resize(capacity + 1u);  // one sentinel past the capacity
  for (MirvaIdentEntry& e : v.entries) {
    // The tests use small protocol numbers such as 5, 6 and 7, so this value in an entry means
    // that nothing was copied there.
    e.protocol = 0xEEEEEEEE;
    std::memset(e.version, 'z', sizeof e.version);
  }
  v.result = lib.LireVersion(v.version, &v.count, v.entries.data());
  return v;
}

// The version fields are four characters with no terminating zero, hence the explicit length.
// Taking a reference to the array makes the compiler reject a plain pointer or an array of another
// size.
std::string VersionText(const char (&version)[4]) {
  return std::string(version, 4);
}

// Each test gets its own directory. It is a member of the fixture, so it outlives the
// LoadedLibrary that the test body creates and is still there when the protocol copies are
// released.
class ProtocolLoadingTest : public ::testing::Test {
 protected:
  // Writes the Ini as it stands now, so later changes to the object do not reach the file. It has
  // to run before the first export that initialises the library.
  void Configure(const Ini& ini) {
    dir.Write("mirva.ini", ini.Text());
    PointLibraryAt(dir);
  }
  ScratchDir dir;
};

// --- Which file is loaded -----------------------------------------------------

enum class Expect { kLoads, kRefused, kLoadsOn64Bit };

TEST(ProtocolLoadingNames, LibrariesLoadedFromWinDirByName) {
  // The second try under the w64 name is expected only on this architecture. Elsewhere the
  // kLoadsOn64Bit cases must end like kRefused, with an empty log.
  const bool amd64 = platform::NativeArchitecture() == platform::kArchitectureAmd64;
  struct Case {
    const char* what;
    std::string installedAs;  // empty: nothing installed
    std::string nomLib;       // empty: no NomLib key
    Expect expect;
  };
  // In the retry cases only the digits change and the case of the letters is kept. For
  // "aw32.dllw32.dll" the last match is replaced, giving the installed "aw32.dllw64.dll";
  // replacing the first would look for "aw64.dllw32.dll". In "abcw32xdll" an x stands where the
  // dot should be, so the installed "abcw64xdll" is never tried.
  const Case cases[] = {
      {"plain name", Lib("proto5"), Lib("proto5"), Expect::kLoads},
      {"no NomLib key", Lib("proto5"), "", Expect::kRefused},
      {"missing file", "", Lib("proto9"), Expect::kRefused},
      {"w16 in the name", Lib("protow16"), Lib("protow16"), Expect::kRefused},
      {"W16 in the name", Lib("protoW16"), Lib("protoW16"), Expect::kRefused},
      {"w32 file present", "abcw32.dll", "abcw32.dll", Expect::kLoads},
      {"w32 retried as w64", "abcw64.dll", "abcw32.dll", Expect::kLoadsOn64Bit},
      {"retry keeps upper case", "ABCW64.DLL", "ABCW32.DLL", Expect::kLoadsOn64Bit},
      {"retry keeps mixed case", "abcW64.dLl", "abcW32.dLl", Expect::kLoadsOn64Bit},
      {"rightmost match rewritten", "aw32.dllw64.dll", "aw32.dllw32.dll", Expect::kLoadsOn64Bit},
      {"dot must be exact", "abcw64xdll", "abcw32xdll", Expect::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case keeps the copy and the log of one case from being seen by
    // the next.
    ScratchDir dir;
    std::string logBase;
    if (!c.installedAs.empty()) {
      dir.CopyBuilt(std::string("protocols/testproto/") + kTestProto + LibrarySuffix(),
                    c.installedAs);
      // The log is named after the copy without its last extension: "aw32.dllw64.dll" logs under
      // "aw32.dllw64". In "abcw64xdll" no dot is found, and substr with npos keeps the whole name.
      logBase = c.installedAs.substr(0, c.installedAs.find_last_of('.'));
    }
    Ini ini = OneChannelIni();
    if (!c.nomLib.empty()) UseLibrary(ini, 5, c.nomLib);
    dir.Write("mirva.ini", ini.Text());
    PointLibraryAt(dir);
    const bool loads = c.expect == Expect::kLoads || (c.expect == Expect::kLoadsOn64Bit && amd64);
    {
      LoadedLibrary lib;
      ASSERT_TRUE(lib.loaded());
      // A library that is refused does not fail the initialisation here. It only leaves its
      // channel out of service, and that is the code the open returns.
      EXPECT_EQ(Open(lib, "LECT1"), loads ? MIRVA_OK : MIRVA_E_OUT_OF_SERVICE);
      ASSERT_TRUE(lib.Unload());
    }
    // With nothing installed there is no copy whose log could be checked; the result of the open
    // is the whole test.
    if (logBase.empty()) continue;
    // The session is never closed, so ProDisconnect and ProTermin come from the unload and the log
    // must be read after it. For a refused file the log must be empty: not even ProIdentify may
    // have been called.
    const std::vector<std::string> expected =
        loads ? std::vector<std::string>{"ProIdentify", "ProInit", "ProConnect", "ProDisconnect",
                                         "ProTermin"}
              : std::vector<std::string>{};
    EXPECT_EQ(EntrySequence(ReadCallLog(dir, logBase)), expected);
  }
}

// A bare NomLib not found in the Windows directory comes from the folder
// "mirva" beside the library (where packages install protocol libraries);
// a name with a folder part never does, so no name reaches beyond it.
TEST(ProtocolLoadingNames, InstalledFolderBesideTheLibrary) {
  const char sep = platform::kPathSeparator;
  struct Case {
    const char* what;
    std::vector<std::string> installed;  // copies of the test library, under the library's folder
    bool inWinDir;                       // a copy named proto5 in the Windows directory too
    std::string nomLib;
    // This also decides the expected result of the open, since empty means out of service.
    // "proto5" stands for the copy in the Windows directory and "mirva/proto5" for the one in the
    // folder.
    std::string loadedLog;  // the copy expected to run, relative to its directory; empty: none
  };
  const std::string folderCopy = std::string("mirva/") + "proto5";
  // In "no way out of the folder" the copy lies directly beside the library, exactly where "..",
  // taken from the folder "mirva", would lead. The case therefore fails if such a name is ever
  // joined to that folder.
  const Case cases[] = {
      {"bare name from the folder", {folderCopy}, false, Lib("proto5"), folderCopy},
      {"the Windows directory first", {folderCopy}, true, Lib("proto5"), "proto5"},
      {"missing in both", {}, false, Lib("proto5"), ""},
      {"folder part not looked up",
       {"mirva/sub/proto5"},
       false,
       std::string("sub") + sep + Lib("proto5"),
       ""},
      {"other separator not looked up",
       {"mirva/sub/proto5"},
       false,
       std::string("sub") + (sep == '/' ? '\\' : '/') + Lib("proto5"),
       ""},
      {"no way out of the folder", {"proto5"}, false, std::string("..") + sep + Lib("proto5"), ""},
      {"w16 refused in the folder too", {"mirva/protow16"}, false, Lib("protow16"), ""},
  };
  const std::string built = std::string("protocols/testproto/") + kTestProto + LibrarySuffix();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir home;  // the library's own folder
    ScratchDir windows;
    // The library itself is copied, so that the folder "mirva" beside it belongs to this case
    // alone and is separate from the Windows directory.
    home.CopyFrom(MIRVA_LIBRARY_FILE, LibraryFileName());
    // Made for every case, so that "missing in both" searches a folder that exists but holds no
    // library.
    home.MakeDir("mirva/sub");
    for (const std::string& copy : c.installed) home.CopyBuilt(built, copy + LibrarySuffix());
    if (c.inWinDir) windows.CopyBuilt(built, Lib("proto5"));
    Ini ini = OneChannelIni();
    UseLibrary(ini, 5, c.nomLib);
    windows.Write("mirva.ini", ini.Text());
    PointLibraryAt(windows);
    {
      // The explicit path loads the copy in home. The default constructor would not use it, and
      // the installed folder would then be looked for in another place.
      LoadedLibrary lib(home.file(LibraryFileName()));
      ASSERT_TRUE(lib.loaded());
      EXPECT_EQ(Open(lib, "LECT1"), c.loadedLog.empty() ? MIRVA_E_OUT_OF_SERVICE : MIRVA_OK);
      ASSERT_TRUE(lib.Unload());
    }
    const std::vector<std::string> fullRun = {"ProIdentify", "ProInit", "ProConnect",
                                              "ProDisconnect", "ProTermin"};
    // Copies that must stay unused are checked as well as the one that runs. When the Windows
    // directory wins, the log of the folder's copy has to be empty.
    for (const std::string& copy : c.installed) {
      EXPECT_EQ(EntrySequence(ReadCallLog(home, copy)),
                copy == c.loadedLog ? fullRun : std::vector<std::string>{})
          << copy;
    }
    if (c.inWinDir) {
      EXPECT_EQ(EntrySequence(ReadCallLog(windows, "proto5")),
                c.loadedLog == "proto5" ? fullRun : std::vector<std::string>{});
    }
  }
}

// --- Failures while loading, identifying and binding --------------------------

TEST(ProtocolLoadingFailures, StatusesAndCalls) {
  // A failed initialisation is remembered. Where initStatus is not MIRVA_OK, the later
  // OuvrirSession and LireVersion calls are expected to return that same code.
  struct Case {
    const char* what;
    const char* variant;  // null: no library installed
    const char* scriptKey;
    const char* scriptValue;
    std::string index;
    uint16_t filterType, filterIndex;
    uint16_t initStatus;
    uint16_t openResult;  // of OuvrirSession once initialised
    uint16_t identEntries;
    std::vector<std::string> calls;  // the whole log after unload
  };
  const std::vector<std::string> fullRun = {"ProIdentify", "ProInit", "ProConnect", "ProDisconnect",
                                            "ProTermin"};
  // An entry enters the identification table once ProIdentify succeeds, even if binding fails
  // afterwards: without ProExchange, or with a failing ProInit, the count is still 1. A failing
  // ProIdentify costs only the entry; the channel is bound and opens normally. A missing library
  // is fatal when the filter names the channel's index or the index has no digits, and otherwise
  // puts just that channel out of service.
  const Case cases[] = {
      {"missing library, other index",
       nullptr,
       nullptr,
       nullptr,
       "1",
       0,
       0,
       MIRVA_OK,
       MIRVA_E_OUT_OF_SERVICE,
       0,
       {}},
      {"missing library, selected index",
       nullptr,
       nullptr,
       nullptr,
       "1",
       2,
       1,
       MIRVA_E_NO_LIBRARY,
       MIRVA_E_NO_LIBRARY,
       0,
       {}},
      {"missing library, index without digits",
       nullptr,
       nullptr,
       nullptr,
       "COM1",
       0,
       0,
       MIRVA_E_NO_LIBRARY,
       MIRVA_E_NO_LIBRARY,
       0,
       {}},
      {"no ProExchange",
       kTestProtoNoExchange,
       nullptr,
       nullptr,
       "1",
       0,
       0,
       MIRVA_E_MISSING_ENTRY,
       MIRVA_E_MISSING_ENTRY,
       1,
       {"ProIdentify"}},
      {"no ProIdentify",
       kTestProtoNoIdent,
       nullptr,
       nullptr,
       "1",
       0,
       0,
       MIRVA_E_MISSING_ENTRY,
       MIRVA_E_MISSING_ENTRY,
       0,
       {}},
      {"ProInit fails",
       kTestProto,
       "Init",
       "0x1234",
       "1",
       0,
       0,
       0x1234,
       0x1234,
       1,
       {"ProIdentify", "ProInit"}},
      {"ProIdentify fails", kTestProto, "Identify", "3", "1", 0, 0, MIRVA_OK, MIRVA_OK, 0, fullRun},
      {"filtered-out channel is never bound",
       kTestProto,
       nullptr,
       nullptr,
       "1",
       2,
       4,
       MIRVA_OK,
       MIRVA_E_OUT_OF_SERVICE,
       1,
       {"ProIdentify"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.variant != nullptr) InstallTestProto(dir, "proto5", c.variant);
    Ini ini = ChannelsIni({{2, c.index, 5, "LECT1"}});
    UseLibrary(ini, 5, Lib("proto5"));
    // The script of a copy sits in mirva.ini itself, in a section named after the copy, so several
    // copies in one test can behave differently.
    if (c.scriptKey != nullptr) ini.Set("proto5", c.scriptKey, c.scriptValue);
    dir.Write("mirva.ini", ini.Text());
    PointLibraryAt(dir);
    {
      LoadedLibrary lib;
      ASSERT_TRUE(lib.loaded());
      // Initialising explicitly makes the status visible on its own, before the open below shows
      // how a later call reports it.
      EXPECT_EQ(lib.InitMirva(c.filterType, c.filterIndex, nullptr), c.initStatus);
      EXPECT_EQ(Open(lib, "LECT1"), c.openResult);
      // The capacity of 4 is more than the single entry possible here, so MIRVA_E_SIZE cannot hide
      // the stored initialisation status.
      const Version v = ReadVersion(lib, 4);
      EXPECT_EQ(v.result, c.initStatus);
      EXPECT_EQ(v.count, c.identEntries);
      ASSERT_TRUE(lib.Unload());
    }
    const CallLog log = ReadCallLog(dir, "proto5");
    EXPECT_EQ(EntrySequence(log), c.calls);
    for (const LogLine& line : CallsTo(log, "ProInit")) {
      EXPECT_EQ(line.Number("protocol"), 5u);
      EXPECT_EQ(line.Field("ini"), dir.file("mirva.ini"));
    }
  }
}

// Three channels share protocol 5, so one copy is loaded, identified and initialised once, and the
// table has one entry. Two sessions are left open on purpose to see what the unload does with
// their channels.
TEST_F(ProtocolLoadingTest, OneLibraryPerProtocolNumberAndUnloadDisconnectsBusyChannels) {
  InstallTestProto(dir, "proto5");
  Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}, {2, "2", 5, "LECT2"}, {2, "3", 5, "LECT3"}});
  Configure(UseLibrary(ini, 5, Lib("proto5")));
  {
    LoadedLibrary lib;
    EXPECT_EQ(Open(lib, "LECT1"), MIRVA_OK);
    EXPECT_EQ(Open(lib, "LECT3"), MIRVA_OK);
    const Version v = ReadVersion(lib, 4);
    ASSERT_EQ(v.count, 1);
    EXPECT_EQ(v.entries[0].protocol, 5u);
    ASSERT_TRUE(lib.Unload());
  }
  const CallLog log = ReadCallLog(dir, "proto5");
  EXPECT_EQ(CountCalls(log, "ProIdentify"), 1u);
  EXPECT_EQ(CountCalls(log, "ProInit"), 1u);
  // Channels 1 and 3 have a session, channel 2 none: tree order is the
  // reverse of the file.
  std::vector<uint32_t> disconnected;
  for (const LogLine& line : CallsTo(log, "ProDisconnect")) {
    disconnected.push_back(line.Number("index"));
  }
  EXPECT_EQ(disconnected, (std::vector<uint32_t>{3, 1}));
  // Calling back() on an empty log would be undefined, so the test has to stop here if nothing was
  // logged.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().entry(), "ProTermin");
  EXPECT_EQ(CountCalls(log, "ProTermin"), 1u);
}

// --- The InitMirva channel filter ----------------------------------------------

TEST(ProtocolLoadingFilter, InitMirvaSelectsChannels) {
  struct Case {
    uint16_t type, index;
    uint16_t lect1, lect2, lect3;  // OuvrirSession on each channel's LAD
  };
  constexpr uint16_t kOut = MIRVA_E_OUT_OF_SERVICE;
  // A 0 in either place matches any value. (0, 5) keeps both channels with index 5 although their
  // types are 2 and 1, so LECT2 and LECT3 open. (3, 0) matches no channel, and InitMirva still
  // returns MIRVA_OK.
  const Case cases[] = {
      {0, 0, MIRVA_OK, MIRVA_OK, MIRVA_OK},
      {2, 5, kOut, MIRVA_OK, kOut},
      {2, 0, MIRVA_OK, MIRVA_OK, kOut},
      {0, 5, kOut, MIRVA_OK, MIRVA_OK},
      {3, 0, kOut, kOut, kOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("InitMirva(" + std::to_string(c.type) + ", " + std::to_string(c.index) + ")");
    ScratchDir dir;
    InstallTestProto(dir, "proto5");
    Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}, {2, "5", 5, "LECT2"}, {1, "5", 5, "LECT3"}});
    dir.Write("mirva.ini", UseLibrary(ini, 5, Lib("proto5")).Text());
    PointLibraryAt(dir);
    size_t opened = 0;
    {
      LoadedLibrary lib;
      EXPECT_EQ(lib.InitMirva(c.type, c.index, nullptr), MIRVA_OK);
      const uint16_t expected[] = {c.lect1, c.lect2, c.lect3};
      const char* const lads[] = {"LECT1", "LECT2", "LECT3"};
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Open(lib, lads[i]), expected[i]) << lads[i];
        // Counts the opens the table expects, not those that succeeded. Each LAD is on its own
        // channel, so each such open must add exactly one ProConnect.
        if (expected[i] == MIRVA_OK) ++opened;
      }
      ASSERT_TRUE(lib.Unload());
    }
    const CallLog log = ReadCallLog(dir, "proto5");
    EXPECT_EQ(CountCalls(log, "ProConnect"), opened);
    // A protocol none of whose channels passes the filter is never bound.
    EXPECT_EQ(CountCalls(log, "ProInit"), opened > 0 ? 1u : 0u);
    EXPECT_EQ(CountCalls(log, "ProTermin"), opened > 0 ? 1u : 0u);
  }
}

// The pass over the channels at unload, over more channels than an index
// number can tell apart (two channel types): every busy channel is
// disconnected once, in tree order, the reverse of the file.
TEST_F(ProtocolLoadingTest, UnloadDisconnectsEveryBusyChannelInTreeOrder) {
  InstallTestProto(dir, "proto5");
  std::vector<ChannelSpec> channels;
  for (unsigned c = 0; c < 70; ++c) {
    // Channels 0 to 62 get type 2 and indexes 1 to 63; channels 63 to 69 get type 4 and indexes 1
    // to 7. Channel 63 thus shares index 1 with channel 0 and differs only in type.
    channels.push_back({c < 63 ? 2u : 4u, std::to_string(c % 63 + 1), 5, "L" + std::to_string(c)});
  }
  Ini ini = ChannelsIni(channels);
  Configure(UseLibrary(ini, 5, Lib("proto5")));
  std::vector<std::string> expected;
  {
    LoadedLibrary lib;
    for (unsigned c = 0; c < channels.size(); ++c) {
      if (c % 3 == 1) continue;  // every third channel stays idle
      SCOPED_TRACE(c);
      EXPECT_EQ(Open(lib, channels[c].lad.c_str()), MIRVA_OK);
      // Inserting at the front builds the reverse order directly: the list starts with "4:7" for
      // channel 69 and ends with "2:1" for channel 0. With 23 of the 70 channels idle it has 47
      // entries.
      expected.insert(expected.begin(), std::to_string(channels[c].type) + ":" + channels[c].index);
    }
    ASSERT_TRUE(lib.Unload());
  }
  const CallLog log = ReadCallLog(dir, "proto5");
  EXPECT_EQ(CountCalls(log, "ProInit"), 1u);
  std::vector<std::string> disconnected;
  for (const LogLine& line : CallsTo(log, "ProDisconnect")) {
    // The index alone would not identify a channel here, so type and index are compared together.
    disconnected.push_back(std::to_string(line.Number("type")) + ":" +
                           std::to_string(line.Number("index")));
  }
  EXPECT_EQ(disconnected, expected);
}

// --- Characteristics passed to ProConnect --------------------------------------

TEST(ProtocolLoadingCharacteristics, ThirtyBytesToProConnect) {
  struct Case {
    const char* what;
    const char* value;  // null: no key
    unsigned type;
    const char* index;
    std::string passed;  // the text part of the 30 bytes
    uint32_t indexNumber;
  };
  // The text of forty characters is cut after the T: ten digits and twenty letters make thirty. A
  // leading question mark gives the same thirty zero bytes as a missing key. For "12abc" the
  // leading digits alone form the number 12.
  const Case cases[] = {
      {"short text", "COM1:9600,N,8,1", 2, "1", "COM1:9600,N,8,1", 1},
      {"forty characters", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 2, "1",
       "0123456789ABCDEFGHIJKLMNOPQRST", 1},
      {"exactly thirty", "abcdefghijklmnopqrstuvwxyz0123", 2, "1", "abcdefghijklmnopqrstuvwxyz0123",
       1},
      {"question mark first", "?COM2", 2, "1", "", 1},
      {"no key", nullptr, 2, "1", "", 1},
      {"index with letters after digits", "X", 3, "12abc", "X", 12},
      {"highest index number", "Y", 1, "63", "Y", 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    InstallTestProto(dir, "proto5");
    Ini ini = ChannelsIni({{c.type, c.index, 5, "LECT1", c.value}});
    dir.Write("mirva.ini", UseLibrary(ini, 5, Lib("proto5")).Text());
    PointLibraryAt(dir);
    {
      LoadedLibrary lib;
      EXPECT_EQ(Open(lib, "LECT1"), MIRVA_OK);
      ASSERT_TRUE(lib.Unload());
    }
    const CallLog connects = CallsTo(ReadCallLog(dir, "proto5"), "ProConnect");
    // Exactly one open was made, so exactly one connect is expected; the check also protects the
    // indexing below.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].Number("type"), c.type);
    EXPECT_EQ(connects[0].Number("index"), c.indexNumber);
    EXPECT_EQ(connects[0].Field("chars"), CharacteristicsHex(c.passed));
  }
}

// Each channel takes the characteristics of the first section whose Index
// and Tcanal are both its own, whatever the channels activated before it
// looked at: Canal4 repeats Canal2's identity and gets Canal2's.
TEST(ProtocolLoadingCharacteristics, FromTheFirstSectionOfTheChannel) {
  ScratchDir dir;
  InstallTestProto(dir, "proto5");
  Ini ini = ChannelsIni({{2, "1", 5, "L1", "A"},
                         {4, "1", 5, "L2", "B"},
                         {2, "2", 5, "L3", "C"},
                         {4, "1", 5, "L4", "D"}});
  dir.Write("mirva.ini", UseLibrary(ini, 5, Lib("proto5")).Text());
  PointLibraryAt(dir);
  {
    LoadedLibrary lib;
    for (const char* lad : {"L1", "L2", "L3", "L4"}) {
      SCOPED_TRACE(lad);
      EXPECT_EQ(Open(lib, lad), MIRVA_OK);
    }
    ASSERT_TRUE(lib.Unload());
  }
  struct Connect {
    unsigned type;
    uint32_t index;
    const char* chars;
  };
  const Connect expected[] = {{2, 1, "A"}, {4, 1, "B"}, {2, 2, "C"}, {4, 1, "B"}};
  const CallLog connects = CallsTo(ReadCallLog(dir, "proto5"), "ProConnect");
  // The LADs are opened one after the other and unloading adds no connect, so the log follows the
  // order of the opens and can be compared position by position.
  ASSERT_EQ(connects.size(), std::size(expected));
  for (size_t i = 0; i < connects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(connects[i].Number("type"), expected[i].type);
    EXPECT_EQ(connects[i].Number("index"), expected[i].index);
    EXPECT_EQ(connects[i].Field("chars"), CharacteristicsHex(expected[i].chars));
  }
}

// --- LireVersion and the identification table ----------------------------------

class VersionReportTest : public ProtocolLoadingTest {
 protected:
  // Protocols 5, 6 and 7 in file order, each with its own copy and version.
  void InstallThree() {
    Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}, {2, "2", 6, "LECT2"}, {2, "3", 7, "LECT3"}});
    const char* const versions[] = {"0210", "0345", "1299"};
    for (unsigned p = 5; p <= 7; ++p) {
      const std::string base = "proto" + std::to_string(p);
      InstallTestProto(dir, base);
      UseLibrary(ini, p, Lib(base));
      // The versions are listed from protocol 5 upward, so p - 5 picks the right one: protocol 6
      // gets "0345".
      ini.Set(base, "Version", versions[p - 5]);
    }
    // Comes after the loop because Configure writes the text at once; keys set later would not be
    // in the file.
    Configure(ini);
  }
};

TEST_F(VersionReportTest, FirstCallInitialisesAndCopiesTheTableInHandlingOrder) {
  InstallThree();
  LoadedLibrary lib;
  struct Case {
    uint16_t capacity;
    uint16_t result;
    uint16_t count;  // as read back
    size_t copied;
  };
  // A table that does not fit is still copied as far as it goes. With capacity 2 the first two of
  // the three entries arrive, and the count read back is 2, not the 3 that would be needed.
  const Case cases[] = {
      {0, MIRVA_E_SIZE, 0, 0}, {2, MIRVA_E_SIZE, 2, 2}, {3, MIRVA_OK, 3, 3}, {10, MIRVA_OK, 3, 3}};
  // Tree order is the reverse of the file: protocol 7 is handled first.
  const uint32_t protocols[] = {7, 6, 5};
  const char* const versions[] = {"1299", "0345", "0210"};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    const Version v = ReadVersion(lib, c.capacity);
    // The first case has capacity 0 and ends in MIRVA_E_SIZE, yet the initialisation must have run
    // in full. Later cases cannot show this, because the library is already initialised by then.
    if (first) {
      // LireVersion was the first call: it initialised the library.
      EXPECT_EQ(EntrySequence(ReadCallLog(dir, "proto5")),
                (std::vector<std::string>{"ProIdentify", "ProInit"}));
      first = false;
    }
    EXPECT_EQ(v.result, c.result);
    EXPECT_EQ(v.count, c.count);
    // The version is filled in even when the table does not fit. It is not taken from protocol 6,
    // which happens to be scripted with the same text: the test with no protocol library expects
    // "0345" too.
    EXPECT_EQ(VersionText(v.version), "0345");
    for (size_t i = 0; i < c.copied; ++i) {
      EXPECT_EQ(v.entries[i].protocol, protocols[i]);
      EXPECT_EQ(VersionText(v.entries[i].version), versions[i]);
    }
    // For capacities up to 3 this is the sentinel just past the buffer. For capacity 10 it is
    // entry 3, inside the buffer, so unused room must be left untouched as well.
    EXPECT_EQ(v.entries[c.copied].protocol, 0xEEEEEEEEu) << "written past the copied entries";
  }
  // Major versions other than 3 pass for protocols below 100.
  EXPECT_EQ(Open(lib, "LECT1"), MIRVA_OK);
}

TEST_F(VersionReportTest, EmptyTableAndCapacityZero) {
  Configure(OneChannelIni());  // no library: the channel is out of service
  LoadedLibrary lib;
  // Capacity 0 is an error only when there is something to copy. With an empty table nothing is
  // cut off, so the result is MIRVA_OK rather than MIRVA_E_SIZE.
  const Version v = ReadVersion(lib, 0);
  EXPECT_EQ(v.result, MIRVA_OK);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(VersionText(v.version), "0345");
}

TEST_F(VersionReportTest, AfterFailedInitialisationTheTableIsStillCopied) {
  InstallTestProto(dir, "proto5");
  Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}});
  UseLibrary(ini, 5, Lib("proto5")).Set("proto5", "Init", "7").Set("proto5", "Version", "0399");
  Configure(ini);
  LoadedLibrary lib;
  // This open is the first call, so it runs the initialisation and returns the code that ProInit
  // was scripted to give.
  EXPECT_EQ(Open(lib, "LECT1"), 7);
  // There is room for two entries and only one exists, so the 7 expected below is the remembered
  // status and not a complaint about size.
  const Version v = ReadVersion(lib, 2);
  EXPECT_EQ(v.result, 7);
  EXPECT_EQ(VersionText(v.version), "0345");
  ASSERT_EQ(v.count, 1);
  EXPECT_EQ(v.entries[0].protocol, 5u);
  EXPECT_EQ(VersionText(v.entries[0].version), "0399");
}

TEST_F(VersionReportTest, BadArgumentsWriteNothing) {
  InstallThree();
  LoadedLibrary lib;
  auto* unreadable = const_cast<void*>(UnreadableAddress());
  struct Case {
    const char* what;
    bool nullVersion, nullCount, nullEntries, unreadableVersion, unreadableEntries;
  };
  // Each case spoils exactly one argument and leaves the others valid, so a refusal can be put
  // down to that argument.
  const Case cases[] = {
      {"null version", true, false, false, false, false},
      {"null count", false, true, false, false, false},
      {"null entries", false, false, true, false, false},
      {"unreadable version", false, false, false, true, false},
      {"unreadable entries", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char version[4] = {'x', 'x', 'x', 'x'};
    // Three is enough for the three installed protocols. The capacity is therefore no reason to
    // refuse, and an unchanged 3 afterwards shows that the count was not written.
    uint16_t count = 3;
    MirvaIdentEntry entries[3] = {};
    char* versionArg = c.nullVersion ? nullptr : version;
    if (c.unreadableVersion) versionArg = static_cast<char*>(unreadable);
    void* entriesArg = c.nullEntries ? nullptr : entries;
    if (c.unreadableEntries) entriesArg = unreadable;
    EXPECT_EQ(lib.LireVersion(versionArg, c.nullCount ? nullptr : &count, entriesArg),
              MIRVA_E_INVALID);
    EXPECT_EQ(VersionText(version), "xxxx");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(entries[0].protocol, 0u);
  }
}

TEST_F(VersionReportTest, DoesNotWaitForTheCallGate) {
  InstallTestProto(dir, "proto5");
  Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}});
  Configure(UseLibrary(ini, 5, Lib("proto5")));
  LoadedLibrary lib;
  // This call has to come first: it loads the copy that the control object needs, and it keeps the
  // initialisation out of the read made later while ProConnect is held.
  ASSERT_EQ(ReadVersion(lib, 1).result, MIRVA_OK);  // initialised, copy loaded
  TestProtoControl control(dir.file(Lib("proto5")));
  ASSERT_TRUE(control.loaded());
  // The hold must be in place before the thread starts, or ProConnect could finish before the read
  // below takes place.
  ASSERT_TRUE(control.Hold("ProConnect"));
  uint16_t opened = 0xFFFF;
  // ProConnect runs with the gate held: while it is held, no gated export
  // could run.
  std::thread open([&] { opened = Open(lib, "LECT1"); });
  // Waiting until ProConnect has been entered proves that the gate is taken. Without this the read
  // could run before the thread reached the library, and the test would pass without showing
  // anything.
  const bool entered = control.WaitEntered("ProConnect", 1);
  // Release comes only after this read, so a LireVersion that took the gate would be waiting for a
  // ProConnect that is still held.
  const Version v = entered ? ReadVersion(lib, 1) : Version{};
  control.Release("ProConnect");
  open.join();
  // This check waits until after the join. An assertion that returned earlier would destroy a
  // std::thread that is still joinable, which ends the whole program.
  ASSERT_TRUE(entered);
  EXPECT_EQ(v.result, MIRVA_OK);
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(opened, MIRVA_OK);
}

// --- Unloading ----------------------------------------------------------------

TEST_F(ProtocolLoadingTest, UnloadTerminatesReadyProtocolsAndReleasesEveryLibrary) {
  // Protocol 5 has a session, 6 is ready without one, 7 failed its ProInit.
  Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}, {2, "2", 6, "LECT2"}, {2, "3", 7, "LECT3"}});
  for (unsigned p = 5; p <= 7; ++p) {
    const std::string base = "proto" + std::to_string(p);
    InstallTestProto(dir, base);
    UseLibrary(ini, p, Lib(base));
  }
  ini.Set("proto7", "Init", "1");
  Configure(ini);
  {
    LoadedLibrary lib;
    // Protocol 7 is handled first (tree order), so its failure is not the
    // status of the last channel.
    EXPECT_EQ(Open(lib, "LECT1"), MIRVA_OK);
    // With a single channel a failing ProInit became the status of the whole initialisation. Here
    // protocols 6 and 5 are handled after it and succeed, so only the channel of protocol 7 is
    // affected.
    EXPECT_EQ(Open(lib, "LECT3"), MIRVA_E_NOT_READY);
    // Protocol 7 is included: a library whose ProInit failed stays loaded until the unload.
    for (unsigned p = 5; p <= 7; ++p) {
      EXPECT_TRUE(IsModuleLoaded(dir.file(Lib("proto" + std::to_string(p))))) << p;
    }
    ASSERT_TRUE(lib.Unload());
  }
  for (unsigned p = 5; p <= 7; ++p) {
    EXPECT_FALSE(IsModuleLoaded(dir.file(Lib("proto" + std::to_string(p))))) << p;
  }
  using Calls = std::vector<std::string>;
  EXPECT_EQ(EntrySequence(ReadCallLog(dir, "proto5")),
            (Calls{"ProIdentify", "ProInit", "ProConnect", "ProDisconnect", "ProTermin"}));
  // ProTermin depends on a successful ProInit, not on a session. Protocol 6 gets it without ever
  // having been connected, while protocol 7 does not.
  EXPECT_EQ(EntrySequence(ReadCallLog(dir, "proto6")),
            (Calls{"ProIdentify", "ProInit", "ProTermin"}));
  EXPECT_EQ(EntrySequence(ReadCallLog(dir, "proto7")), (Calls{"ProIdentify", "ProInit"}));
  const CallLog disconnects = CallsTo(ReadCallLog(dir, "proto5"), "ProDisconnect");
  ASSERT_EQ(disconnects.size(), 1u);
  EXPECT_EQ(disconnects[0].Number("type"), 2u);
  EXPECT_EQ(disconnects[0].Number("index"), 1u);
}

TEST_F(ProtocolLoadingTest, UnloadWithoutAnyCallLoadsNoLibrary) {
  InstallTestProto(dir, "proto5");
  Ini ini = ChannelsIni({{2, "1", 5, "LECT1"}});
  Configure(UseLibrary(ini, 5, Lib("proto5")));
  {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    ASSERT_TRUE(lib.Unload());
  }
  // Looks for the file instead of reading the log, because a log that was never created reads as
  // empty too. Loading and unloading alone must not reach the protocol library.
  EXPECT_FALSE(dir.Exists("proto5.log"));
}

}  // namespace
}  // namespace mirva::test
