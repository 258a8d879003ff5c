// Channel activation and the adapters through which sessions and
// exclusivities reach the protocol libraries.
#include "protocol/activation.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "gate/gate.h"
#include "platform/heap_buffer.h"
#include "protocol/calls.h"
#include "protocol/loading.h"
#include "protocol/protocol_table.h"
#include "tree/accessors.h"
#include "tree/search.h"

namespace mirva::protocol {
namespace {

constexpr size_t kIndexBuffer = sizeof(tree::ChannelRecord::index);
constexpr size_t kCharacteristicsBuffer = 255;
constexpr unsigned kMaxChannelSection = 255;
constexpr u16 kMinIndexNumber = 1;
constexpr u16 kMaxIndexNumber = 63;

// The "Index" and "Tcanal" of the "Canal%u" sections, each read once in a
// pass over the channels instead of once per channel that looks past it.
// Forgotten after every ProInit, the one foreign code that runs in the pass
// (it could rewrite the file), so every channel finds the section it found
// when each one read the file again.
struct SectionKeys {
  struct Keys {
    bool indexRead;
    bool typeRead;
    u8 type;
    char index[kIndexBuffer];
  };
  Keys sections[kMaxChannelSection];

  void Forget() { std::memset(static_cast<void*>(sections), 0, sizeof sections); }

  const char* Index(unsigned number, const char* section, const char* iniPath) {
    Keys& keys = sections[number - 1];
    if (!keys.indexRead) {
      platform::ProfileString(section, "Index", "", keys.index, kIndexBuffer, iniPath);
      keys.indexRead = true;
    }
    return keys.index;
  }

