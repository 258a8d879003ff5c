// Reading mirva.ini into the resource tree: every refusal code, defaults,
// what stays in the tree after a failure, and awkward files. Runs on both
// targets, so under Wine every case is also checked against the Windows
// profile functions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/load_state.h"
#include "config/loader.h"
#include "config/settings.h"
#include "harness.h"
#include "ini_builder.h"
#include "tree/cursors.h"
#include "tree/records.h"
#include "tree/search.h"

namespace mirva::test {
namespace {

using tree::cursors;

// The resource tree in walk order, one short text per node.
std::vector<std::string> Tree() {
  std::vector<std::string> order;
  // Nodes are numbered from 1 in walk order, and a nonzero return for a number past the last node
  // ends the loop. A successful call also leaves the node in cursors.lastResourceNode, where its
  // record is read.
  for (u16 n = 1;; ++n) {
    u16 kind = 0;
    if (tree::SelectResourceNode(n, &kind) != 0) break;
    // The record is untyped; kind alone tells which of the casts below is right.
    const void* record = cursors.lastResourceNode->record;
    switch (kind) {
      case tree::KIND_CHANNEL: {
        const auto* c = static_cast<const tree::ChannelRecord*>(record);
        // Channel type, index, protocol and connection type, as in "channel 2/1 p5 c1".
        order.push_back("channel " + std::to_string(c->channelType) + "/" + c->index + " p" +
                        std::to_string(c->protocol) + " c" + std::to_string(c->connectionType));
        break;
      }
      case tree::KIND_PAD:
        order.push_back("pad " +
                        std::to_string(static_cast<const tree::PadRecord*>(record)->padNumber));
        break;
      case tree::KIND_LAD:
        order.push_back("lad " +
                        std::to_string(static_cast<const tree::LadRecord*>(record)->ladNumber));
        break;
      default: {
        // The remaining nodes are names. Index 0 is the LAD's own name and the aliases count from
        // 1, so LECT1 with the alias CARTE gives "CARTE#1" and "LECT1#0".
        const auto* a = static_cast<const tree::AliasRecord*>(record);
        order.push_back(std::string(a->name) + "#" + std::to_string(a->aliasIndex));
      }
    }
  }
  return order;
}

class ConfigurationTest : public ::testing::Test {
 protected:
  // The load state is reset first so that the settings made here stand. systemDir comes before
  // BuildIniPath, which is handed just the output buffer and has to take the directory from the
  // settings.
  void SetUp() override {
    api::ResetLoadState();
    std::strcpy(config::settings.systemDir, dir.dir().c_str());
    config::BuildIniPath(config::settings.iniPath);
  }
  // The tree is global, and LoadConfiguration reads nothing while one is built, so a tree left
  // behind would spoil the next test.
  void TearDown() override { (void)tree::FreeResourceTree(); }

  // Runs the two steps of a load in order and returns the first nonzero status; the configuration
  // is not read when ReadExeDir fails.
  u16 Load(const std::string& text) {
    dir.Write("mirva.ini", text);
    u16 status = config::ReadExeDir();
    return status != 0 ? status : config::LoadConfiguration();
  }

