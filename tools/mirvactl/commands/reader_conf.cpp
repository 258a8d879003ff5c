// mirvactl reader-conf: the reader.conf entries that make pcscd offer the
// LADs of a configuration as PC/SC readers through the IFD handler, with
// warnings where pcscd or the handler would not serve them.
#include "pcsc/reader_conf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "check/paths.h"
#include "commands/commands.h"
#include "configuration_review.h"
#include "library/config_names.h"
#include "library/locations.h"
#include "library/target.h"
#include "support/cli.h"
#include "support/exit_codes.h"

namespace mirvactl {
namespace {

// pcscd runs as root: the handler accepts files that root alone can change.
constexpr unsigned kPcscdUser = 0;

// The options must match the specs ReaderConfCommand passes to StartCommand. The limit of 16
// readers and the default /etc/mirva are plain text here, so they have to follow any change in the
// code that applies them.
const char* ReaderConfHelp() {
  return "usage: mirvactl reader-conf [--dir DIR] [--lib LIBRARY]\n"
         "\n"
         "Prints reader.conf entries, one per LAD of DIR/mirva.ini (without --dir: the\n"
         "mirva.ini the library itself reads), that make pcscd offer each LAD as a PC/SC\n"
         "reader through the IFD handler libifdmirva.so: the installed handler, or the build\n"
         "tree's when mirvactl runs from there. Put them in /etc/reader.conf.d/ and restart\n"
         "pcscd; pcscd needs WINDIR=DIR in its environment unless DIR is /etc/mirva.\n"
         "Warns where pcscd serves no more readers (16 in all) and where the handler would\n"
         "refuse a file that group or others can change. LADs on channels driven by the\n"
         "PC/SC bridge are refused (exit 1): pcscd would call itself.\n"
         "\n"
         "  --dir DIR      configuration directory\n"
         "  --lib LIBRARY  the library whose protocol folder counts (default: as for tree)\n";
}

std::string HandlerPath() {
  if (RunningFromBuildTree()) return MIRVACTL_BUILD_IFD;
  std::error_code error;
  // Resolves ".." and links in the installed path, and unlike canonical it accepts a file that
  // does not exist, which ReaderConfCommand then warns about. On an error the unresolved path is
  // used.
  const auto installed =
      std::filesystem::weakly_canonical(InstalledPath(MIRVACTL_BIN_TO_IFD), error);
  return error ? InstalledPath(MIRVACTL_BIN_TO_IFD) : installed.string();
}

// "/etc/mirva/" becomes "/etc/mirva", while "/" stays as it is because the last character is never
// removed.
std::string WithoutSeparator(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Goes to stderr, so that standard output can be redirected into a reader.conf file without
// warnings in it.
void Warn(const std::string& message) {
  std::fprintf(stderr, "mirvactl: reader-conf: warning: %s\n", message.c_str());
}

// What the handler, inside pcscd, would refuse to load.
void WarnOfOpenFiles(const std::string& iniPath,
                     const std::vector<mirva::ifd::ChannelLibrary>& channels) {
  // ChangeableByOthers answers with the reason, and an empty string means there is none, so the
  // text serves as both test and message.
  if (std::string why = mirva::ifd::ChangeableByOthers(iniPath, kPcscdUser); !why.empty()) {
    Warn("the handler refuses this configuration: " + why);
  }
  for (const auto& channel : channels) {
    // Without a path there is no file to test, and a bridge channel needs no warning because its
    // LADs are refused anyway.
    if (channel.path.empty() || channel.bridge) continue;
    if (std::string why = mirva::ifd::ChangeableByOthers(channel.path, kPcscdUser); !why.empty()) {
      Warn("the handler refuses the protocol library of [" + channel.channel + "]: " + why);
    }
  }
}

}  // namespace

int ReaderConfCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done = StartCommand("reader-conf", args, {{"dir", true}, {"lib", true}},
                               ReaderConfHelp(), options, true)) {
    return *done;
  }
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir"), options.Get("lib"), options.Has("dir")};
  // Loaded for its path: CurrentLibraryPaths works out the configuration and the protocol folder
  // from where the library was found.
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  const LibraryPaths paths = CurrentLibraryPaths(library.path());
  if (!std::ifstream(paths.usedIni, std::ios::binary).is_open()) {
    std::fprintf(stderr, "mirvactl: reader-conf: no mirva.ini at %s\n", paths.usedIni.c_str());
    return kExitLibrary;
  }
  const auto channels =
      mirva::ifd::ChannelLibraries(paths.usedIni, paths.libraryDir, paths.protocolDir);
  const std::string handler = HandlerPath();
  const ReaderConf conf = BuildReaderConf(ConfiguredLads(paths.usedIni), channels, handler);
  // Only a warning, so the entries can be prepared before the handler is installed.
  if (!std::ifstream(handler, std::ios::binary).is_open()) {
    Warn("LIBPATH " + handler + " does not exist (the package mirva-ifd installs it)");
  }
  WarnOfOpenFiles(paths.usedIni, channels);
  for (const std::string& warning : conf.warnings) Warn(warning);
  for (const std::string& refusal : conf.refusals) {
    std::fprintf(stderr, "mirvactl: reader-conf: refused: %s\n", refusal.c_str());
  }
  // The heading lines start with '#', which reader.conf takes as a comment, so the whole output
  // can be used as a file.
  std::printf("# The LADs of %s as PC/SC readers (mirvactl reader-conf).\n", paths.usedIni.c_str());
  std::printf("# pcscd's environment: WINDIR=%s\n\n", WithoutSeparator(paths.libraryDir).c_str());
  std::printf("%s", conf.entries.c_str());
  // The entries have been printed even when some LADs were refused, so only the exit code and
  // stderr tell that the list is incomplete.
  return conf.refusals.empty() ? kExitOk : kExitFailure;
}

}  // namespace mirvactl