  u8 Type(unsigned number, const char* section, const char* iniPath) {
    Keys& keys = sections[number - 1];
    if (!keys.typeRead) {
      keys.type = static_cast<u8>(platform::ProfileInt(section, "Tcanal", 0, iniPath) & 0xFFu);
      keys.typeRead = true;
    }
    return keys.type;
  }
};

// Finds the first "Canal%u" section whose Index and Tcanal match the current
// channel; writes its name into section.
bool FindChannelSection(u8 type, const char* index, SectionKeys& keys, char (&section)[24],
                        const char* iniPath) {
  for (unsigned number = 1; number <= kMaxChannelSection; ++number) {
    std::snprintf(section, sizeof section, "Canal%u", number);
    if (std::strcmp(keys.Index(number, section, iniPath), index) != 0) continue;
    if (keys.Type(number, section, iniPath) == type) return true;
  }
  return false;
}

// Step 4 onwards of the activation of one bound channel, the current one
// (every access below is to its record).
u16 ActivateCurrentChannel(u8 type, u16 k, SectionKeys& keys, char* characteristics,
                           const char* iniPath) {
  if (k < kMinIndexNumber || k > kMaxIndexNumber) {
    (void)tree::SetChannelOutOfService(1);
    return code::kBadChannel;
  }
  char index[kIndexBuffer];
  (void)tree::GetChannelIndex(index);
  char section[24];
  if (!FindChannelSection(type, index, keys, section, iniPath)) {
    (void)tree::SetChannelOutOfService(1);
    return code::kBadChannel;
  }
  platform::ProfileString(section, "Caracteristiques", "?", characteristics, kCharacteristicsBuffer,
                          iniPath);
  u16 length = 0;
  if (characteristics[0] != '?') {
    length = static_cast<u16>(strnlen(characteristics, tree::kMaxCharacteristics));
  }
  (void)tree::SetChannelCharacteristics(reinterpret_cast<const u8*>(characteristics), length);
  (void)tree::SetChannelSessionCount(0);
  (void)tree::SetChannelOutOfService(0);
  return 0;
}

// The protocol of the current channel: 0, or 0x8005 without a current
// channel.
u16 ChannelProtocol(u16* p) {
  return tree::GetChannelProtocol(p) != 0 ? code::kBadProtocol : 0;
}

}  // namespace

u16 ActivateChannels(const Sources& sources, const ChannelSelection& selection) {
  platform::HeapBuffer keyBuffer(sizeof(SectionKeys));
  platform::HeapBuffer characteristics(kCharacteristicsBuffer);
  if (!keyBuffer || !characteristics) return code::kExhausted;
  auto& keys = *new (keyBuffer.data()) SectionKeys;  // trivial: nothing to destroy
  keys.Forget();
  const char* iniPath = sources.iniPath;
  gate::Acquire();
  gate::Hold hold;
  std::array<bool, 255> bound{};
  u16 status = 0;
  // Each access is to the channel just selected: the selection set the
  // channel cursor, and the released ProInit puts it back.
  for (u16 n = 1; tree::FindNextChannel(n) == 0; ++n) {
    status = 0;
    u8 t = 0;
    u16 outOfService = 0;
    u16 p = 0;
    (void)tree::GetChannelType(&t);
    const u16 k = CurrentIndexNumber();
    (void)tree::GetChannelOutOfService(&outOfService);
    if ((selection.channelType != 0 && selection.channelType != t) ||
        (selection.channelIndex != 0 && selection.channelIndex != k)) {
      (void)tree::SetChannelOutOfService(1);
      continue;
    }
    // A channel whose library failed to load stays out of service.
    if (outOfService != 0) continue;
    (void)tree::GetChannelProtocol(&p);
    if (p < bound.size() && !bound[p]) {
      bound[p] = true;
      // ProInit runs with the gate released (the call releases it).
      const u16 result = BindProtocol(p, iniPath);
      keys.Forget();
      if (result != 0) {
        status = result;
        if (t == selection.channelType && k == selection.channelIndex) break;
        continue;
      }
    }
    status = ActivateCurrentChannel(t, k, keys, characteristics.data(), iniPath);
  }
  return status;
}

u16 DisconnectAll(TeardownCalls& calls) {
  u16 status = 0;
  // Each read is of the channel just selected.
  for (u16 n = 1; !calls.Stuck() && tree::FindNextChannel(n) == 0; ++n) {
    u16 p = 0;
    u8 t = 0;
    u16 count = 0;
    (void)tree::GetChannelProtocol(&p);
    (void)tree::GetChannelType(&t);
    const auto k = static_cast<u8>(CurrentIndexNumber());
    (void)tree::GetChannelSessionCount(&count);
    if (calls.Busy(p)) continue;
    status = count > 0
                 ? calls.Run(p, [p, t, k] { return CallProDisconnectAtUnload(p, t, k); }).Status()
                 : Refusal(p, Need::kReady);
  }
  return status;
}

u16 ConnectChannel(u8 channelType, u8 indexNumber) {
  u8 characteristics[MIRVA_CHARACTERISTICS_SIZE];
  if (tree::GetChannelCharacteristics(characteristics, sizeof characteristics) != 0) {
    return code::kCharacteristics;
  }
  u16 p = 0;
  if (u16 refused = ChannelProtocol(&p); refused != 0) return refused;
  const Answer answer = CallProConnect(p, channelType, indexNumber, characteristics);
  if (answer.refused != 0) return answer.refused;
  return answer.result != 0 ? code::kConnect : 0;
}

namespace {
constexpr char kVorlanMarker[] = "VORLAN";
constexpr u16 kVorlanMinSize = 18;
constexpr size_t kVorlanFlagOffset = 17;
constexpr u8 kVorlanFlagMask = 0x04;

// A type-3 channel's last close clears a flag in a LAD context that carries
// the marker.
void ClearVorlanFlag() {
  u32 handle = 0;
  u16 size = 0;
  if (tree::GetLadContext(&handle) != 0 || handle == 0) return;
  (void)tree::GetLadContextSize(&size);  // the LAD's context was just read
  if (size < kVorlanMinSize) return;
  auto* bytes = static_cast<u8*>(platform::BlockLock(handle));
  if (bytes == nullptr) return;
  if (std::memcmp(bytes, kVorlanMarker, sizeof kVorlanMarker - 1) == 0) {
    bytes[kVorlanFlagOffset] = static_cast<u8>(bytes[kVorlanFlagOffset] & ~kVorlanFlagMask);
  }
  platform::BlockUnlock(handle);
}
}  // namespace

u16 DisconnectChannel(u8 channelType, u8 indexNumber) {
  // Refused before anything changes, the LAD context included.
  u16 p = 0;
  if (u16 refused = ChannelProtocol(&p); refused != 0) return refused;
  if (u16 refused = Refusal(p, Need::kLibraryAndReady); refused != 0) return refused;
  u16 count = 0;
  (void)tree::GetChannelSessionCount(&count);  // the protocol read found the channel
  if (count != 0) return 0;
  if (channelType == 3) ClearVorlanFlag();
  return CallProDisconnect(p, channelType, indexNumber).Status();
}

u16 SetExclusivity(u8 channelType, u8 indexNumber, u8 padNumber) {
  u16 p = 0;
  if (u16 refused = ChannelProtocol(&p); refused != 0) return refused;
  return CallProSetExclusivity(p, channelType, indexNumber, padNumber).Status();
}

u16 ReleaseExclusivity(u8 channelType, u8 indexNumber, u8 padNumber) {
  u16 p = 0;
  if (u16 refused = ChannelProtocol(&p); refused != 0) return refused;
  return CallProReleaseExclusivity(p, channelType, indexNumber, padNumber).Status();
}

}  // namespace mirva::protocol
