// The trace dump against the module directly: every record of the widest
// legal tree reaches the file, in walk order and with the bytes the n-th-node
// searches give; a trace path that is not a plain file of ours is never
// written through or removed; a trace file with a second name is replaced,
// not written through; a name too long for a path is never cut to fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/load_state.h"
#include "harness.h"
#include "special_files.h"
#include "trace/trace.h"
#include "tree/accessors.h"
#include "tree/cursors.h"
#include "tree/inserts.h"
#include "tree/records.h"
#include "tree/search.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace mirva::test {
namespace {

namespace fs = std::filesystem;
using namespace mirva::tree;

// One trace entry as read back from the file.
struct Entry {
  char tag;
  std::string record;
};

// Splits a trace file into its entries; an unknown tag or a cut record ends
// the list with a '?' entry.
std::vector<Entry> Entries(const std::string& bytes) {
  std::vector<Entry> entries;
  size_t at = 0;
  while (at < bytes.size()) {
    u16 kind = 1;
    while (kind <= KIND_ALIAS && KindTag(kind) != bytes[at]) ++kind;
    const size_t size = RecordSize(kind);
    if (kind > KIND_ALIAS || at + 1 + size > bytes.size()) {
      entries.push_back({'?', {}});
      break;
    }
    entries.push_back({bytes[at], bytes.substr(at + 1, size)});
    at += 1 + size;
  }
  return entries;
}

// The record the n-th-node search of a tree selects (what usDump hands out).
Entry Selected(u16 tree, u16 n) {
  u16 kind = 0;
  const u16 found =
      tree == TREE_SESSION ? SelectSessionNode(n, &kind) : SelectResourceNode(n, &kind);
  if (found != 0) return {'?', {}};
  std::string record(RecordSize(kind), '\0');
  if (CopyRecordOfKind(kind, record.data()) != 0) return {'?', {}};
  return {KindTag(kind), record};
}

// The names in a directory, sorted.
std::vector<std::string> FilesIn(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.unixPath())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class TraceDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::ResetLoadState();
    std::strcpy(trace::traceState.directory, dir.dir().c_str());
  }
  void TearDown() override {
    (void)FreeResourceTree();
    (void)FreeSessionTree();
  }

  ScratchDir dir;
};

// 255 channels x 255 PADs x 1 LAD with one name each: 195,330 records, far
// more than a 16-bit count reaches.
bool BuildWideTree() {
  for (unsigned c = 1; c <= 255; ++c) {
    ChannelRecord channel{};
    channel.channelType = 2;
    std::snprintf(channel.index, sizeof channel.index, "%u", c);
    if (AddChannel(channel) != 0) return false;
    for (unsigned p = 0; p < 255; ++p) {
      char name[16];
      std::snprintf(name, sizeof name, "c%02xp%02x", c, p);
      const auto pad = static_cast<u8>(p);
      if (AddPad(2, channel.index, pad) != 0 || AddLad(2, channel.index, pad, 0) != 0 ||
          AddAlias(2, channel.index, pad, 0, name, 0) != 0) {
        return false;
      }
    }
  }
  return AddSession("CLIENT", "c01p00", 1) == 0 && AddSession("CLIENT", "c01p01", 2) == 0;
}

TEST_F(TraceDumpTest, EveryRecordOfTheWidestTreeReachesTheFileInWalkOrder) {
  ASSERT_TRUE(BuildWideTree());
  ASSERT_EQ(trace::DumpTrees(), 0);
  const std::vector<Entry> entries = Entries(dir.Read("mirva.trc"));
  constexpr size_t kResourceRecords = 255 + 255 * 255 * 3;
  ASSERT_EQ(entries.size(), 3 + kResourceRecords);

  // The order: the client, its two sessions, then channels, PADs and names
  // in reverse insertion order, each LAD between its PAD and its name.
  std::string tags(entries.size(), ' ');
  for (size_t i = 0; i < entries.size(); ++i) tags[i] = entries[i].tag;
  EXPECT_EQ(tags.substr(0, 3), "$##");
  size_t at = 3;
  for (unsigned c = 255; c >= 1 && at < entries.size(); --c) {
    const auto* channel = reinterpret_cast<const ChannelRecord*>(entries[at++].record.data());
    ASSERT_EQ(std::string(channel->index), std::to_string(c)) << "entry " << at - 1;
    for (int p = 254; p >= 0; --p, at += 3) {
      ASSERT_EQ(tags.substr(at, 3), "%@&") << "entry " << at;
      const auto* pad = reinterpret_cast<const PadRecord*>(entries[at].record.data());
      ASSERT_EQ(pad->padNumber, p) << "entry " << at;
      char name[16];
      std::snprintf(name, sizeof name, "c%02xp%02x", c, static_cast<unsigned>(p));
      ASSERT_STREQ(reinterpret_cast<const AliasRecord*>(entries[at + 2].record.data())->name, name);
    }
  }
  EXPECT_EQ(at, entries.size());

  // The bytes are those of the searches, at the start and up to the last
  // position a 16-bit index reaches.
  for (u16 n = 1; n <= 3; ++n) {
    const Entry selected = Selected(TREE_SESSION, n);
    EXPECT_EQ(selected.tag, entries[n - 1].tag) << n;
    EXPECT_EQ(selected.record, entries[n - 1].record) << n;
  }
  for (const u16 n : {u16{1}, u16{2}, u16{3}, u16{4}, u16{5}, u16{766}, u16{65534}, u16{65535}}) {
    const Entry selected = Selected(TREE_RESOURCE, n);
    EXPECT_EQ(selected.tag, entries[n + 2].tag) << n;
    EXPECT_EQ(selected.record, entries[n + 2].record) << n;
  }
}

