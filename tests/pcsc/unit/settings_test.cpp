// The [PCSC] settings: value parsers, the file as a whole, refused values.
#include "settings.h"

#include <gtest/gtest.h>

#include "bridge_codes.h"
#include "harness.h"
#include "ini_builder.h"
#include "scard_status.h"

namespace mirva::pcsc {
namespace {

using mirva::test::Ini;

// Tests the value parsers first, then loads whole ini files from a scratch directory and compares
// the resulting settings, rules and status. The parsers return whether the text is accepted and
// hand the value back through a reference, so the tables compare that value only for texts that
// should pass. The rules loaded from a file are also given to RuleMatches, which connects the keys
// of a reader section with the channel numbers they select.
TEST(PcscSettingsTest, ValueParsersAcceptTheDocumentedSpellingsOnly) {
  ShareMode mode = ShareMode::kShared;
  // Case and surrounding blanks do not count. mode starts as kShared, so kExclusive afterwards
  // shows that the parser really wrote it.
  EXPECT_TRUE(ParseShareMode(" Exclusive ", mode));
  EXPECT_EQ(mode, ShareMode::kExclusive);
  EXPECT_TRUE(ParseShareMode("shared", mode));
  EXPECT_EQ(mode, ShareMode::kShared);
  EXPECT_FALSE(ParseShareMode("direct", mode));

  struct ProtocolCase {
    const char* text;
    bool good;
    uint32_t bits;
  };
  // Order and blanks make no difference: " T1 | T0 " gives the same two bits as "T0|T1". An empty
  // text or a bar with nothing after it is an error, not a shorter list.
  const ProtocolCase protocols[] = {
      {"T0", true, scard::kProtocolT0},
      {"t1", true, scard::kProtocolT1},
      {"T0|T1", true, scard::kProtocolT0 | scard::kProtocolT1},
      {" T1 | T0 ", true, scard::kProtocolT0 | scard::kProtocolT1},
      {"", false, 0},
      {"T0|", false, 0},
      {"T2", false, 0},
  };
  for (const auto& c : protocols) {
    uint32_t bits = 0;
    EXPECT_EQ(ParseProtocols(c.text, bits), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(bits, c.bits) << c.text;
    }
  }

  struct NumberCase {
    const char* text;
    uint32_t max;
    bool good;
    uint32_t value;
  };
  // max belongs to the setting, not to the type: 256 fits a uint32_t but is refused against 255.
  // "1x" must fail as a whole instead of stopping at 1, and 9999999999 is more than 32 bits can
  // hold.
  const NumberCase numbers[] = {
      {"0", 10, true, 0},    {" 42 ", 255, true, 42}, {"256", 255, false, 0},
      {"-1", 255, false, 0}, {"1x", 255, false, 0},   {"9999999999", 60000, false, 0},
  };
  for (const auto& c : numbers) {
    uint32_t value = 0;
    EXPECT_EQ(ParseNumber(c.text, c.max, value), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }

  Disposition disposition = Disposition::kLeave;
  EXPECT_TRUE(ParseDisposition("Reset", disposition));
  EXPECT_EQ(disposition, Disposition::kReset);
  EXPECT_FALSE(ParseDisposition("eject", disposition));
}

TEST(PcscSettingsTest, NoSectionGivesSharedT0OrT1OnTheFirstReader) {
  mirva::test::ScratchDir dir;
  // The file exists and has a section, just not [PCSC], so what is checked below are the defaults
  // and the status is still kOk.
  dir.Write("mirva.ini", Ini().Set("CONFIG", "NbCanaux", "1").Text());
  Settings settings;
  ASSERT_EQ(LoadSettings(dir.file("mirva.ini").c_str(), settings), kOk);
  EXPECT_EQ(settings.share, ShareMode::kShared);
  EXPECT_EQ(settings.protocols, scard::kProtocolT0 | scard::kProtocolT1);
  EXPECT_EQ(settings.cardWaitMs, 0u);
  EXPECT_EQ(settings.disposition, Disposition::kLeave);
  EXPECT_TRUE(settings.rules.empty());
  ReaderRule rule = settings.DefaultRule();
  EXPECT_TRUE(rule.choice.exactName.empty());
  EXPECT_TRUE(rule.choice.namePrefix.empty());
}

TEST(PcscSettingsTest, RulesAreReadInFileOrderWithTheirOwnModes) {
  mirva::test::ScratchDir dir;
  // The values in [PCSC] are defaults for the rules. Lecteur1 replaces the exclusive mode with
  // shared but inherits T1; Lecteur2 sets neither and so stays exclusive.
  dir.Write("mirva.ini", Ini()
                             .Set("PCSC", "Partage", "exclusive")
                             .Set("PCSC", "Protocoles", "T1")
                             .Set("PCSC", "AttenteCarte", "2000")
                             .Set("PCSC", "NbLecteurs", "2")
                             .Set("PCSC.Lecteur1", "Tcanal", "2")
                             .Set("PCSC.Lecteur1", "Index", "1")
                             .Set("PCSC.Lecteur1", "PAD", "0")
                             .Set("PCSC.Lecteur1", "Nom", "Virtual PCD 00 01")
                             .Set("PCSC.Lecteur1", "Partage", "shared")
                             .Set("PCSC.Lecteur2", "Prefixe", "Virtual PCD")
                             .Text());
  Settings settings;
  ASSERT_EQ(LoadSettings(dir.file("mirva.ini").c_str(), settings), kOk);
  EXPECT_EQ(settings.cardWaitMs, 2000u);
  ASSERT_EQ(settings.rules.size(), 2u);
  const ReaderRule& first = settings.rules[0];
  EXPECT_EQ(first.channelType, 2);
  EXPECT_EQ(first.indexNumber, 1);
  // pad is optional because 0 is a real value: the first rule asks for PAD 0, the second leaves it
  // out and has none.
  ASSERT_TRUE(first.pad.has_value());
  EXPECT_EQ(*first.pad, 0);
  EXPECT_EQ(first.choice.exactName, "Virtual PCD 00 01");
  EXPECT_EQ(first.share, ShareMode::kShared);
  EXPECT_EQ(first.protocols, scard::kProtocolT1);
  const ReaderRule& second = settings.rules[1];
  // A missing Tcanal is read as 0, which matches any type: the second rule accepts 9, 9, 9 below.
  EXPECT_EQ(second.channelType, 0);
  EXPECT_FALSE(second.pad.has_value());
  EXPECT_EQ(second.choice.namePrefix, "Virtual PCD");
  EXPECT_EQ(second.share, ShareMode::kExclusive);

  // The arguments are type, index and PAD. In the calls with PAD 2 the type is 2 as well, and only
  // the flag makes that count as the rule's PAD 0.
  EXPECT_TRUE(RuleMatches(first, 2, 1, 0, false));
  EXPECT_FALSE(RuleMatches(first, 2, 1, 2, false));
  EXPECT_TRUE(RuleMatches(first, 2, 1, 2, true));  // PAD 0 arrives as the type
  EXPECT_FALSE(RuleMatches(first, 2, 3, 0, false));
  EXPECT_TRUE(RuleMatches(second, 9, 9, 9, false));
}

TEST(PcscSettingsTest, RefusedValuesFailTheWholeSection) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // The Prefixe row has a value that is fine by itself; it is refused because the base file
  // already gives Lecteur1 a Nom.
  const Case cases[] = {
      {"PCSC", "Partage", "direct"},          {"PCSC", "Protocoles", "T3"},
      {"PCSC", "AttenteCarte", "60001"},      {"PCSC", "Deconnexion", "eject"},
      {"PCSC", "NbLecteurs", "65"},           {"PCSC.Lecteur1", "Tcanal", "256"},
      {"PCSC.Lecteur1", "PAD", "x"},          {"PCSC.Lecteur1", "Prefixe", "Virtual"},
      {"PCSC.Lecteur1", "Protocoles", "T0|"},
  };
  mirva::test::ScratchDir dir;
  for (const Case& c : cases) {
    // The base file holds one plain rule, so a failure points to the key that the case adds or
    // changes.
    Ini ini = Ini().Set("PCSC", "NbLecteurs", "1").Set("PCSC.Lecteur1", "Nom", "Reader A");
    ini.Set(c.section, c.key, c.value);
    dir.Write("mirva.ini", ini.Text());
    Settings settings;
    EXPECT_EQ(LoadSettings(dir.file("mirva.ini").c_str(), settings), kBadSettings)
        << c.section << " " << c.key << "=" << c.value;
  }
  Settings settings;
  // A null path is an error too; it does not fall back to the defaults as a file without the
  // section does.
  EXPECT_EQ(LoadSettings(nullptr, settings), kBadSettings);
}

}  // namespace
}  // namespace mirva::pcsc