  ScratchDir dir;
};

// A parent is walked before its children, while siblings come out last first: Canal2 before
// Canal1, LAD 2 before LAD 1. The aliases stand before the LAD's own name for the same reason.
TEST_F(ConfigurationTest, WorkedExampleBuildsTheTreeInReverseFileOrder) {
  Ini ini = OneChannelIni();
  ini.Set("CONFIG", "PropagErrABMAT", "0")
      .Set("CONFIG", "NbCanaux", "2")
      .Set("Canal1.PAD1", "NbLAD", "2")
      .Set("Canal1.PAD1.LAD1", "NbAlias", "1")
      .Set("Canal1.PAD1.LAD1", "NomAlias1", "CARTE")
      .Set("Canal1.PAD1.LAD2", "LAD", "2")
      .Set("Canal1.PAD1.LAD2", "NomLAD", "LECT2")
      .Set("Canal2", "Tcanal", "1")
      .Set("Canal2", "Index", "3")
      .Set("Canal2", "Tconnexion", "2")
      .Set("Canal2", "Protocole", "7")
      .Set("Canal2", "NbPAD", "1")
      .Set("Canal2.PAD1", "PAD", "1")
      .Set("Canal2.PAD1", "NbLAD", "1")
      .Set("Canal2.PAD1.LAD1", "LAD", "0")
      .Set("Canal2.PAD1.LAD1", "NomLAD", "PINPAD")
      .Set("Protocole5", "NomLib", "PROTO5.DLL")
      .Set("DIR", "DirExe", "C:\\APP\\")
      .Set("TRACE", "FreqEnreg", "10");
  ASSERT_EQ(Load(ini.Text()), 0);
  const std::vector<std::string> expected = {
      "channel 1/3 p7 c2", "pad 1", "lad 0",   "PINPAD#0", "channel 2/1 p5 c1", "pad 0", "lad 2",
      "LECT2#0",           "lad 1", "CARTE#1", "LECT1#0"};
  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(config::settings.propagErr, 0);
  EXPECT_STREQ(config::settings.exeDir, "C:\\APP\\");
  EXPECT_EQ(config::LoadConfiguration(), 1);  // already built: nothing is read
}

// Each case makes one small change to a configuration that loads, so the code returned can be put
// down to that change.
TEST_F(ConfigurationTest, RefusalCodes) {
  struct Case {
    const char* what;
    std::function<void(Ini&)> change;
    u16 expected;
  };
  // The cases pin down where a number is cut and where it is range-checked. PropagErrABMAT 65537
  // is cut to 16 bits and passes as 1, and Tcanal 256 is cut to 8 bits and is refused as 0, but
  // PAD 256 is refused uncut. NbCanaux 1000 gets the same code as a missing key, while 256, 0 and
  // -3 get the code for a bad count.
  const Case cases[] = {
      {"valid", [](Ini&) {}, 0},
      {"no NbCanaux", [](Ini& i) { i.Erase("CONFIG", "NbCanaux"); }, MIRVA_E_BAD_CONFIG},
      {"NbCanaux 1000", [](Ini& i) { i.Set("CONFIG", "NbCanaux", "1000"); }, MIRVA_E_BAD_CONFIG},
      {"NbCanaux 0", [](Ini& i) { i.Set("CONFIG", "NbCanaux", "0"); }, MIRVA_E_BAD_COUNT},
      {"NbCanaux 256", [](Ini& i) { i.Set("CONFIG", "NbCanaux", "256"); }, MIRVA_E_BAD_COUNT},
      {"NbCanaux -3", [](Ini& i) { i.Set("CONFIG", "NbCanaux", "-3"); }, MIRVA_E_BAD_COUNT},
      {"PropagErrABMAT 2", [](Ini& i) { i.Set("CONFIG", "PropagErrABMAT", "2"); },
       MIRVA_E_BAD_CONFIG},
      {"PropagErrABMAT 65537 (low 16 bits: 1)",
       [](Ini& i) { i.Set("CONFIG", "PropagErrABMAT", "65537"); }, 0},
      {"no Protocole", [](Ini& i) { i.Erase("Canal1", "Protocole"); }, MIRVA_E_NO_PROTOCOL_KEY},
      {"Protocole 100", [](Ini& i) { i.Set("Canal1", "Protocole", "100"); }, MIRVA_E_BAD_PROTOCOL},
      {"Protocole 0", [](Ini& i) { i.Set("Canal1", "Protocole", "0"); }, 0},
      {"Tcanal 256 (low 8 bits: 0)", [](Ini& i) { i.Set("Canal1", "Tcanal", "256"); },
       MIRVA_E_BAD_CHANNEL},
      {"no Tcanal", [](Ini& i) { i.Erase("Canal1", "Tcanal"); }, MIRVA_E_BAD_CHANNEL},
      {"empty Index", [](Ini& i) { i.Set("Canal1", "Index", ""); }, MIRVA_E_BAD_CHANNEL},
      {"no NbPAD", [](Ini& i) { i.Erase("Canal1", "NbPAD"); }, MIRVA_E_BAD_COUNT},
      {"NbPAD 0", [](Ini& i) { i.Set("Canal1", "NbPAD", "0"); }, MIRVA_E_BAD_COUNT},
      {"no PAD", [](Ini& i) { i.Erase("Canal1.PAD1", "PAD"); }, MIRVA_E_BAD_PAD},
      {"PAD 256", [](Ini& i) { i.Set("Canal1.PAD1", "PAD", "256"); }, MIRVA_E_BAD_PAD},
      {"PAD -1", [](Ini& i) { i.Set("Canal1.PAD1", "PAD", "-1"); }, MIRVA_E_BAD_PAD},
      {"no NbLAD", [](Ini& i) { i.Erase("Canal1.PAD1", "NbLAD"); }, MIRVA_E_BAD_COUNT},
      {"no LAD", [](Ini& i) { i.Erase("Canal1.PAD1.LAD1", "LAD"); }, MIRVA_E_BAD_LAD},
      {"LAD 0 and PAD 0 are numbers", [](Ini& i) { i.Set("Canal1.PAD1.LAD1", "LAD", "0"); }, 0},
      {"no NomLAD", [](Ini& i) { i.Erase("Canal1.PAD1.LAD1", "NomLAD"); }, MIRVA_E_BAD_NAME},
      {"NomLAD of 8", [](Ini& i) { i.Set("Canal1.PAD1.LAD1", "NomLAD", "ABCDEFGH"); }, 0},
      {"NomLAD of 9", [](Ini& i) { i.Set("Canal1.PAD1.LAD1", "NomLAD", "ABCDEFGHI"); },
       MIRVA_E_BAD_NAME},
      {"NbAlias 256", [](Ini& i) { i.Set("Canal1.PAD1.LAD1", "NbAlias", "256"); },
       MIRVA_E_BAD_COUNT},
      {"NbAlias 2, one alias",
       [](Ini& i) {
         i.Set("Canal1.PAD1.LAD1", "NbAlias", "2").Set("Canal1.PAD1.LAD1", "NomAlias1", "A1");
       },
       MIRVA_E_BAD_NAME},
      {"alias of 9",
       [](Ini& i) {
         i.Set("Canal1.PAD1.LAD1", "NbAlias", "1")
             .Set("Canal1.PAD1.LAD1", "NomAlias1", "ABCDEFGHI");
       },
       MIRVA_E_BAD_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so its steps are repeated for each case.
    api::ResetLoadState();
    std::strcpy(config::settings.systemDir, dir.dir().c_str());
    config::BuildIniPath(config::settings.iniPath);
    Ini ini = OneChannelIni();
    c.change(ini);
    // An EXPECT, so that a wrong code still lets the tree be freed and the remaining cases run.
    EXPECT_EQ(Load(ini.Text()), c.expected);
    (void)tree::FreeResourceTree();
  }
}

TEST_F(ConfigurationTest, AFailureKeepsWhatWasInsertedBeforeIt) {
  Ini ini = OneChannelIni();
  ini.Set("CONFIG", "NbCanaux", "2").Set("Canal2", "Tcanal", "3").Set("Canal2", "Index", "4");
  // The second channel lacks its protocol key, so it never reaches the tree; the first one, read
  // before it, stays there whole.
  ASSERT_EQ(Load(ini.Text()), MIRVA_E_NO_PROTOCOL_KEY);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"channel 2/1 p5 c1", "pad 0", "lad 1", "LECT1#0"}));
  // PropagErrABMAT is stored even when refused, and 2 stops before NbCanaux.
  ini.Set("CONFIG", "PropagErrABMAT", "2");
  (void)tree::FreeResourceTree();
  // Freeing the tree was enough for the file to be read again; the load state was not reset in
  // between.
  EXPECT_EQ(Load(ini.Text()), MIRVA_E_BAD_CONFIG);
  EXPECT_EQ(config::settings.propagErr, 2);
  EXPECT_TRUE(Tree().empty());
}

