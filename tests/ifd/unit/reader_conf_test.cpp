// mirvactl reader-conf's entries from a configuration's LADs and channels.
#include "pcsc/reader_conf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvactl {
namespace {

using mirva::ifd::ChannelLibrary;

// An empty path stands for a library that was not found. Protocol and library name are the same
// for all channels made here, so the tests tell them apart by section, path and bridge flag.
ChannelLibrary Channel(const std::string& name, const std::string& path, bool bridge = false) {
  ChannelLibrary channel;
  channel.channel = name;
  channel.protocol = 1;
  channel.name = "lib.so";
  channel.path = path;
  channel.bridge = bridge;
  return channel;
}

// The section's first part ties a LAD to its channel: Canal2.PAD1.LAD1 goes with the channel named
// Canal2.
ConfiguredLad Lad(const std::string& name, const std::string& section) {
  return {name, section, {}};
}

TEST(ReaderConf, OneEntryPerLadNamingTheHandler) {
  const ReaderConf conf = BuildReaderConf(
      {Lad("LECT1", "Canal1.PAD1.LAD1"), Lad("PINPAD", "Canal2.PAD1.LAD1")},
      {Channel("Canal1", "/d/sim.so"), Channel("Canal2", "/d/sim.so")}, "/lib/libifdmirva.so");
  // Comparing the whole text also fixes the layout: one blank line between entries and none after
  // the last. LIBPATH is the handler given as third argument, not the channel's /d/sim.so.
  EXPECT_EQ(
      conf.entries,
      "FRIENDLYNAME \"mirva LECT1\"\nDEVICENAME mirva:LECT1\nLIBPATH /lib/libifdmirva.so\n"
      "\n"
      "FRIENDLYNAME \"mirva PINPAD\"\nDEVICENAME mirva:PINPAD\nLIBPATH /lib/libifdmirva.so\n");
  EXPECT_TRUE(conf.warnings.empty());
  EXPECT_TRUE(conf.refusals.empty());
}

TEST(ReaderConf, BridgeChannelsAreRefusedTheOthersKept) {
  const ReaderConf conf = BuildReaderConf(
      {Lad("CARTE", "Canal1.PAD1.LAD1"), Lad("LECT1", "Canal2.PAD1.LAD1")},
      {Channel("Canal1", "/d/mirvapcsc.so", true), Channel("Canal2", "/d/sim.so")}, "/h.so");
  ASSERT_EQ(conf.refusals.size(), 1u);
  EXPECT_NE(conf.refusals[0].find("CARTE: [Canal1] is driven by the PC/SC bridge"),
            std::string::npos);
  // A refused LAD must leave no trace in the entries, or pcscd would load the handler for it.
  EXPECT_EQ(conf.entries.find("CARTE"), std::string::npos);
  EXPECT_NE(conf.entries.find("DEVICENAME mirva:LECT1\n"), std::string::npos);
}

TEST(ReaderConf, NamesReaderConfCannotCarryAreLeftOutWithAWarning) {
  // Each name is tried alone, so the single warning must be about it. The last one is UTF-8 text
  // outside ASCII; its escape \xA9 ends before the t, which is no hex digit.
  for (const char* name : {"A B", "A#B", "A\"B", "A\tB", "\xC3\xA9t\xC3\xA9"}) {
    const ReaderConf conf =
        BuildReaderConf({Lad(name, "Canal1.PAD1.LAD1")}, {Channel("Canal1", "/d/sim.so")}, "/h");
    EXPECT_TRUE(conf.entries.empty()) << name;
    ASSERT_EQ(conf.warnings.size(), 1u) << name;
    EXPECT_NE(conf.warnings[0].find("left out"), std::string::npos);
  }
}

TEST(ReaderConf, AChannelWithoutLibraryIsServedAndWarnedOf) {
  const ReaderConf conf =
      BuildReaderConf({Lad("LECT1", "Canal1.PAD1.LAD1")}, {Channel("Canal1", "")}, "/h");
  // Unlike a bridge channel, a missing library does not cost the LAD its entry; the warning comes
  // on top of it.
  EXPECT_NE(conf.entries.find("mirva:LECT1"), std::string::npos);
  ASSERT_EQ(conf.warnings.size(), 1u);
  EXPECT_NE(conf.warnings[0].find("show no card"), std::string::npos);
}

TEST(ReaderConf, WarnsPastPcscdsSixteenReaders) {
  // 16 is the last count without a warning and 17 the first with one; 20 checks that several LADs
  // past the limit still share one warning.
  for (size_t count : {16u, 17u, 20u}) {
    std::vector<ConfiguredLad> lads;
    for (size_t i = 1; i <= count; ++i) {
      lads.push_back(Lad("L" + std::to_string(i), "Canal1.PAD1.LAD" + std::to_string(i)));
    }
    const ReaderConf conf = BuildReaderConf(lads, {Channel("Canal1", "/d/sim.so")}, "/h");
    SCOPED_TRACE(count);
    if (count <= 16) {
      EXPECT_TRUE(conf.warnings.empty());
      continue;
    }
    ASSERT_EQ(conf.warnings.size(), 1u);
    EXPECT_NE(conf.warnings[0].find("at most 16"), std::string::npos);
    EXPECT_NE(conf.warnings[0].find("leaves out L17"), std::string::npos);
    // The list of those left out must start after the sixteenth. Were it one too early, L16 would
    // stand before L17 with a comma behind it.
    EXPECT_EQ(conf.warnings[0].find("L16,"), std::string::npos);
  }
}

}  // namespace
}  // namespace mirvactl
