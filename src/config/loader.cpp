// ReadExeDir and LoadConfiguration: the keys are read in a fixed order, the
// first refused key ends the reading with its code, and what was inserted
// before it stays in the tree.
#include "config/loader.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "platform/heap_buffer.h"
#include "platform/platform.h"
#include "tree/inserts.h"
#include "tree/trees.h"

namespace mirva::config {
namespace {

constexpr size_t kTextBuffer = 255;
// Out of range like any value above 255, yet distinct from it, so LoadConfiguration can answer
// kBadConfig for a missing NbCanaux and kBadCount for one such as 256.
constexpr int32_t kNbCanauxMissing = 1000;
// One above the largest accepted value, so a missing key fails the same range check as a wrong
// one.
constexpr int32_t kCountMissing = 256;
constexpr u16 kProtocolMissing = 65535;
constexpr u16 kMaxProtocol = 99;
constexpr size_t kMaxNameLength = 8;

// Reads through settings.iniPath, which must be filled before LoadConfiguration runs; ReadExeDir
// composes its own path from systemDir instead.
int32_t ReadInt(const char* section, const char* key, int32_t defaultValue) {
  return static_cast<int32_t>(platform::ProfileInt(section, key, defaultValue, settings.iniPath));
}

u32 ReadText(const char* section, const char* key, char* buffer, u32 size) {
  return platform::ProfileString(section, key, "", buffer, size, settings.iniPath);
}

// Both bounds are accepted: with 1 and 255, the value 255 passes and 256 is out.
bool OutOf(int32_t value, int32_t low, int32_t high) {
  return value < low || value > high;
}

// The state of one run over the file.
struct Reader {
  // One buffer serves all levels, and each level overwrites it, so a method must read its own keys
  // before it calls the next level down.
  char* section;   // section name
  char* aliasKey;  // "NomAlias%d"
  char* name;      // name value
  tree::ChannelRecord* channel;
  // The first non-zero value stops the loops at all levels and becomes LoadConfiguration's result.
  u16 status = 0;

  // The three numbers are positions in the file, not addresses: 1, 2, 3 reads section
  // Canal1.PAD2.LAD3, whose LAD key gives the address stored in the tree.
  void ReadNames(int channelNo, int padNo, int ladNo, u8 pad, u8 lad) {
    auto* index = channel->index;
    u8 type = channel->channelType;
    std::snprintf(section, kTextBuffer, "Canal%d.PAD%d.LAD%d", channelNo, padNo, ladNo);
    int32_t ladValue = ReadInt(section, "LAD", kCountMissing);
    if (OutOf(ladValue, 0, 255)) {
      status = code::kBadLad;
      return;
    }
    lad = static_cast<u8>(ladValue);
    status = tree::AddLad(type, index, pad, lad);
    if (status != 0) return;
    // Room for nine characters and the terminator, one more than kMaxNameLength, so a
    // nine-character name is seen as too long instead of being cut to eight and accepted.
    u32 length = ReadText(section, "NomLAD", name, 10);
    if (length == 0 || length > kMaxNameLength) {
      status = code::kBadName;
      return;
    }
    // The LAD's own name is entered as alias 0; the NomAlias keys follow from 1.
    status = tree::AddAlias(type, index, pad, lad, name, 0);
    if (status != 0) return;
    // Optional, unlike NbPAD and NbLAD: without the key the LAD has just its own name.
    int32_t aliases = ReadInt(section, "NbAlias", 0);
    if (OutOf(aliases, 0, 255)) {
      status = code::kBadCount;
      return;
    }
    for (int m = 1; m <= aliases && status == 0; ++m) {
      std::snprintf(aliasKey, kTextBuffer, "NomAlias%d", m);
      length = ReadText(section, aliasKey, name, 20);
      if (length == 0 || length > kMaxNameLength) {
        status = code::kBadName;
      } else {
        status = tree::AddAlias(type, index, pad, lad, name, static_cast<u16>(m));
      }
    }
  }

  void ReadPads(int channelNo, int pads) {
    for (int j = 1; j <= pads && status == 0; ++j) {
      std::snprintf(section, kTextBuffer, "Canal%d.PAD%d", channelNo, j);
      int32_t padValue = ReadInt(section, "PAD", kCountMissing);
      if (OutOf(padValue, 0, 255)) {
        status = code::kBadPad;
        return;
      }
      auto pad = static_cast<u8>(padValue);
      status = tree::AddPad(channel->channelType, channel->index, pad);
      if (status != 0) return;
      int32_t lads = ReadInt(section, "NbLAD", kCountMissing);
      if (OutOf(lads, 1, 255)) {
        status = code::kBadCount;
        return;
      }
      // NbLAD had to be read before this loop, since ReadNames replaces the section name.
      for (int k = 1; k <= lads && status == 0; ++k) ReadNames(channelNo, j, k, pad, 0);
    }
  }