// Checks which names and numbers are cut, ignored or allowed twice; the changes below still form a
// configuration that loads.
TEST_F(ConfigurationTest, NamesIndexesAndDuplicates) {
  Ini ini = OneChannelIni();
  ini.Set("Canal1", "Index", std::string(45, '7'))  // cut to 39 characters
      .Set("Canal1.PAD1", "NbLAD", "2")
      .Set("Canal1.PAD1.LAD1", "NbAlias", "3")  // keys beyond the count are not read
      .Set("Canal1.PAD1.LAD1", "NomAlias1", "A1")
      .Set("Canal1.PAD1.LAD1", "NomAlias2", "A2")
      .Set("Canal1.PAD1.LAD1", "NomAlias3", "A3")
      .Set("Canal1.PAD1.LAD1", "NomAlias4", "TOOLONGNAME")
      .Set("Canal1.PAD1.LAD2", "LAD", "9")
      .Set("Canal1.PAD1.LAD2", "NomLAD", "LECT1");  // the same name twice
  // NomAlias4 has 11 characters and would be refused if it were read, so success shows that
  // reading stops at NbAlias.
  ASSERT_EQ(Load(ini.Text()), 0);
  const std::vector<std::string> expected = {"channel 2/" + std::string(39, '7') + " p5 c1",
                                             "pad 0",
                                             "lad 9",
                                             "LECT1#0",
                                             "lad 1",
                                             "A3#3",
                                             "A2#2",
                                             "A1#1",
                                             "LECT1#0"};
  EXPECT_EQ(Tree(), expected);
  // The later LAD in the file comes first in the tree, and wins the search.
  ASSERT_EQ(tree::FindLadByName("LECT1"), 0);
  // The search leaves its match in cursors.currentLad. Both LADs are called LECT1, so the number
  // tells them apart: 9 is the one from LAD2.
  EXPECT_EQ(static_cast<const tree::LadRecord*>(cursors.currentLad->record)->ladNumber, 9);
  EXPECT_EQ(config::settings.exeDir[0], '\0');  // no DirExe
}

