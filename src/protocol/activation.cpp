// Channel activation and the adapters through which sessions and
// exclusivities reach the protocol libraries.
#include "protocol/activation.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "gate/gate.h"
#include "platform/heap_buffer.h"
#include "protocol/loading.h"
#include "protocol/protocol_table.h"
#include "tree/accessors.h"
#include "tree/cursors.h"
#include "tree/search.h"

namespace mirva::protocol {
namespace {

constexpr size_t kIndexBuffer = sizeof(tree::ChannelRecord::index);
constexpr size_t kCharacteristicsBuffer = 255;
constexpr unsigned kMaxChannelSection = 255;
constexpr u16 kMinIndexNumber = 1;
constexpr u16 kMaxIndexNumber = 63;

// Finds the first "Canal%u" section whose Index and Tcanal match the current
// channel; writes its name into section.
bool FindChannelSection(u8 type, const char* index, char* indexBuffer, char (&section)[24],
                        const char* iniPath) {
  for (unsigned number = 1; number <= kMaxChannelSection; ++number) {
    std::snprintf(section, sizeof section, "Canal%u", number);
    platform::ProfileString(section, "Index", "", indexBuffer, kIndexBuffer, iniPath);
    if (std::strcmp(indexBuffer, index) != 0) continue;
    if ((platform::ProfileInt(section, "Tcanal", 0, iniPath) & 0xFFu) == type) return true;
  }
  return false;
}

// Step 4 onwards of the activation of one bound channel.
u16 ActivateCurrentChannel(u8 type, u16 k, char* indexBuffer, char* characteristics,
                           const char* iniPath) {
  if (k < kMinIndexNumber || k > kMaxIndexNumber) {
    tree::SetChannelOutOfService(1);
    return code::kBadChannel;
  }
  char index[kIndexBuffer];
  tree::GetChannelIndex(index);
  char section[24];
  if (!FindChannelSection(type, index, indexBuffer, section, iniPath)) {
    tree::SetChannelOutOfService(1);
    return code::kBadChannel;
  }
  platform::ProfileString(section, "Caracteristiques", "?", characteristics, kCharacteristicsBuffer,
                          iniPath);
  u16 length = 0;
  if (characteristics[0] != '?') {
    length = static_cast<u16>(strnlen(characteristics, tree::kMaxCharacteristics));
  }
  tree::SetChannelCharacteristics(reinterpret_cast<const u8*>(characteristics), length);
  tree::SetChannelSessionCount(0);
  tree::SetChannelOutOfService(0);
  return 0;
}

// The entry of the current channel's protocol, or the code refusing it.
u16 ReadyEntry(ProtocolEntry** entry, u16* protocol) {
  u16 p = 0;
  if (tree::GetChannelProtocol(&p) != 0) return code::kBadProtocol;
  ProtocolEntry& found = tables.protocols[p];
  if (found.library == nullptr) return code::kNoLibrary;
  if (found.ready == 0) return code::kNotReady;
  *entry = &found;
  *protocol = p;
  return 0;
}

// A call made with the gate held, published for the exit teardown.
template <class Call>
u16 HeldCall(u16 p, Call&& call) {
  u16 result = 0;
  {
    gate::HeldCallOut out(p);
    result = call();
  }
  CallReturned();
  return result;
}

}  // namespace

u16 ActivateChannels() {
  platform::HeapBuffer indexBuffer(kIndexBuffer);
  platform::HeapBuffer characteristics(kCharacteristicsBuffer);
  if (!indexBuffer || !characteristics) return code::kExhausted;
  char iniPath[config::kPathSize];
  config::BuildIniPath(iniPath);
  gate::Acquire();
  gate::Hold hold;
  std::array<bool, 255> bound{};
  const auto& s = config::settings;
  u16 status = 0;
  for (u16 n = 1; tree::FindChannelByOrdinal(n) == 0; ++n) {
    status = 0;
    u8 t = 0;
    u16 outOfService = 0;
    u16 p = 0;
    tree::GetChannelType(&t);
    const u16 k = CurrentIndexNumber();
    tree::GetChannelOutOfService(&outOfService);
    if ((s.initChannelType != 0 && s.initChannelType != t) ||
        (s.initChannelIndex != 0 && s.initChannelIndex != k)) {
      tree::SetChannelOutOfService(1);
      continue;
    }
    // A channel whose library failed to load stays out of service.
    if (outOfService != 0) continue;
    tree::GetChannelProtocol(&p);
    if (p < bound.size() && !bound[p]) {
      bound[p] = true;
      u16 result = 0;
      {
        tree::ReleasedCall released(p);
        result = BindProtocol(p);
      }
      if (result != 0) {
        status = result;
        if (t == s.initChannelType && k == s.initChannelIndex) break;
        continue;
      }
    }
    status = ActivateCurrentChannel(t, k, indexBuffer.data(), characteristics.data(), iniPath);
  }
  return status;
}

u16 DisconnectAll(TeardownCalls& calls) {
  if (gate::state.initPending.load() != 0 && gate::InitStatus() == 0) return 0;
  u16 status = 0;
  for (u16 n = 1; tree::FindChannelByOrdinal(n) == 0; ++n) {
    u16 p = 0;
    u8 t = 0;
    u16 count = 0;
    tree::GetChannelProtocol(&p);
    tree::GetChannelType(&t);
    const auto k = static_cast<u8>(CurrentIndexNumber());
    tree::GetChannelSessionCount(&count);
    const ProtocolEntry& entry = tables.protocols[p];
    if (calls.Busy(p)) continue;
    if (entry.ready == 0) {
      status = code::kNotReady;
    } else {
      const ProDisconnectFn disconnect = entry.disconnect;
      status = count > 0 ? calls.Call(p, [disconnect, t, k] { return disconnect(t, k); }) : 0;
    }
  }
  return status;
}

u16 ConnectChannel(u8 channelType, u8 indexNumber) {
  u8 characteristics[MIRVA_CHARACTERISTICS_SIZE];
  if (tree::GetChannelCharacteristics(characteristics, sizeof characteristics) != 0) {
    return code::kCharacteristics;
  }
  ProtocolEntry* entry = nullptr;
  u16 p = 0;
  if (u16 refused = ReadyEntry(&entry, &p); refused != 0) return refused;
  const u16 result =
      HeldCall(p, [&] { return entry->connect(channelType, indexNumber, characteristics); });
  return result != 0 ? code::kConnect : 0;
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
  tree::GetLadContextSize(&size);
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
  ProtocolEntry* entry = nullptr;
  u16 p = 0;
  if (u16 refused = ReadyEntry(&entry, &p); refused != 0) return refused;
  u16 count = 0;
  tree::GetChannelSessionCount(&count);
  if (count != 0) return 0;
  if (channelType == 3) ClearVorlanFlag();
  return HeldCall(p, [&] { return entry->disconnect(channelType, indexNumber); });
}

u16 SetExclusivity(u8 channelType, u8 indexNumber, u8 padNumber) {
  ProtocolEntry* entry = nullptr;
  u16 p = 0;
  if (u16 refused = ReadyEntry(&entry, &p); refused != 0) return refused;
  return HeldCall(p, [&] { return entry->setExclusivity(channelType, indexNumber, padNumber); });
}

u16 ReleaseExclusivity(u8 channelType, u8 indexNumber, u8 padNumber) {
  ProtocolEntry* entry = nullptr;
  u16 p = 0;
  if (u16 refused = ReadyEntry(&entry, &p); refused != 0) return refused;
  return HeldCall(p,
                  [&] { return entry->releaseExclusivity(channelType, indexNumber, padNumber); });
}

}  // namespace mirva::protocol
