// Loading and binding protocol libraries. Every protocol number used by a
// channel gets its library loaded and identified once; binding resolves the
// nine entry points and calls ProInit. A library is looked for in the
// Windows directory; a bare file name not found there is then looked for in
// the folder "mirva" beside the library itself, where packages install them.
#include "protocol/loading.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "platform/heap_buffer.h"
#include "protocol/protocol_table.h"
#include "tree/accessors.h"
#include "tree/search.h"

namespace mirva::protocol {
namespace {

constexpr size_t kNameBuffer = 256;
constexpr size_t kHandledMax = 255;

struct HandledList {
  u16 numbers[kHandledMax];
  u16 count;
  bool Contains(u16 p) const {
    for (u16 i = 0; i < count; ++i) {
      if (numbers[i] == p) return true;
    }
    return false;
  }
};

template <class Fn>
Fn Resolve(platform::LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(platform::LibrarySymbol(library, name));
}

void Identify(u16 p, ProtocolEntry& entry) {
  entry.identify = Resolve<ProIdentifyFn>(entry.library, "ProIdentify");
  if (entry.identify == nullptr) return;
  u8 buffer[MIRVA_IDENTIFY_BUFFER_SIZE] = {};
  if (entry.identify(buffer) != 0) return;
  IdentTable& ident = tables.ident;
  if (ident.count >= ident.entries.size()) return;
  MirvaIdentEntry& added = ident.entries[ident.count++];
  added.protocol = p;
  std::memcpy(added.version, buffer + MIRVA_IDENTIFY_VERSION_OFFSET, sizeof added.version);
}

bool IsLetter(char c, char letter) {
  return std::tolower(static_cast<unsigned char>(c)) == letter;
}

}  // namespace

bool RewriteW32Name(char* name) {
  size_t length = std::strlen(name);
  for (size_t i = length; i-- > 6;) {
    char* at = name + i - 6;
    if (IsLetter(at[0], 'w') && at[1] == '3' && at[2] == '2' && at[3] == '.' &&
        IsLetter(at[4], 'd') && IsLetter(at[5], 'l') && IsLetter(at[6], 'l')) {
      at[1] = '6';
      at[2] = '4';
      return true;
    }
  }
  return false;
}

platform::LibraryHandle LoadProtocolLibrary(const char* path) {
  // Not a regular file (a FIFO would hold the loader's open): not loaded.
  if (!platform::RegularFileReadable(path)) return nullptr;
  if (std::strstr(path, "w16") != nullptr || std::strstr(path, "W16") != nullptr) return nullptr;
  return platform::LoadLibraryFile(path);
}

namespace {

// WinDir + name; failing that, a bare name from the installed folder.
platform::LibraryHandle LoadNamedLibrary(const char* name, char* path) {
  config::JoinPath(path, config::settings.winDir, name);
  platform::LibraryHandle library = LoadProtocolLibrary(path);
  if (library != nullptr || config::settings.protocolDir[0] == '\0' ||
      !config::IsBareFileName(name)) {
    return library;
  }
  // A name cut to fit would name another file: nothing is loaded then.
  if (!config::JoinPath(path, config::settings.protocolDir, name)) return nullptr;
  return LoadProtocolLibrary(path);
}

}  // namespace

u16 LoadProtocolLibraries() {
  platform::HeapBuffer name(kNameBuffer);
  platform::HeapBuffer path(config::kPathSize);
  if (!name || !path) return code::kExhausted;
  char iniPath[config::kPathSize];
  config::BuildIniPath(iniPath);
  HandledList handled{};
  u16 result = 0;
  for (u16 n = 1; result == 0 && tree::FindChannelByOrdinal(n) == 0; ++n) {
    u16 p = 0;
    tree::GetChannelProtocol(&p);
    if (handled.Contains(p) || handled.count >= kHandledMax) continue;
    const u16 k = CurrentIndexNumber();
    handled.numbers[handled.count++] = p;
    char section[24];
    std::snprintf(section, sizeof section, "Protocole%u", static_cast<unsigned>(p));
    platform::ProfileString(section, "NomLib", "?", name.data(), kNameBuffer, iniPath);
    ProtocolEntry& entry = tables.protocols[p];
    entry.library = LoadNamedLibrary(name.data(), path.data());
    if (platform::NativeArchitecture() == platform::kArchitectureAmd64 &&
        entry.library == nullptr) {
      RewriteW32Name(name.data());
      entry.library = LoadNamedLibrary(name.data(), path.data());
    }
    if (entry.library == nullptr) {
      tree::SetChannelOutOfService(1);
      if (k == config::settings.initChannelIndex) result = code::kNoLibrary;
      continue;
    }
    Identify(p, entry);
    CallReturned();  // after the load too: the library's statics are registered then
    tree::SetChannelOutOfService(0);
  }
  return result;
}

u16 BindProtocol(u16 p) {
  ProtocolEntry& entry = tables.protocols[p];
  if (entry.library == nullptr) return code::kNoLibrary;
  platform::HeapBuffer path(config::kPathSize);
  if (!path) return code::kExhausted;
  config::BuildIniPath(path.data());
  platform::LibraryHandle library = entry.library;
  entry.init = Resolve<ProInitFn>(library, "ProInit");
  entry.termin = Resolve<ProTerminFn>(library, "ProTermin");
  entry.getStatus = Resolve<ProGetStatusFn>(library, "ProGetStatus");
  entry.identify = Resolve<ProIdentifyFn>(library, "ProIdentify");
  entry.exchange = Resolve<ProExchangeFn>(library, "ProExchange");
  entry.setExclusivity = Resolve<ProSetExclusivityFn>(library, "ProSetExclusivity");
  entry.releaseExclusivity = Resolve<ProReleaseExclusivityFn>(library, "ProReleaseExclusivity");
  entry.connect = Resolve<ProConnectFn>(library, "ProConnect");
  entry.disconnect = Resolve<ProDisconnectFn>(library, "ProDisconnect");
  if (!entry.init || !entry.termin || !entry.getStatus || !entry.identify || !entry.exchange ||
      !entry.setExclusivity || !entry.releaseExclusivity || !entry.connect || !entry.disconnect) {
    return code::kMissingEntry;
  }
  u16 result = entry.init(p, path.data(), 0);
  CallReturned();
  if (result == 0) entry.ready = 1;
  return result;
}

u16 UnloadProtocolLibraries(TeardownCalls& calls) {
  u16 failed = 0;
  for (size_t p = 0; p + 1 < kProtocolSlots; ++p) {
    ProtocolEntry& entry = tables.protocols[p];
    const auto protocol = static_cast<u16>(p);
    if (entry.library == nullptr) continue;
    if (entry.ready != 0 && entry.termin != nullptr && !calls.Busy(protocol)) {
      const ProTerminFn termin = entry.termin;
      failed |= calls.Call(protocol, [termin] {
        termin();
        return u16{0};
      });
    }
    // Its call still out: the library stays where the call returns to.
    if (calls.Busy(protocol)) {
      failed = 1;
      continue;
    }
    platform::FreeLibraryHandle(entry.library);
    entry.library = nullptr;
  }
  return failed;
}

}  // namespace mirva::protocol
