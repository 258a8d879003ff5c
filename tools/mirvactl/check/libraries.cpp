// Loading each protocol library once in mirvactl's own process, before the
// manager does, so that a failure can be reported with the loader's own
// text, the missing entry points by name and ProInit's refusal by the
// library's own code (the manager only says "out of service", 0x8014, or
// 0x8009 on a channel other than the one whose status it keeps).
#include "check/libraries.h"

#include <filesystem>
#include <system_error>

#include "codes/protocol_tables.h"
#include "mirva.h"
#include "mirva_protocol.h"
#include "os.h"
#include "platform/platform.h"
#include "shared/entry_points.h"
#include "shared/paths.h"

namespace mirvactl {

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + tool_os::PathSeparator() + name;
}

class LibraryReview {
 public:
  LibraryReview(const std::string& iniPath, const LibraryPaths& paths)
      : iniPath_(iniPath), dir_(paths.libraryDir), protocolDir_(paths.protocolDir) {}

  LibraryVerdict Review(const UsedProtocol& used) {
    verdict_ = LibraryVerdict{};
    verdict_.protocol = used.protocol;
    const std::string section = "Protocole" + std::to_string(used.protocol);
    char buffer[256] = {};
    mirva::platform::ProfileString(section.c_str(), "NomLib", "?", buffer, sizeof buffer,
                                   iniPath_.c_str());
    name_ = buffer;
    // "?" is the library's stand-in for a missing key.
    if (name_ != "?") verdict_.nomLib = name_;
    if (name_ == "?") {
      return Refused(MIRVA_E_NO_LIBRARY, "is missing: [" + used.channelSection +
                                             "] names protocol " + std::to_string(used.protocol) +
                                             ", which has no library");
    }
    const std::string path = LibraryPath();
    if (path.empty()) {
      return Refused(MIRVA_E_NO_LIBRARY,
                     Join(dir_, name_) + " does not exist (protocol libraries are loaded from " +
                         dir_ + Searched() + ")");
    }
    if (path.find("w16") != std::string::npos || path.find("W16") != std::string::npos) {
      return Refused(MIRVA_E_NO_LIBRARY,
                     "the path holds \"w16\", which the manager refuses to load");
    }
    tool_os::DynamicLibrary library;
    std::string reason;
    if (!library.Open(path, reason)) return Refused(MIRVA_E_NO_LIBRARY, "does not load: " + reason);
    std::string missing;
    for (const char* entry : mirva::shared::kEntryPointNames) {
      if (library.Symbol(entry) == nullptr)
        missing += (missing.empty() ? "" : ", ") + std::string(entry);
    }
    if (!missing.empty()) {
      return Refused(MIRVA_E_MISSING_ENTRY,
                     "lacks the entry point" +
                         std::string(missing.find(',') != std::string::npos ? "s " : " ") +
                         missing + ": the manager never initialises it");
    }
    return Initialise(library, used.protocol);
  }

 private:
  // ProIdentify and ProInit as the manager calls them; ProTermin after a
  // ProInit that succeeded, as at the manager's unload.
  LibraryVerdict Initialise(const tool_os::DynamicLibrary& library, unsigned protocol) {
    uint8_t identity[MIRVA_IDENTIFY_BUFFER_SIZE] = {};
    using mirva::shared::EntryPoint;
    using mirva::shared::EntryPointName;
    reinterpret_cast<ProIdentifyFn>(library.Symbol(EntryPointName(EntryPoint::kIdentify)))(
        identity);
    const uint16_t status =
        reinterpret_cast<ProInitFn>(library.Symbol(EntryPointName(EntryPoint::kInit)))(
            static_cast<uint16_t>(protocol), iniPath_.c_str(), 0);
    if (status == 0) {
      reinterpret_cast<ProTerminFn>(library.Symbol(EntryPointName(EntryPoint::kTermin)))();
      return verdict_;
    }
    const ForeignCode foreign = DescribeForeignCode(status, name_);
    verdict_.serviceDown = IsServiceDown(status, name_);
    return Refused(status, "its ProInit refused to start: " + ForeignCodeText(status, foreign));
  }

  // The file the library would load: in the Windows directory, else a bare
  // name in the protocol folder; empty when neither exists.
  std::string LibraryPath() const {
    std::error_code error;
    const std::string inDir = Join(dir_, name_);
    if (std::filesystem::is_regular_file(std::filesystem::path(inDir), error)) return inDir;
    if (protocolDir_.empty() || !mirva::config::IsBareFileName(name_.c_str())) return "";
    const std::string installed = Join(protocolDir_, name_);
    return std::filesystem::is_regular_file(std::filesystem::path(installed), error) ? installed
                                                                                     : "";
  }
  std::string Searched() const {
    if (protocolDir_.empty() || !mirva::config::IsBareFileName(name_.c_str())) return "";
    return ", then " + protocolDir_;
  }

  LibraryVerdict Refused(uint16_t code, const std::string& message) {
    verdict_.code = code;
    verdict_.message = message;
    return verdict_;
  }

  std::string iniPath_;
  std::string dir_;
  std::string protocolDir_;
  std::string name_;
  LibraryVerdict verdict_;
};

}  // namespace

std::vector<LibraryVerdict> ReviewProtocolLibraries(const std::string& iniPath,
                                                    const LibraryPaths& paths,
                                                    const std::vector<UsedProtocol>& protocols) {
  LibraryReview review(iniPath, paths);
  std::vector<LibraryVerdict> verdicts;
  for (const UsedProtocol& used : protocols) verdicts.push_back(review.Review(used));
  return verdicts;
}

}  // namespace mirvactl
