// mirvactl pcsc against the isolated pcscd: the readers with their cards,
// the reader each rule picks with the LADs it serves, and the events of the
// virtual card pulled out and put back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "pcsc_fixture.h"

namespace mirva::test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBound{10000};

std::string EmptyReader() {
  const char* name = std::getenv("MIRVA_PCSC_EMPTY_READER");
  return name != nullptr && *name != '\0' ? name : "Virtual PCD 00 01";
}

// Channel 1 (type 2) as in TwoLadIni; channel 2 (type 3) with LAD VIDE; a
// rule for each, on the card's reader and on the empty one, and a rule whose
// reader is not there.
Ini ThreeRuleIni() {
  return TwoLadIni()
      .Set("CONFIG", "NbCanaux", "2")
      .Set("Canal2", "Tcanal", "3")
      .Set("Canal2", "Index", "2")
      .Set("Canal2", "Protocole", "7")
      .Set("Canal2", "NbPAD", "1")
      .Set("Canal2.PAD1", "PAD", "5")
      .Set("Canal2.PAD1", "NbLAD", "1")
      .Set("Canal2.PAD1.LAD1", "LAD", "1")
      .Set("Canal2.PAD1.LAD1", "NomLAD", "VIDE")
      .Set("PCSC", "NbLecteurs", "3")
      .Set("PCSC.Lecteur2", "Tcanal", "3")
      .Set("PCSC.Lecteur2", "PAD", "5")
      .Set("PCSC.Lecteur2", "Prefixe", EmptyReader())
      .Set("PCSC.Lecteur3", "Tcanal", "9")
      .Set("PCSC.Lecteur3", "Nom", "No Such Reader");
}

// Runs mirvactl pcsc to its end; its output.
std::string RunPcsc(const ScratchDir& dir, const std::string& flag) {
  std::vector<std::string> argv = {MIRVA_MIRVACTL, "pcsc", "--dir", dir.unixPath()};
  if (!flag.empty()) argv.push_back(flag);
  ChildProcess tool(argv);
  int status = tool.Wait(kBound);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool.output();
  return tool.output();
}

TEST(MirvactlPcscTest, ListsTheReadersAndWhatEachRulePicks) {
  ScratchDir dir;
  dir.Write("mirva.ini", ThreeRuleIni().Text());
  const std::string text = RunPcsc(dir, "");
  const std::string expected[] = {
      "PC/SC readers: 2\n",
      VirtualReader() + "                card  ATR 3B 80 80 01 01\n",
      EmptyReader() + "                empty\n",
      "rule 1   Tcanal=2 Index=any PAD=any, Nom=" + VirtualReader() + " -> " + VirtualReader() +
          "\n           LADs: CARTE CARTE2\n",
      "rule 2   Tcanal=3 Index=any PAD=5, Prefixe=" + EmptyReader() + " -> " + EmptyReader() +
          "\n           LADs: VIDE\n",
      "rule 3   Tcanal=9 Index=any PAD=any, Nom=No Such Reader -> (no such reader)\n"
      "           LADs: none\n",
      "default  no rule matches, first reader -> " + VirtualReader() + "\n           LADs: none\n",
  };
  for (const std::string& line : expected)
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  const std::string json = RunPcsc(dir, "--json");
  const std::string fields[] = {
      "{\"name\": \"" + VirtualReader() + "\", \"state\": \"card\", \"atr\": \"3B 80 80 01 01\"}",
      "{\"name\": \"" + EmptyReader() + "\", \"state\": \"empty\", \"atr\": \"\"}",
      "\"reader\": \"" + EmptyReader() + "\", \"lads\": [\"VIDE\"]}",
      "\"choice\": \"Nom=No Such Reader\", \"reader\": null, \"lads\": []}",
  };
  for (const std::string& field : fields)
    EXPECT_NE(json.find(field), std::string::npos) << field << json;
}

class MirvactlWatchTest : public PcscFixture {};

TEST_F(MirvactlWatchTest, WatchReportsTheCardPulledAndPutBackUntilInterrupted) {
  Start(TwoLadIni());
  ChildProcess watch({MIRVA_MIRVACTL, "pcsc", "--dir", dir.unixPath(), "--watch"});
  std::string line;
  do {
    ASSERT_TRUE(watch.ReadLine(line, kBound)) << watch.output();
  } while (line.rfind("watching", 0) != 0);

  uint16_t session = Open("WATCH", "CARTE");
  ASSERT_NE(session, 0);
  uint16_t exclusivity = Take(std::to_string(session) + ":3");
  ASSERT_NE(exclusivity, 0);
  Send(session, {0x80, 0xEE, 0x00, 0x00});  // the card leaves for a second
  EXPECT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
  Close(session);

  ASSERT_TRUE(watch.ReadLine(line, kBound)) << watch.output();
  EXPECT_EQ(line, "card removed: " + VirtualReader());
  ASSERT_TRUE(watch.ReadLine(line, kBound)) << watch.output();
  EXPECT_EQ(line, "card inserted: " + VirtualReader() + "  ATR 3B 80 80 01 01");
  watch.Interrupt();
  int status = watch.Wait(kBound);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << watch.output();
}

}  // namespace
}  // namespace mirva::test
