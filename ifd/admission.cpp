// The files are found by the library's own rules (the same locating code,
// the same environment) before the library reads any of them.
#include "admission.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "configuration_review.h"
#include "mirva.h"
#include "platform/platform.h"
#include "shared/locate.h"

namespace mirva::ifd {
namespace {

std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// "<folder of the loaded libmirva>/mirva/", where packages put protocol
// libraries; empty when unknown.
std::string InstalledProtocolFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OuvrirSession), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return "";
  char* slash = std::strrchr(resolved, '/');
  if (slash == nullptr) return "";
  slash[1] = '\0';
  return std::string(resolved) + config::kProtocolFolder + "/";
}

std::string Decide() {
  config::ConfigLocation where{};
  if (!config::LocateConfiguration(where)) return "the configuration directory is unknown";
  const std::string iniPath = where.iniPath;
  if (!platform::RegularFileReadable(where.iniPath)) return "no configuration at " + iniPath;
  if (std::string why = ChangeableByOthers(iniPath, geteuid()); !why.empty()) {
    return "configuration refused: " + why;
  }
  char windowsDir[config::kPathSize] = {};
  if (platform::WindowsDirectory(windowsDir, sizeof windowsDir) == 0) {
    return "the protocol library directory is unknown";
  }
  for (const ChannelLibrary& channel :
       ChannelLibraries(iniPath, WithSeparator(windowsDir), InstalledProtocolFolder())) {
    if (channel.path.empty()) continue;  // nothing is loaded: the channel is out of service
    if (channel.bridge) {
      return "configuration refused: [" + channel.channel + "] is driven by the PC/SC bridge (" +
             channel.path + "), which would lead pcscd back into itself";
    }
    if (std::string why = ChangeableByOthers(channel.path, geteuid()); !why.empty()) {
      return "protocol library of [" + channel.channel + "] refused: " + why;
    }
  }
  return "";
}

}  // namespace

const std::string& AdmissionRefusal() {
  static const std::string refusal = [] {
    std::string verdict = Decide();
    platform::ProfileFlush();  // the files were read once; keep nothing of them
    return verdict;
  }();
  return refusal;
}

}  // namespace mirva::ifd
