// Loading each protocol library once in mirvactl's own process, before the
// manager does, so that a failure can be reported with the loader's own
// text and the missing entry points by name (the manager only says "out of
// service" or 0x8014).
#include "check_libraries.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "mirva.h"
#include "os.h"
#include "platform/platform.h"
#include "shared/paths.h"

namespace mirvactl {

namespace {

// Checks the protocol libraries a configuration uses, stopping at the first fault in each, so one
// protocol gives at most one finding. The steps run in a fixed order: read NomLib, find the file,
// test its path, load it, look up the entry points. One LibraryReview serves the whole list:
// section_, name_ and channel_ are refilled for each protocol and read by the helpers, while
// findings_ grows until Take hands it over.
constexpr std::array<const char*, 9> kEntryPoints = {
    "ProInit",      "ProTermin",         "ProGetStatus",          "ProIdentify",
    "ProExchange",  "ProSetExclusivity", "ProReleaseExclusivity", "ProConnect",
    "ProDisconnect"};

// Either kind of slash at the end of dir counts as a separator, and an empty dir gives the bare
// name.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + os::PathSeparator() + name;
}

class LibraryReview {
 public:
  LibraryReview(const std::string& iniPath, const LibraryPaths& paths)
      : iniPath_(iniPath), dir_(paths.libraryDir), protocolDir_(paths.protocolDir) {}

  void Review(const UsedProtocol& used) {
    section_ = "Protocole" + std::to_string(used.protocol);
    char buffer[256] = {};
    // The default "?" is what tells an absent key apart below, before any path is built from the
    // name.
    mirva::platform::ProfileString(section_.c_str(), "NomLib", "?", buffer, sizeof buffer,
                                   iniPath_.c_str());
    name_ = buffer;
    channel_ = used.channelSection;
    if (name_ == "?")
      return OutOfService("is missing: [" + channel_ + "] names protocol " +
                          std::to_string(used.protocol) + ", which has no library");
    const std::string path = LibraryPath();
    if (path.empty()) {
      return OutOfService(Join(dir_, name_) +
                          " does not exist (protocol libraries are loaded from " + dir_ +
                          Searched() + ")");
    }
    // The whole path is searched, not just the file name, so a directory whose name holds "w16" is
    // refused too.
    if (path.find("w16") != std::string::npos || path.find("W16") != std::string::npos) {
      return OutOfService("the path holds \"w16\", which the manager refuses to load");
    }
    os::DynamicLibrary library;
    std::string reason;
    if (!library.Open(path, reason)) return OutOfService("does not load: " + reason);
    std::string missing;
    for (const char* entry : kEntryPoints) {
      // The names are joined with commas, and the comma later picks the plural: "ProInit" gives
      // "entry point ProInit", while "ProInit, ProConnect" gives "entry points ".
      if (library.Symbol(entry) == nullptr)
        missing += (missing.empty() ? "" : ", ") + std::string(entry);
    }
    if (!missing.empty()) {
      Add(MIRVA_E_MISSING_ENTRY,
          "lacks the entry point" +
              std::string(missing.find(',') != std::string::npos ? "s " : " ") + missing +
              ": the manager never initialises it");
    }
  }

  // Empties the review, so it is to be called once, after the last Review.
  Findings Take() { return std::move(findings_); }

 private:
  // The file the library would load: in the Windows directory, else a bare
  // name in the protocol folder; empty when neither exists.
  std::string LibraryPath() const {
    // With an error_code, is_regular_file answers false on a path it cannot examine instead of
    // throwing, so such a file counts as absent.
    std::error_code error;
    const std::string inDir = Join(dir_, name_);
    if (std::filesystem::is_regular_file(std::filesystem::path(inDir), error)) return inDir;
    if (protocolDir_.empty() || !mirva::config::IsBareFileName(name_.c_str())) return "";
    const std::string installed = Join(protocolDir_, name_);
    return std::filesystem::is_regular_file(std::filesystem::path(installed), error) ? installed
                                                                                     : "";
  }
  // Repeats the condition of LibraryPath, so that the message names the second folder only when it
  // was really searched. Change the two together.
  std::string Searched() const {
    if (protocolDir_.empty() || !mirva::config::IsBareFileName(name_.c_str())) return "";
    return ", then " + protocolDir_;
  }

  // Findings start as warnings; MarkCulprits in the check command raises those whose code is the
  // one the initialisation gave.
  void Add(uint16_t code, const std::string& message) {
    // "?" is the library's stand-in for a missing key.
    findings_.push_back(
        {Severity::kWarning, code, section_, "NomLib", name_ == "?" ? "" : name_, message});
  }
  void OutOfService(const std::string& why) {
    Add(MIRVA_E_NO_LIBRARY,
        why + "; [" + channel_ + "] is put out of service (its sessions get 0x0200)");
  }

  std::string iniPath_;
  std::string dir_;
  std::string protocolDir_;
  std::string section_;
  std::string name_;
  std::string channel_;
  Findings findings_;
};

}  // namespace

Findings ReviewProtocolLibraries(const std::string& iniPath, const LibraryPaths& paths,
                                 const std::vector<UsedProtocol>& protocols) {
  LibraryReview review(iniPath, paths);
  for (const UsedProtocol& used : protocols) review.Review(used);
  return review.Take();
}

}  // namespace mirvactl