// Nothing is written to the scratch directory, and ReadExeDir, the first step of a load, is the
// one that reports it.
TEST_F(ConfigurationTest, MissingFile) {
  EXPECT_EQ(config::ReadExeDir(), MIRVA_E_NO_CONFIG);
}

// Files that are not what a person writes: never a crash or a read past a
// buffer (the native tests run under ASan), and the same answer on both
// targets.
TEST_F(ConfigurationTest, AwkwardFiles) {
  std::string binary;
  // As 131 is odd, each run of 256 steps passes through all byte values once, NUL and line ends
  // included: 7, 138, 13 and so on, 16 runs in all.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
  const std::string valid = OneChannelIni().Text();
  // The expected code shows how far reading got. NbCanaux=0 without a final newline gives the bad
  // count code, not the one for a missing key, so the value was read. The NUL is added as a char
  // because inside a literal it would end the string there.
  const struct {
    const char* what;
    std::string text;
    u16 expected;
  } cases[] = {
      {"empty file", "", MIRVA_E_BAD_CONFIG},
      {"binary bytes", binary, MIRVA_E_BAD_CONFIG},
      {"a 100 KB line before the sections", std::string(100000, 'x') + "\r\n" + valid, 0},
      {"a 100 KB value", valid + "[Canal1.PAD1.LAD1]\r\nJunk=" + std::string(100000, 'y'), 0},
      {"LF line ends, no final newline", "[CONFIG]\nNbCanaux=0", MIRVA_E_BAD_COUNT},
      {"a NUL byte in a line after the sections", valid + "[JUNK]\r\nA=b" + '\0' + "c\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh state for each file, as in RefusalCodes.
    api::ResetLoadState();
    std::strcpy(config::settings.systemDir, dir.dir().c_str());
    config::BuildIniPath(config::settings.iniPath);
    EXPECT_EQ(Load(c.text), c.expected);
    (void)tree::FreeResourceTree();
  }
}

}  // namespace
}  // namespace mirva::test
