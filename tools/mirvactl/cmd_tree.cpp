// mirvactl tree: what a configuration really gives, or why it fails.
#include <cstdio>
#include <vector>

#include "cli.h"
#include "codes_text.h"
#include "commands.h"
#include "config_names.h"
#include "dump_walk.h"
#include "exit_codes.h"
#include "help.h"
#include "render.h"
#include "runner.h"
#include "target.h"

namespace mirvactl {

namespace {

// Prints the library's version, the identified protocol libraries and the resource tree, or the
// reason there is no tree. ShowTree goes on to the tree only when the initialisation gave
// MIRVA_OK. The dump is made through a session, so the configured LADs are tried in order until
// one accepts; that session is closed before the records are turned into a tree. Refusals are
// collected on the way and printed only if no LAD accepted.
constexpr const char* kToolClient = "mirvactl";

// Version and identification table; the initialisation status.
uint16_t ShowVersion(const MirvaLibrary& library) {
  char version[4] = {};
  std::vector<MirvaIdentEntry> entries(256);
  // count is passed in as the capacity of entries and read back as the number of entries to show.
  uint16_t count = static_cast<uint16_t>(entries.size());
  const uint16_t status = library.LireVersion(version, &count, entries.data());
  std::printf("library version %s\n", VersionText(version).c_str());
  // The table is handed out even when the initialisation failed.
  if (status == MIRVA_E_INVALID) count = 0;
  // Here count is reset to the buffer's 256 entries, whatever the call left in it.
  if (status == MIRVA_E_SIZE) count = static_cast<uint16_t>(entries.size());
  if (count == 0) std::printf("protocol libraries identified: none\n");
  // The second bound keeps the loop inside the vector even if count comes back larger than it.
  for (uint16_t i = 0; i < count && i < entries.size(); ++i) {
    // The precision in %.4s stops the read after four characters, so the version field needs no
    // terminating zero.
    std::printf("protocol %u: library version %.4s\n", static_cast<unsigned>(entries[i].protocol),
                entries[i].version);
  }
  return status;
}

// Our session is counted on its channel; the tree shows the counts without it.
void LeaveOutOwnSession(Trees& trees, const std::string& ladName) {
  for (ChannelNode& channel : trees.channels) {
    for (const PadNode& pad : channel.pads) {
      for (const LadNode& lad : pad.lads) {
        for (const MirvaAliasRecord& name : lad.names) {
          if (FieldText(name.name, sizeof name.name) == ladName) {
            // The count is lowered only when above zero, so it cannot wrap or go negative. The
            // return matters as well: one session was opened, so one count on one channel is
            // corrected.
            if (channel.channel.sessionCount > 0) --channel.channel.sessionCount;
            return;
          }
        }
      }
    }
  }
}

void PrintMeaning(uint16_t code, const char* indent) {
  const std::string meaning = CodeMeaning(code);
  // No text for the code means that it came from a protocol library, so no remedy is looked up for
  // it.
  if (meaning.empty()) {
    std::printf("%sa protocol library's own result: it refused the call; see its documentation\n",
                indent);
    return;
  }
  std::printf("%s%s\n", indent, meaning.c_str());
  const std::string remedy = CodeRemedy(code);
  if (!remedy.empty()) std::printf("%sfix: %s\n", indent, remedy.c_str());
}

// The codes say little about the file; check names the key at fault.
void PointToCheck(const std::string& configurationDir) {
  std::printf("the section and key at fault: mirvactl check --dir %s\n", configurationDir.c_str());
}

struct Attempt {
  std::string name;
  uint16_t result;
};

// Opens a session on the first LAD that accepts one and dumps the tree.
int ShowResourceTree(const MirvaLibrary& library, const std::string& iniPath,
                     const std::string& configurationDir) {
  std::vector<Attempt> attempts;
  for (const ConfiguredLad& lad : ConfiguredLads(iniPath)) {
    uint16_t session = 0;
    uint8_t ladNumber = 0;
    const uint16_t opened =
        library.OuvrirSession(kToolClient, lad.name.c_str(), &session, &ladNumber);
    if (opened != MIRVA_OK) {
      attempts.push_back({lad.name, opened});
      continue;
    }
    std::vector<RawRecord> records;
    const uint16_t dumped = DumpTreeRecords(library, MIRVA_TREE_RESOURCE, session, records);
    uint16_t exclusivity = 0;
    // The session is closed before the dump's result is examined, so the failure return below does
    // not leave it open. The records are already in the local vector by then.
    library.FermerSession(session, &exclusivity);
    Trees trees;
    std::string error;
    // BuildTrees runs only after a good dump, so error holds text only when dumped is MIRVA_OK;
    // the message picks its source by the same test.
    if (dumped != MIRVA_OK || !BuildTrees(records, trees, error)) {
      std::fprintf(stderr, "mirvactl: reading the tree failed: %s\n",
                   dumped != MIRVA_OK ? CodeWithNumber(dumped).c_str() : error.c_str());
      return kExitFailure;
    }
    // This has to come before rendering, or the channel would show the session opened for this
    // very dump.
    LeaveOutOwnSession(trees, lad.name);
    std::printf("%s", RenderText(trees, TreeSelection::kResources).c_str());
    return kExitOk;
  }
  std::printf("resource tree: not readable, no LAD accepted a session\n");
  for (const Attempt& attempt : attempts) {
    std::printf("  %s: %s\n", attempt.name.c_str(), CodeWithNumber(attempt.result).c_str());
    PrintMeaning(attempt.result, "    ");
  }
  // No attempts means that no LAD was configured: an accepted one would have returned above, and a
  // refused one would be in the list.
  if (attempts.empty()) std::printf("  the configuration names no LAD\n");
  PointToCheck(configurationDir);
  return kExitFailure;
}

}  // namespace

int ShowTree(const MirvaLibrary& library, const std::string& configurationDir) {
  const std::string iniPath = IniPathIn(configurationDir);
  std::printf("configuration %s\n", iniPath.c_str());
  const uint16_t status = ShowVersion(library);
  if (status != MIRVA_OK) {
    std::printf("initialisation failed: %s\n", CodeWithNumber(status).c_str());
    PrintMeaning(status, "  ");
    PointToCheck(configurationDir);
    return kExitFailure;
  }
  std::printf("initialisation: MIRVA_OK\n");
  return ShowResourceTree(library, iniPath, configurationDir);
}

// Returns the exit code, so that a command can report the mistake and leave in one return
// statement.
int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "mirvactl: %s: %s (see 'mirvactl %s --help')\n", command, message.c_str(),
               command);
  return kExitUsage;
}

int TreeCommand(const Arguments& args) {
  ParsedOptions options;
  std::string error;
  if (!ParseOptions(args, {{"dir", true}, {"lib", true}}, options, error)) {
    return UsageError("tree", error);
  }
  if (options.help) {
    std::printf("%s", TreeHelp());
    return kExitOk;
  }
  if (!options.positional.empty()) {
    return UsageError("tree", "unexpected argument '" + options.positional[0] + "'");
  }
  MirvaLibrary library;
  // Without --dir the current directory is used, both to choose the library and to find the
  // configuration shown.
  const TargetChoice choice{options.Get("dir", "."), options.Get("lib")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  return ShowTree(library, ConfigurationDir(choice.dir));
}

}  // namespace mirvactl