// A reader walking a tree position by position, as usDump does (the record
// at n, then a look at n + 1), gets exactly the records of the walk, one
// step each; a tree that changes shape between two calls is searched again.
TEST_F(TraceDumpTest, AnInOrderWalkGivesTheRecordsOfTheTree) {
  ASSERT_TRUE(BuildWideTree());
  ASSERT_EQ(trace::DumpTrees(), 0);
  const std::vector<Entry> entries = Entries(dir.Read("mirva.trc"));
  ASSERT_EQ(entries.size(), 3 + 255 + 255 * 255 * 3u);
  size_t at = 3;  // the resource tree's first entry
  for (u16 n = 1; n < UINT16_MAX && at < entries.size(); ++n, ++at) {
    const Entry selected = Selected(TREE_RESOURCE, n);
    ASSERT_EQ(selected.tag, entries[at].tag) << n;
    ASSERT_EQ(selected.record, entries[at].record) << n;
    u16 kind = 0;
    ASSERT_EQ(SelectResourceNode(static_cast<u16>(n + 1), &kind), 0) << n;
  }
  // The session tree changes between two positions: the walk goes on with
  // what a search from the root gives.
  EXPECT_EQ(Selected(TREE_SESSION, 1).tag, '$');
  EXPECT_EQ(Selected(TREE_SESSION, 2).tag, '#');
  ASSERT_EQ(AddSession("ANOTHER", "c01p02", 3), 0);  // a new client, first in the tree
  const Entry second = Selected(TREE_SESSION, 2);
  EXPECT_EQ(second.tag, '#');
  EXPECT_EQ(reinterpret_cast<const SessionRecord*>(second.record.data())->sessionNumber, 3);
  EXPECT_EQ(Selected(TREE_SESSION, 3).tag, '$');
  ASSERT_EQ(RemoveSession(3), 0);
  EXPECT_EQ(Selected(TREE_SESSION, 3).tag, '#');
  EXPECT_EQ(Selected(TREE_SESSION, 4).tag, '?') << "the tree ends at 3";
}

TEST_F(TraceDumpTest, UnloadRemovesOnlyTheFileTheDumpWrote) {
  ChannelRecord channel{};
  channel.channelType = 2;
  std::strcpy(channel.index, "1");
  ASSERT_EQ(AddChannel(channel), 0);

  // Nothing written yet: a file already there is not ours.
  dir.Write("mirva.trc", "left by someone else");
  EXPECT_EQ(trace::DeleteTraceFile(), 0);
  EXPECT_EQ(dir.Read("mirva.trc"), "left by someone else");

  // Written by the dump: removed.
  ASSERT_EQ(trace::DumpTrees(), 0);
  EXPECT_EQ(dir.Read("mirva.trc").size(), 91u);
  EXPECT_EQ(trace::DeleteTraceFile(), 0);
  EXPECT_FALSE(dir.Exists("mirva.trc"));

  // Written, then replaced by another file under the same name: kept.
  ASSERT_EQ(trace::DumpTrees(), 0);
  dir.Write("other", "another file");
  fs::rename(dir.file("other"), dir.file("mirva.trc"));
  EXPECT_EQ(trace::DeleteTraceFile(), 0);
  EXPECT_EQ(dir.Read("mirva.trc"), "another file");
}

TEST_F(TraceDumpTest, APathThatIsNoPlainFileIsSkippedAndLeftAlone) {
  ChannelRecord channel{};
  channel.channelType = 2;
  std::strcpy(channel.index, "1");
  ASSERT_EQ(AddChannel(channel), 0);
  for (const SpecialFile kind : {SpecialFile::kDirectory, SpecialFile::kSymbolicLink,
                                 SpecialFile::kDanglingLink, SpecialFile::kFifo}) {
    SCOPED_TRACE(Describe(kind));
    dir.Write("victim", "precious");
    const fs::path at = dir.file("mirva.trc");
    // A FIFO without a reader: opening it for writing would wait.
    if (!MakeSpecialFile(at, kind, dir.file("victim"))) {
      std::printf("not on this target: %s\n", Describe(kind));
      continue;
    }
    const fs::file_type type = fs::symlink_status(at).type();
    EXPECT_EQ(trace::DumpTrees(), 1);
    EXPECT_EQ(trace::DeleteTraceFile(), 0);
    EXPECT_EQ(fs::symlink_status(at).type(), type) << "the thing itself stays";
    EXPECT_EQ(dir.Read("victim"), "precious");
    EXPECT_FALSE(dir.Exists("victim.absent"));
    std::error_code error;
    fs::remove(at, error);
  }
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"victim"}) << "no fresh file left";
}

