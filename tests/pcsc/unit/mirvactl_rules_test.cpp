// mirvactl pcsc's view of the bridge's rules, without PC/SC: which LADs of a
// configuration are on the bridge with what the bridge receives for them,
// and which reader each rule picks with the LADs it serves.
#include <gtest/gtest.h>

#include "harness.h"
#include "ini_builder.h"
#include "pcsc/rules.h"

namespace mirvactl::pcsc {
namespace {

using mirva::test::Ini;

// One channel per entry: its library, type, Index text, one PAD and one LAD.
struct Channel {
  const char* library;
  const char* type;
  // Kept as text because the tests also feed values that are not clean numbers, such as "COM1".
  const char* index;
  const char* pad;
  const char* lad;
};

// Writes a configuration in which channel i has one PAD holding one LAD. Sections count from 1, so
// the first entry becomes Canal1, Canal1.PAD1 and Canal1.PAD1.LAD1.
Ini ChannelsIni(const std::vector<Channel>& channels) {
  Ini ini;
  ini.Set("CONFIG", "NbCanaux", std::to_string(channels.size()));
  for (size_t i = 0; i < channels.size(); ++i) {
    const std::string channel = "Canal" + std::to_string(i + 1);
    // Every channel gets a protocol section of its own, so each can name a different library.
    const std::string protocol = std::to_string(i + 1);
    ini.Set(channel, "Tcanal", channels[i].type)
        .Set(channel, "Index", channels[i].index)
        .Set(channel, "Protocole", protocol)
        .Set(channel, "NbPAD", "1")
        .Set(channel + ".PAD1", "PAD", channels[i].pad)
        .Set(channel + ".PAD1", "NbLAD", "1")
        .Set(channel + ".PAD1.LAD1", "LAD", "1")
        .Set(channel + ".PAD1.LAD1", "NomLAD", channels[i].lad)
        .Set("Protocole" + protocol, "NomLib", channels[i].library);
  }
  return ini;
}

TEST(MirvactlRulesTest, TheBridgesLadsCarryTypeIndexNumberAndPad) {
  mirva::test::ScratchDir dir;
  // Four of the five channels are on the bridge. The library is recognised by its file name
  // whatever the directory, letter case or .so and .dll ending; mirvasim.so is the one left out.
  dir.Write("mirva.ini", ChannelsIni({{"mirvapcsc.so", "2", "1", "0", "UN"},
                                      {"mirvasim.so", "2", "2", "0", "SIM"},
                                      {"C:\\readers\\MIRVAPCSC.DLL", "3", " 07abc", "4", "DEUX"},
                                      {"/opt/lib/mirvapcsc.so", "258", "+3", "9", "TROIS"},
                                      {"mirvapcsc.dll", "5", "COM1", "1", "QUATRE"}})
                             .Text());
  struct Expected {
    const char* name;
    int type, index, pad;
  };
  // Type 258 arrives as 2, which is 258 less 256. Index text is read as a leading number: " 07abc"
  // gives 7, "+3" gives 3 and "COM1", which has no digits in front, gives 0.
  const Expected expected[] = {
      {"UN", 2, 1, 0}, {"DEUX", 3, 7, 4}, {"TROIS", 2, 3, 9}, {"QUATRE", 5, 0, 1}};
  const std::vector<BridgeLad> lads = BridgeLads(dir.file("mirva.ini"));
  // Must stop the test on a mismatch, because the loop uses the same position in both lists.
  ASSERT_EQ(lads.size(), std::size(expected));
  for (size_t i = 0; i < lads.size(); ++i) {
    EXPECT_EQ(lads[i].name, expected[i].name);
    EXPECT_EQ(lads[i].channelType, expected[i].type) << expected[i].name;
    EXPECT_EQ(lads[i].indexNumber, expected[i].index) << expected[i].name;
    EXPECT_EQ(lads[i].pad, expected[i].pad) << expected[i].name;
  }
}

TEST(MirvactlRulesTest, EachLadGoesToTheFirstRuleThatMatchesIt) {
  mirva::pcsc::Settings settings;
  mirva::pcsc::ReaderRule padOne;  // type 2, PAD 1, on "Reader B"
  padOne.channelType = 2;
  padOne.pad = 1;
  padOne.choice.exactName = "Reader B";
  mirva::pcsc::ReaderRule typeTwo;  // every PAD of type 2, first "Reader" reader
  typeTwo.channelType = 2;
  typeTwo.choice.namePrefix = "Reader";
  mirva::pcsc::ReaderRule missing;  // index 9, a reader that is not there
  missing.indexNumber = 9;
  missing.choice.exactName = "Reader Z";
  // The order is part of the test: P1 fits both padOne and typeTwo, and must go to padOne because
  // it comes first.
  settings.rules = {padOne, typeTwo, missing};
  // P2 misses padOne by its PAD and falls to typeTwo. AUTRE has type 3 but index 9, so only the
  // third rule takes it, and LIBRE fits none.
  const std::vector<BridgeLad> lads = {
      {"P1", 2, 1, 1}, {"P2", 2, 1, 2}, {"AUTRE", 3, 9, 0}, {"LIBRE", 4, 1, 0}};
  const auto picks = PickReaders(settings, lads, {"Reader A", "Reader B"});
  struct Expected {
    int number;
    const char* condition;
    const char* choice;
    const char* reader;  // null: none
    std::vector<std::string> lads;
  };
  // Rules are numbered from 1 in their order, and 0 stands for the LADs that no rule matched.
  // AUTRE stays with rule 3 even though Reader Z is absent; a matching rule without a reader does
  // not hand its LADs on to the first reader.
  const Expected expected[] = {
      {1, "Tcanal=2 Index=any PAD=1", "Nom=Reader B", "Reader B", {"P1"}},
      {2, "Tcanal=2 Index=any PAD=any", "Prefixe=Reader", "Reader A", {"P2"}},
      {3, "Tcanal=any Index=9 PAD=any", "Nom=Reader Z", nullptr, {"AUTRE"}},
      {0, "no rule matches", "first reader", "Reader A", {"LIBRE"}},
  };
  ASSERT_EQ(picks.size(), std::size(expected));
  for (size_t i = 0; i < picks.size(); ++i) {
    EXPECT_EQ(picks[i].number, expected[i].number);
    EXPECT_EQ(picks[i].condition, expected[i].condition);
    EXPECT_EQ(picks[i].choice, expected[i].choice);
    // Compares presence first, so a missing or unexpected reader is reported here and the guarded
    // check below does not dereference an empty value.
    EXPECT_EQ(picks[i].reader.has_value(), expected[i].reader != nullptr) << picks[i].choice;
    if (picks[i].reader && expected[i].reader) {
      EXPECT_EQ(*picks[i].reader, expected[i].reader);
    }
    EXPECT_EQ(picks[i].lads, expected[i].lads) << picks[i].choice;
  }
  // Without readers no rule picks one.
  for (const RulePick& pick : PickReaders(settings, lads, {})) {
    // The loop also covers the entry for unmatched LADs, whose "first reader" does not exist
    // either when the list is empty.
    EXPECT_FALSE(pick.reader) << pick.choice;
  }
}

}  // namespace
}  // namespace mirvactl::pcsc
