// A protocol library that calls the exports from inside its ProInit meets a
// library still being built: a call that would wait for the gate or run the
// initialisation again is refused with 0x8012 and changes nothing, whichever
// channel it names, and the initialisation goes on as if it had not been
// made. LireVersion, which needs neither, answers as it always does. The
// sessions opened afterwards connect and disconnect each channel exactly
// once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace mirva::test {
namespace {

// TwoChannelIni with a third channel (type 4, index 4, protocol 5: LAD
// "LECT9") listed last, so that the walk binds proto5 on it first, then
// proto7, whose ProInit calls back while the type-2 channel of the ready
// proto5 is not yet activated.
Ini ThreeChannelIni(const char* key, const char* value) {
  Ini ini = TwoChannelIni();
  ini.Set("CONFIG", "NbCanaux", "3")
      .Set("Canal3", "Tcanal", "4")
      .Set("Canal3", "Index", "4")
      .Set("Canal3", "Protocole", "5")
      .Set("Canal3", "NbPAD", "1")
      .Set("Canal3.PAD1", "PAD", "0")
      .Set("Canal3.PAD1", "NbLAD", "1")
      .Set("Canal3.PAD1.LAD1", "LAD", "9")
      .Set("Canal3.PAD1.LAD1", "NomLAD", "LECT9")
      .Set(kProto7, "Manager", TargetPath(MIRVA_LIBRARY_FILE))
      .Set(kProto7, key, value);
  return ini;
}

// "type/index" of each call of entry.
std::vector<std::string> Channels(const CallLog& calls) {
  std::vector<std::string> channels;
  for (const LogLine& line : calls)
    channels.push_back(line.Field("type") + "/" + line.Field("index"));
  return channels;
}

using Strings = std::vector<std::string>;

TEST(InitReentryTest, CallsFromInsideProInitAreRefusedAndChangeNothing) {
  struct Case {
    const char* key;  // what proto7's ProInit calls back
    const char* value;
    const char* entry;  // the line the call back logs
    uint16_t result;    // what the call back gets
  };
  const Case cases[] = {
      {"InitOpen", "R,LECT1", "OuvrirSession", MIRVA_E_INIT_RUNNING},  // not yet activated
      {"InitOpen", "R,LECT9", "OuvrirSession", MIRVA_E_INIT_RUNNING},  // activated already
      {"InitMirva", "0,0", "InitMirva", MIRVA_E_INIT_RUNNING},
      // would put the type-2 channel out of service
      {"InitMirva", "1,3", "InitMirva", MIRVA_E_INIT_RUNNING},
      // the initialisation status so far
      {"InitVersion", "1", "LireVersion", MIRVA_OK},
  };
  for (const Case& c : cases) {
    for (const bool explicitInit : {false, true}) {
      const std::string label = std::string(c.key) + "=" + c.value +
                                (explicitInit ? " under InitMirva" : " under the first call");
      Scenario s(ThreeChannelIni(c.key, c.value));
      uint16_t propag = kUntouched16;
      if (explicitInit) {
        EXPECT_EQ(s.lib().InitMirva(0, 0, &propag), MIRVA_OK) << label;
      }
      const uint16_t first = s.MustOpen("S", "LECT1");
      const CallLog init = s.Log(kProto7);
      const CallLog back = CallsTo(init, c.entry);
      ASSERT_EQ(back.size(), 1u) << label;
      EXPECT_EQ(back[0].Result(), c.result) << label;
      if (back[0].Has("session")) {
        EXPECT_EQ(back[0].Field("session"), "0") << label;
      }
      if (back[0].Has("version")) {
        EXPECT_EQ(back[0].Field("version"), "30333435") << label;  // "0345", filled all the same
      }
      EXPECT_EQ(EntrySequence(init), (Strings{"ProIdentify", c.entry, "ProInit"})) << label;

      // The library is ready, with every channel as the configuration says.
      const uint16_t second = s.MustOpen("T", "LECT2");
      const uint16_t ninth = s.MustOpen("U", "LECT9");
      EXPECT_EQ(s.Open("V", "PINPAD").code, MIRVA_OK) << label;
      char version[4] = {};
      uint16_t count = 8;
      MirvaIdentEntry entries[8] = {};
      EXPECT_EQ(s.lib().LireVersion(version, &count, entries), MIRVA_OK) << label;
      EXPECT_EQ(Channels(s.Calls(kProto5, "ProConnect")), (Strings{"2/1", "4/4"})) << label;
      for (uint16_t session : {first, second, ninth}) EXPECT_EQ(s.Close(session).code, MIRVA_OK);
      EXPECT_EQ(Channels(s.Calls(kProto5, "ProDisconnect")), (Strings{"2/1", "4/4"})) << label;

      // Nothing more at unload than the channel still open.
      ASSERT_TRUE(s.Unload()) << label;
      EXPECT_EQ(Channels(s.Calls(kProto5, "ProDisconnect")), (Strings{"2/1", "4/4"})) << label;
      EXPECT_EQ(Channels(s.Calls(kProto7, "ProDisconnect")), (Strings{"1/3"})) << label;
    }
  }
}

// LireVersion from inside ProIdentify and ProInit gives the status of the
// initialisation so far (0), so a protocol library that checks the
// manager's version there does not fail its own initialisation.
TEST(InitReentryTest, LireVersionFromInsideTheInitialisationKeepsItsResult) {
  for (const char* from : {"Identify", "Init"}) {
    for (const bool explicitInit : {false, true}) {
      const std::string label =
          std::string(from) + (explicitInit ? " under InitMirva" : " under the first call");
      Ini ini = ThreeChannelIni("InitVersion", "1");
      ini.Set(kProto7, "CallsIn", from);
      Scenario s(ini);
      uint16_t propag = kUntouched16;
      if (explicitInit) {
        EXPECT_EQ(s.lib().InitMirva(0, 0, &propag), MIRVA_OK) << label;
      }
      const uint16_t first = s.MustOpen("S", "LECT1");
      const CallLog back = s.Calls(kProto7, "LireVersion");
      ASSERT_EQ(back.size(), 1u) << label;
      EXPECT_EQ(back[0].Result(), MIRVA_OK) << label;
      EXPECT_EQ(back[0].Field("version"), "30333435") << label;
      EXPECT_EQ(s.Close(first).code, MIRVA_OK) << label;
    }
  }
}

}  // namespace
}  // namespace mirva::test