// A trace file that has gained a second name (a hard-link backup) keeps
// being written: each dump replaces the trace name, the other name keeps
// the bytes it had and is never written through, and no fresh file stays.
TEST_F(TraceDumpTest, ATraceFileWithASecondNameIsReplacedNotWrittenThrough) {
  ChannelRecord channel{};
  channel.channelType = 2;
  std::strcpy(channel.index, "1");
  ASSERT_EQ(AddChannel(channel), 0);
  ASSERT_EQ(trace::DumpTrees(), 0);
  const std::string first = dir.Read("mirva.trc");
  ASSERT_EQ(first.size(), 91u);
  const fs::path backup = fs::path(dir.unixPath()) / "backup.trc";
  fs::create_hard_link(fs::path(dir.unixPath()) / "mirva.trc", backup);
#ifndef _WIN32
  ASSERT_EQ(fs::hard_link_count(backup), 2u);  // mingw's answers 1 under Wine
#endif
  ASSERT_EQ(dir.Read("backup.trc"), first);

  ASSERT_EQ(AddSession("CLIENT", "LECT1", 1), 0);
  EXPECT_EQ(trace::DumpTrees(), 0);
  EXPECT_EQ(dir.Read("mirva.trc").size(), 61u + 65u + 91u) << "the new dump";
  EXPECT_EQ(dir.Read("backup.trc"), first) << "the other name keeps its bytes";
#ifndef _WIN32
  EXPECT_EQ(fs::hard_link_count(backup), 1u);
#endif
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"backup.trc", "mirva.trc"}));

  // The unload removes the file its dumps wrote, never the other name.
  EXPECT_EQ(trace::DeleteTraceFile(), 0);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"backup.trc"});
  EXPECT_EQ(dir.Read("backup.trc"), first);
}

// A dump that cannot replace the trace name (here: the name of the fresh
// file would be too long for a path) is skipped; nothing under any other
// name is written, and the trace file stays as the last dump left it.
// Where the system does not allow the replace, the dump is skipped: on
// Windows a reader holding the trace file without delete sharing. The file
// keeps the last dump, and the fresh file is gone again.
TEST_F(TraceDumpTest, ADumpThatCannotReplaceTheTraceFileIsSkipped) {
#ifndef _WIN32
  std::printf("not on this target: a reader cannot keep a name from being replaced\n");
#else
  ChannelRecord channel{};
  channel.channelType = 2;
  std::strcpy(channel.index, "1");
  ASSERT_EQ(AddChannel(channel), 0);
  ASSERT_EQ(trace::DumpTrees(), 0);
  const std::string first = dir.Read("mirva.trc");
  HANDLE reader = CreateFileA(dir.file("mirva.trc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_EQ(AddSession("CLIENT", "LECT1", 1), 0);
  EXPECT_EQ(trace::DumpTrees(), 1);
  CloseHandle(reader);
  EXPECT_EQ(dir.Read("mirva.trc"), first);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"mirva.trc"}) << "no fresh file left";
  EXPECT_EQ(trace::DumpTrees(), 0) << "the next dump, with the reader gone";
  EXPECT_EQ(dir.Read("mirva.trc").size(), 61u + 65u + 91u);
#endif
}

TEST_F(TraceDumpTest, ADumpWhoseFreshFileWouldNotFitIsSkipped) {
  ChannelRecord channel{};
  channel.channelType = 2;
  std::strcpy(channel.index, "1");
  ASSERT_EQ(AddChannel(channel), 0);
  const size_t room = config::kPathSize - 1 - dir.dir().size();
  struct Case {
    size_t length;  // of the trace file's name
    u16 result;
  };
  // ".<pid>.new" needs at least 6 more characters; the trace name itself
  // must fit too.
  const Case cases[] = {{room - 20, 0}, {room - 5, 1}, {room, 1}, {room + 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string name(c.length, 't');
    std::snprintf(trace::traceState.fileName, sizeof trace::traceState.fileName, "%s",
                  name.c_str());
    EXPECT_EQ(trace::DumpTrees(), c.result);
    const std::vector<std::string> files = FilesIn(dir);
    if (c.result == 0) {
      EXPECT_EQ(files, std::vector<std::string>{name});
    } else {
      EXPECT_TRUE(files.empty()) << files.front();
    }
    EXPECT_EQ(trace::DeleteTraceFile(), 0);
    EXPECT_TRUE(FilesIn(dir).empty());
  }
}

}  // namespace
}  // namespace mirva::test
