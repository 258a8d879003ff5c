// What the handler looks at before it lets the library read a
// configuration inside pcscd: who can change the files, which protocol
// library each channel loads, and whether that is the PC/SC bridge.
#include "configuration_review.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "pcsc/identity.h"

namespace mirva::ifd {
namespace {

using test::ScratchDir;

// The kernel gives a new file the effective uid as its owner, so scratch files written by this
// process count as its own in each call that passes this value.
const unsigned kMe = static_cast<unsigned>(geteuid());

struct ModeCase {
  const char* what;
  mode_t folder;
  mode_t file;
  // Looked up as a substring, because the full message may hold a scratch path that differs on
  // each run. The folder cases begin with a space for that reason: the folder's path comes before
  // it.
  const char* refusal;  // "" when accepted
};

// The sticky case is refused here although a sticky folder higher up is accepted below. The sticky
// bit stops others from renaming or deleting what is there, but in the folder that holds the file
// they can still add files.
TEST(IfdReview, FilesGroupOrOthersCanChangeAreRefused) {
  const ModeCase cases[] = {
      {"closed", 0755, 0644, ""},
      {"read-only", 0500, 0400, ""},
      {"file writable by group", 0755, 0664, "mirva.ini is writable by group or others"},
      {"file writable by others", 0755, 0646, "mirva.ini is writable by group or others"},
      {"folder writable by group", 0775, 0644, " is writable by group or others"},
      {"folder writable by all, sticky", 01777, 0644, " is writable by group or others"},
  };
  for (const ModeCase& c : cases) {
    ScratchDir dir;
    dir.Write("mirva.ini", "[CONFIG]\n");
    const std::string file = dir.unixPath() + "/mirva.ini";
    ASSERT_EQ(chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(chmod(dir.unixPath().c_str(), c.folder), 0);
    const std::string why = ChangeableByOthers(file, kMe);
    // The verdict is already in why, so the folder can get its owner's write bit back. After the
    // 0500 case an ordinary user could not remove mirva.ini from it otherwise.
    chmod(dir.unixPath().c_str(), 0700);
    if (c.refusal[0] == '\0') {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST(IfdReview, AnOpenFolderHigherUpIsRefusedUnlessSticky) {
  ScratchDir outer;
  outer.MakeDir("inner");
  outer.Write("inner/mirva.ini", "[CONFIG]\n");
  const std::string file = outer.unixPath() + "/inner/mirva.ini";
  ASSERT_EQ(chmod((outer.unixPath() + "/inner").c_str(), 0755), 0);
  // Accepted first, so that the refusal below can come only from the mode of outer, the one thing
  // changed in between.
  EXPECT_EQ(ChangeableByOthers(file, kMe), "");
  // Others could rename inner/ away and put their own in its place.
  ASSERT_EQ(chmod(outer.unixPath().c_str(), 0777), 0);
  // The whole text is compared here: the folder named must be outer, not inner, whose 0755 is
  // fine.
  EXPECT_EQ(ChangeableByOthers(file, kMe), outer.unixPath() + " is writable by group or others");
  ASSERT_EQ(chmod(outer.unixPath().c_str(), 01777), 0);  // as /tmp: they cannot
  EXPECT_EQ(ChangeableByOthers(file, kMe), "");
  chmod(outer.unixPath().c_str(), 0700);
}

TEST(IfdReview, ALinkIsJudgedByWhatItLeadsTo) {
  ScratchDir closed;
  ScratchDir open;
  open.Write("mirva.ini", "[CONFIG]\n");
  const std::string target = open.unixPath() + "/mirva.ini";
  const std::string link = closed.unixPath() + "/mirva.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The link's own folder stays as it is throughout. Only the target's folder changes before the
  // next call, so a check that looked at the link's path alone would accept both times.
  EXPECT_EQ(ChangeableByOthers(link, kMe), "");
  ASSERT_EQ(chmod(open.unixPath().c_str(), 0777), 0);
  EXPECT_NE(ChangeableByOthers(link, kMe).find(open.unixPath() + " is writable"),
            std::string::npos);
  chmod(open.unixPath().c_str(), 0700);
}

TEST(IfdReview, FilesOfAnotherUserAreRefused) {
  ScratchDir dir;
  dir.Write("mirva.ini", "[CONFIG]\n");
  const std::string file = dir.unixPath() + "/mirva.ini";
  EXPECT_EQ(ChangeableByOthers(file, kMe), "");
  // Giving a file away takes root, so an ordinary run changes the asker instead: with uid 1000,
  // asking as 1001 makes the file a stranger's. That fails for root, whose files are accepted for
  // any asker, hence the real chown in the other branch.
  if (kMe != 0) {
    // Root's files are accepted whoever asks; ours only when we are the owner.
    EXPECT_NE(ChangeableByOthers(file, kMe + 1).find("belongs to another user"), std::string::npos);
  } else {
    ASSERT_EQ(chown(file.c_str(), 12345, 12345), 0);
    EXPECT_NE(ChangeableByOthers(file, 0).find("mirva.ini belongs to another user"),
              std::string::npos);
    // The folder still belongs to root and the file to 12345; both owners pass when 12345 asks.
    EXPECT_EQ(ChangeableByOthers(file, 12345), "");
  }
  // A file that is not there yields a reason, not the empty string that means accepted.
  EXPECT_NE(ChangeableByOthers(dir.unixPath() + "/absent.ini", kMe).find("cannot be examined"),
            std::string::npos);
}

TEST(IfdReview, TheBridgeIsKnownByItsMarkWhateverItsName) {
  ScratchDir dir;
  dir.CopyBuilt("protocols/pcsc/mirvapcsc.so", "renamed.so");
  // The simulator takes the bridge's usual file name, so a check that went by name would get both
  // of the first two answers wrong.
  dir.CopyBuilt("protocols/simulator/mirvasim.so", "mirvapcsc.so");
  EXPECT_TRUE(CarriesBridgeMark(dir.unixPath() + "/renamed.so"));
  EXPECT_FALSE(CarriesBridgeMark(dir.unixPath() + "/mirvapcsc.so"));
  EXPECT_FALSE(CarriesBridgeMark(dir.unixPath() + "/absent.so"));
}

TEST(IfdReview, AFifoInPlaceOfALibraryIsNotWaitedFor) {
  ScratchDir dir;
  const std::string fifo = dir.unixPath() + "/bridge.so";
  // Opening a FIFO for reading normally blocks until a writer comes. If that happened here the
  // test would hang instead of failing an expectation.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(CarriesBridgeMark(fifo));  // returns at once: nobody writes to it
}

TEST(IfdReview, TheMarkIsFoundAcrossReadChunksAndNotWhenCut) {
  const std::string mark = pcsc::kBridgeIdentity;
  ScratchDir dir;
  // Reads go by 64 KiB: a mark straddling a boundary, at the very end, and
  // one missing its last character.
  for (size_t at : {size_t{0}, size_t{65536 - 5}, size_t{65536}, size_t{3 * 65536 - 1}}) {
    // At 65531 the mark's first five bytes end one chunk and the rest open the next; at 65536 it
    // starts exactly on a chunk; at 196607 a single byte ends the third chunk. The tail keeps the
    // mark from also being the end of the file.
    dir.Write("f", std::string(at, 'x') + mark + "tail");
    EXPECT_TRUE(CarriesBridgeMark(dir.unixPath() + "/f")) << at;
  }
  dir.Write("f", std::string(65530, 'x') + mark);
  EXPECT_TRUE(CarriesBridgeMark(dir.unixPath() + "/f"));
  // The partial match carried over the boundary at 65536 meets the end of the file one character
  // short, and must not count.
  dir.Write("f", std::string(65530, 'x') + mark.substr(0, mark.size() - 1));
  EXPECT_FALSE(CarriesBridgeMark(dir.unixPath() + "/f"));
}

TEST(IfdReview, ChannelLibrariesAreFoundAsTheLibraryFindsThem) {
  ScratchDir windows;
  ScratchDir installed;
  windows.Write("mirva.ini",
                "[CONFIG]\nNbCanaux=5\n"
                "[Canal1]\nProtocole=1\n[Canal2]\nProtocole=2\n[Canal3]\nProtocole=3\n"
                "[Canal4]\nTcanal=1\n[Canal5]\nProtocole=4\n"
                "[Protocole1]\nNomLib=here.so\n[Protocole2]\nNomLib=installed.so\n"
                "[Protocole3]\nNomLib=absent.so\n[Protocole4]\nNomLib=bridge.so\n");
  // Plain text is enough for the lookup: the path is reported because the file exists, whatever it
  // holds.
  windows.Write("here.so", "not really a library");
  installed.Write("installed.so", "nor this");
  windows.CopyBuilt("protocols/pcsc/mirvapcsc.so", "bridge.so");
  const auto channels = ChannelLibraries(windows.unixPath() + "/mirva.ini",
                                         windows.unixPath() + "/", installed.unixPath() + "/");
  // The result is indexed by position, not by channel number: with Canal4 skipped, Canal5 is at
  // index 3. The assertion stops the test before an index could run past the end.
  ASSERT_EQ(channels.size(), 4u);  // Canal4 has no Protocole key
  EXPECT_EQ(channels[0].channel, "Canal1");
  EXPECT_EQ(channels[0].path, windows.unixPath() + "/here.so");
  EXPECT_EQ(channels[1].path, installed.unixPath() + "/installed.so");
  // A library found in neither folder keeps its entry, with the configured name and an empty path.
  EXPECT_EQ(channels[2].name, "absent.so");
  EXPECT_EQ(channels[2].path, "");
  EXPECT_EQ(channels[3].channel, "Canal5");
  EXPECT_TRUE(channels[3].bridge);
  EXPECT_FALSE(channels[0].bridge || channels[1].bridge || channels[2].bridge);
  // Without the installed folder, a bare name is looked for nowhere else.
  EXPECT_EQ(
      ChannelLibraries(windows.unixPath() + "/mirva.ini", windows.unixPath() + "/", "")[1].path,
      "");
}

}  // namespace
}  // namespace mirva::ifd
