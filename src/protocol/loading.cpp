// Loading and binding protocol libraries. Every protocol number used by a
// channel gets its library loaded and identified once; binding resolves the
// nine entry points and calls ProInit. A library is looked for in the
// Windows directory; a bare file name not found there is then looked for in
// the folder "mirva" beside the library itself, where packages install them.
#include "protocol/loading.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/heap_buffer.h"
#include "protocol/binding.h"
#include "protocol/calls.h"
#include "protocol/protocol_table.h"
#include "shared/paths.h"
#include "tree/accessors.h"
#include "tree/search.h"

namespace mirva::protocol {
namespace {

// Room for a whole path: a NomLib the read had to cut is too long to be
// joined to any directory, so it is never loaded under the cut name.
constexpr size_t kNameBuffer = config::kPathSize;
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

// ProIdentify, when the library has it; an entry in the identification
// table when it answers 0. True when it was called.
bool Identify(u16 p, ProtocolEntry& entry) {
  if (!BindEntryPoint(entry, shared::EntryPoint::kIdentify)) return false;
  u8 buffer[MIRVA_IDENTIFY_BUFFER_SIZE] = {};
  if (CallProIdentify(p, buffer).Status() != 0) return true;
  IdentTable& ident = tables.ident;
  if (ident.count >= ident.entries.size()) return true;
  MirvaIdentEntry& added = ident.entries[ident.count++];
  added.protocol = p;
  std::memcpy(added.version, buffer + MIRVA_IDENTIFY_VERSION_OFFSET, sizeof added.version);
  return true;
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
platform::LibraryHandle LoadNamedLibrary(const Sources& sources, const char* name, char* path) {
  // A name cut to fit would name another file: that one counts as absent.
  platform::LibraryHandle library = nullptr;
  if (config::JoinToDirectory(path, sources.winDir, name)) library = LoadProtocolLibrary(path);
  if (library != nullptr || sources.protocolDir[0] == '\0' || !config::IsBareFileName(name)) {
    return library;
  }
  if (!config::JoinToDirectory(path, sources.protocolDir, name)) return nullptr;
  return LoadProtocolLibrary(path);
}

}  // namespace

u16 LoadProtocolLibraries(const Sources& sources, const ChannelSelection& selection) {
  platform::HeapBuffer name(kNameBuffer);
  platform::HeapBuffer path(config::kPathSize);
  if (!name || !path) return code::kExhausted;
  const char* iniPath = sources.iniPath;
  HandledList handled{};
  u16 result = 0;
  // Each access is to the channel just selected.
  for (u16 n = 1; result == 0 && tree::FindNextChannel(n) == 0; ++n) {
    u16 p = 0;
    (void)tree::GetChannelProtocol(&p);
    if (handled.Contains(p) || handled.count >= kHandledMax) continue;
    const u16 k = CurrentIndexNumber();
    handled.numbers[handled.count++] = p;
    char section[24];
    std::snprintf(section, sizeof section, "Protocole%u", static_cast<unsigned>(p));
    platform::ProfileString(section, "NomLib", "?", name.data(), kNameBuffer, iniPath);
    ProtocolEntry& entry = tables.protocols[p];
    entry.library = LoadNamedLibrary(sources, name.data(), path.data());
    if (platform::NativeArchitecture() == platform::kArchitectureAmd64 &&
        entry.library == nullptr) {
      RewriteW32Name(name.data());
      entry.library = LoadNamedLibrary(sources, name.data(), path.data());
    }
    if (entry.library == nullptr) {
      (void)tree::SetChannelOutOfService(1);
      if (k == selection.channelIndex) result = code::kNoLibrary;
      continue;
    }
    // Loading ran the library's constructors, which may register for exit:
    // the exit order is put right after them, by ProIdentify's call or here.
    if (!Identify(p, entry)) AfterLibraryCode();
    (void)tree::SetChannelOutOfService(0);
  }
  return result;
}

u16 BindProtocol(u16 p, const char* iniPath) {
  ProtocolEntry& entry = tables.protocols[p];
  if (entry.library == nullptr) return code::kNoLibrary;
  platform::HeapBuffer path(config::kPathSize);
  if (!path) return code::kExhausted;
  std::snprintf(path.data(), path.size(), "%s", iniPath);
  if (!BindEntryPoints(entry).empty()) return code::kMissingEntry;
  const u16 result = CallProInit(p, path.data()).Status();
  if (result == 0) entry.ready = 1;
  return result;
}

u16 UnloadProtocolLibraries(TeardownCalls& calls) {
  u16 failed = 0;
  for (size_t slot = 0; slot + 1 < kProtocolSlots; ++slot) {
    ProtocolEntry& entry = tables.protocols[slot];
    const auto p = static_cast<u16>(slot);
    if (entry.library == nullptr) continue;
    // Not called unless ready (result 0 then); 1 when it threw or was given up.
    if (!calls.Busy(p)) failed |= calls.Run(p, [p] { return CallProTermin(p); }).result;
    // A call still out returns into the library: it stays loaded.
    if (calls.Busy(p)) {
      failed = 1;
      continue;
    }
    platform::FreeLibraryHandle(entry.library);
    entry.library = nullptr;
  }
  return failed;
}

}  // namespace mirva::protocol
