// Reading a configuration's channels and looking at files without loading
// them.
#include "configuration_review.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pcsc/identity.h"
#include "platform/platform.h"
#include "shared/paths.h"

namespace mirva::ifd {
namespace {

using platform::ProfileInt;
using platform::ProfileString;

constexpr int32_t kMissing = -1;
constexpr unsigned kProtocolMax = 99;
constexpr size_t kChunk = 64 * 1024;

std::string Text(const std::string& section, const char* key, const char* fallback,
                 const std::string& iniPath) {
  char buffer[256] = {};
  ProfileString(section.c_str(), key, fallback, buffer, sizeof buffer, iniPath.c_str());
  return buffer;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The library's rule: WinDir + name, else a bare name from the installed
// folder; on 64-bit machines a name with "w32.dll" is tried as "w64.dll" too.
std::string FindFile(std::string name, const std::string& windowsDir,
                     const std::string& protocolDir) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (IsFile(windowsDir + name)) return windowsDir + name;
    if (!protocolDir.empty() && config::IsBareFileName(name.c_str()) &&
        IsFile(protocolDir + name)) {
      return protocolDir + name;
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.rfind("w32.dll");
    if (at == std::string::npos) break;
    name.replace(at + 1, 2, "64");
  }
  return "";
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string OwnedAndClosed(const std::string& path, unsigned owner) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return path + " cannot be examined";
  if (st.st_uid != 0 && st.st_uid != owner) return path + " belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " is writable by group or others";
  return "";
}

// The folders above the one holding a file: owned by root or owner, and
// closed, or sticky when open (/tmp): others cannot then rename or remove
// what is not theirs, so the path keeps leading where it led.
std::string AncestorsClosed(std::string folder, unsigned owner) {
  while (folder.size() > 1 && folder.front() == '/') {
    folder = Folder(folder);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return folder + " cannot be examined";
    if (st.st_uid != 0 && st.st_uid != owner) return folder + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return folder + " is writable by group or others";
    }
  }
  return "";
}

}  // namespace

std::vector<ChannelLibrary> ChannelLibraries(const std::string& iniPath,
                                             const std::string& windowsDir,
                                             const std::string& protocolDir) {
  std::vector<ChannelLibrary> channels;
  const uint32_t count = ProfileInt("CONFIG", "NbCanaux", 0, iniPath.c_str());
  for (uint32_t n = 1; n <= count && n <= 255; ++n) {
    ChannelLibrary channel;
    channel.channel = "Canal" + std::to_string(n);
    const auto protocol = static_cast<int32_t>(
        ProfileInt(channel.channel.c_str(), "Protocole", kMissing, iniPath.c_str()));
    if (protocol < 0 || static_cast<unsigned>(protocol) > kProtocolMax) continue;
    channel.protocol = static_cast<unsigned>(protocol);
    channel.name = Text("Protocole" + std::to_string(channel.protocol), "NomLib", "?", iniPath);
    channel.path = FindFile(channel.name, windowsDir, protocolDir);
    channel.bridge = !channel.path.empty() && CarriesBridgeMark(channel.path);
    channels.push_back(std::move(channel));
  }
  return channels;
}

std::string ChangeableByOthers(const std::string& path, unsigned owner) {
  if (std::string why = OwnedAndClosed(path, owner); !why.empty()) return why;
  if (std::string why = OwnedAndClosed(Folder(path), owner); !why.empty()) return why;
  if (std::string why = AncestorsClosed(Folder(path), owner); !why.empty()) return why;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path + " cannot be resolved";
  if (path == resolved) return "";
  if (std::string why = OwnedAndClosed(resolved, owner); !why.empty()) return why;
  if (std::string why = OwnedAndClosed(Folder(resolved), owner); !why.empty()) return why;
  return AncestorsClosed(Folder(resolved), owner);
}

bool CarriesBridgeMark(const std::string& path) {
  constexpr std::string_view mark = pcsc::kBridgeIdentity;
  // Never waits on a FIFO or a device put where a library was expected.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    close(fd);
    return false;
  }
  std::string window;
  std::string chunk(kChunk, '\0');
  bool found = false;
  while (!found) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) break;
    window.append(chunk, 0, got);
    found = std::string_view(window).find(mark) != std::string_view::npos;
    // Keep what could be the start of a mark cut by the chunk's end.
    if (window.size() > mark.size()) window.erase(0, window.size() - mark.size() + 1);
  }
  std::fclose(file);
  return found;
}

}  // namespace mirva::ifd