  void ReadChannel(int channelNo) {
    std::snprintf(section, kTextBuffer, "Canal%d", channelNo);
    // The record is shared by all channels of the run; clearing it keeps the previous channel's
    // values out of this one.
    std::memset(channel, 0, sizeof *channel);
    channel->channelType = static_cast<u8>(ReadInt(section, "Tcanal", 0));
    ReadText(section, "Index", channel->index, sizeof channel->index);
    channel->connectionType = static_cast<u16>(ReadInt(section, "Tconnexion", 1));
    channel->protocol = static_cast<u16>(ReadInt(section, "Protocole", kProtocolMissing));
    channel->exclusivityId = 0;
    channel->outOfService = 0;
    // Tested before the upper limit, because 65535 also exceeds kMaxProtocol and would be reported
    // as kBadProtocol.
    if (channel->protocol == kProtocolMissing) {
      status = code::kNoProtocolKey;
    } else if (channel->protocol > kMaxProtocol) {
      status = code::kBadProtocol;
    } else if (channel->channelType == 0 || channel->index[0] == '\0') {
      status = code::kBadChannel;
    }
    if (status != 0) return;
    // Whatever the reason for the tree's refusal, the caller sees kBadCount.
    if (tree::AddChannel(*channel) != 0) {
      status = code::kBadCount;
      return;
    }
    int32_t pads = ReadInt(section, "NbPAD", kCountMissing);
    if (OutOf(pads, 1, 255)) {
      status = code::kBadCount;
      return;
    }
    ReadPads(channelNo, pads);
    // Statuses 1 and 2 come from the tree's inserts. Passed on as they are, they would read as
    // LoadConfiguration's own 1 (tree already built) and 2 (no memory).
    if (status == 1) status = code::kBadCount;
    if (status == 2) status = code::kBadChannel;
  }
};

}  // namespace

u16 ReadExeDir() {
  platform::HeapBuffer directory(kPathSize);
  platform::HeapBuffer path(kPathSize);
  if (!directory || !path) return code::kExhausted;
  // Without a configuration directory (the load could not have the Windows
  // directory) nothing is looked for relative to the current directory.
  if (settings.systemDir[0] == '\0') return code::kNoConfig;
  std::memcpy(directory.data(), settings.systemDir, kPathSize);
  // A path that had to be cut would name another file, so it counts as no configuration.
  if (!JoinPath(path.data(), directory.data(), kIniFileName)) return code::kNoConfig;
  // One open and one read: an initialisation sees one state of the file,
  // whatever replaces it meanwhile.
  if (!platform::ProfileHold(path.data())) return code::kNoConfig;
  platform::ProfileString("DIR", "DirExe", "", settings.exeDir, kPathSize, path.data());
  return 0;
}

ConfigurationSnapshot::~ConfigurationSnapshot() {
  platform::ProfileRelease();
}

u16 LoadConfiguration() {
  // Checked before any key is read, so a repeated call leaves settings.propagErr and the tree as
  // they are.
  if (tree::ResourceTreeBuilt()) return 1;
  platform::HeapBuffer channel(sizeof(tree::ChannelRecord));
  platform::HeapBuffer section(kTextBuffer);
  platform::HeapBuffer aliasKey(kTextBuffer);
  platform::HeapBuffer name(kTextBuffer);
  if (!channel || !section || !aliasKey || !name) return code::kExhausted;

  // The reader borrows the four buffers; they are declared before it and so outlive it.
  Reader reader{section.data(), aliasKey.data(), name.data(),
                reinterpret_cast<tree::ChannelRecord*>(channel.data())};
  int32_t propag = ReadInt("CONFIG", "PropagErrABMAT", 1);
  // Stored before the check, so a refused value such as 2 stays in settings.
  settings.propagErr = static_cast<u16>(propag);
  if (settings.propagErr != 0 && settings.propagErr != 1) return code::kBadConfig;
  int32_t channels = ReadInt("CONFIG", "NbCanaux", kNbCanauxMissing);
  if (channels == kNbCanauxMissing) return code::kBadConfig;
  if (OutOf(channels, 1, 255)) return code::kBadCount;
  for (int n = 1; n <= channels && reader.status == 0; ++n) reader.ReadChannel(n);
  if (reader.status != 0) return reader.status;
  // The walk by name answers from the index from now on; without memory
  // for it the tree is not fully built.
  return tree::BuildNameIndex() ? 0 : code::kBadCount;
}

}  // namespace mirva::config
