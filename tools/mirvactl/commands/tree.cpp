// mirvactl tree: what a configuration really gives, or why it fails; as text
// or as one JSON object on one line (--json).
#include <cstdio>
#include <optional>
#include <vector>

#include "check/cross_process_view.h"
#include "codes/status_text.h"
#include "codes/text.h"
#include "commands/commands.h"
#include "commands/help.h"
#include "library/config_names.h"
#include "library/dump_walk.h"
#include "library/target.h"
#include "render/render.h"
#include "script/runner.h"
#include "support/cli.h"
#include "support/exit_codes.h"

namespace mirvactl {

namespace {

// Shows what a configuration gives once the library has initialised, or the codes that explain why
// it failed. ShowTree gathers everything in one TreeReport, through ReadVersion and, if the status
// is MIRVA_OK, ReadResourceTree; PrintText or PrintJson then turns it into output and an exit
// code. Dumping the tree needs an open session, so the configured LAD names are tried in order
// until one is accepted. Printing goes back to the configuration file for the protocol library's
// name and for what other processes hold.
constexpr const char* kToolClient = "mirvactl";

// One refused OuvrirSession: the LAD name tried and the code it returned.
struct Attempt {
  std::string name;
  uint16_t result;
};

// What tree finds out, before it is shown as text or JSON.
struct TreeReport {
  std::string version;
  std::vector<MirvaIdentEntry> protocols;
  uint16_t status = MIRVA_OK;
  // Stays empty in three cases: status is not MIRVA_OK, no LAD gave a session, or the dump failed.
  // Only the last one sets readError.
  std::optional<Trees> trees;     // read through a session
  std::vector<Attempt> attempts;  // LADs that refused the session
  std::string readError;          // the dump failed
};

void ReadVersion(const MirvaLibrary& library, TreeReport& report) {
  LibraryVersion read = ReadLibraryVersion(library);
  report.status = read.status;
  report.version = std::move(read.version);
  report.protocols = std::move(read.protocols);
}

// Our session is counted on its channel; the tree shows the counts without it.
void LeaveOutOwnSession(Trees& trees, const std::string& ladName) {
  for (ChannelNode& channel : trees.channels) {
    for (const PadNode& pad : channel.pads) {
      for (const LadNode& lad : pad.lads) {
        for (const MirvaAliasRecord& name : lad.names) {
          // Each name record of a LAD is compared, so the match does not depend on where ladName
          // stands in its list.
          if (FieldText(name.name, sizeof name.name) == ladName) {
            // A count of 3 becomes 2, while 0 is left alone so that it cannot go below zero. The
            // return limits the correction to one channel, since only one session was opened.
            if (channel.channel.sessionCount > 0) --channel.channel.sessionCount;
            return;
          }
        }
      }
    }
  }
}

// Opens a session on the first LAD that accepts one and dumps the tree.
void ReadResourceTree(const MirvaLibrary& library, const std::string& iniPath, TreeReport& report) {
  for (const ConfiguredLad& lad : ConfiguredLads(iniPath)) {
    uint16_t session = 0;
    uint8_t ladNumber = 0;
    const uint16_t opened =
        library.OuvrirSession(kToolClient, lad.name.c_str(), &session, &ladNumber);
    if (opened != MIRVA_OK) {
      report.attempts.push_back({lad.name, opened});
      // A refusal is not final: it is kept for the report and the next LAD gets its turn.
      continue;
    }
    std::vector<RawRecord> records;
    const uint16_t dumped = DumpTreeRecords(library, MIRVA_TREE_RESOURCE, session, records);
    uint16_t exclusivity = 0;
    // Closed before the dump's result is looked at, so the session is given back on the failure
    // path too.
    library.FermerSession(session, &exclusivity);
    Trees trees;
    std::string error;
    if (dumped != MIRVA_OK || !BuildTrees(records, trees, error)) {
      // When the dump itself failed, BuildTrees was not called and error is empty, so the code
      // supplies the text.
      report.readError = dumped != MIRVA_OK ? CodeWithNumber(dumped) : error;
      // A failed dump ends the search; later LADs are tried only after a refused session.
      return;
    }
    LeaveOutOwnSession(trees, lad.name);
    report.trees = std::move(trees);
    return;
  }
}

// nomLib: the protocol library a code that is not the library's comes from.
void PrintMeaning(uint16_t code, const char* indent, const std::string& nomLib) {
  const std::string meaning = CodeMeaning(code);
  // No meaning of the library's own: the code is looked up by nomLib instead, and if that gives no
  // name either, only a general sentence can be printed.
  if (meaning.empty()) {
    const ForeignCode foreign = DescribeForeignCode(code, nomLib);
    if (foreign.name.empty()) {
      std::printf("%sa protocol library's own result: it refused the call; see its documentation\n",
                  indent);
    } else {
      std::printf("%s%s\n", indent, ForeignCodeText(code, foreign).c_str());
    }
    return;
  }
  std::printf("%s%s\n", indent, meaning.c_str());
  const std::string remedy = CodeRemedy(code);
  if (!remedy.empty()) std::printf("%sfix: %s\n", indent, remedy.c_str());
}

// The codes say little about the file; check names the key at fault.
void PointToCheck(const ConfigurationFile& file) {
  if (!file.chosen) {
    std::printf("the section and key at fault: mirvactl check\n");
    return;
  }
  std::string dir = file.path;
  // Either separator counts, so /srv/plc/mirva.ini gives --dir /srv/plc. A bare file name has
  // nothing to cut and stays whole.
  const size_t cut = dir.find_last_of("/\\");
  if (cut != std::string::npos) dir.resize(cut);
  std::printf("the section and key at fault: mirvactl check --dir %s\n", dir.c_str());
}

int PrintText(const ConfigurationFile& file, const TreeReport& report) {
  const std::string origin = ConfigurationOrigin(file);
  std::printf("configuration %s%s\n", file.path.c_str(),
              origin.empty() ? "" : (" (" + origin + ")").c_str());
  std::printf("library version %s\n", report.version.c_str());
  if (report.protocols.empty()) std::printf("protocol libraries identified: none\n");
  for (const MirvaIdentEntry& entry : report.protocols) {
    // %.4s reads at most four characters, so the version field needs no terminating NUL.
    std::printf("protocol %u: library version %.4s\n", static_cast<unsigned>(entry.protocol),
                entry.version);
  }
  if (report.status != MIRVA_OK) {
    const std::string nomLib = InitialisationLibrary(file.path);
    std::printf("initialisation failed: %s\n", CodeHead(report.status, nomLib).c_str());
    PrintMeaning(report.status, "  ", nomLib);
    // The places searched matter only when no directory was chosen: windowsIni comes first, then
    // the per-user path if perUser is set.
    if (report.status == MIRVA_E_NO_CONFIG && !file.chosen) {
      std::printf("  looked for %s%s\n", file.windowsIni.c_str(),
                  file.perUser ? (", then " + file.path).c_str() : "");
    }
    PointToCheck(file);
    return kExitFailure;
  }
  std::printf("initialisation: MIRVA_OK\n");
  // Must come before the test of trees: a failed dump leaves trees empty too and would otherwise
  // be reported as no LAD accepting a session.
  if (!report.readError.empty()) {
    std::fprintf(stderr, "mirvactl: reading the tree failed: %s\n", report.readError.c_str());
    return kExitFailure;
  }
  if (report.trees) {
    std::printf("%s", RenderText(*report.trees, TreeSelection::kResources).c_str());
    const CrossProcessView cross = ReadCrossProcess(file.path);
    if (cross.value == 1) {
      for (const std::string& line : OtherHoldsText(OtherProcessHolds(cross))) {
        std::printf("%s\n", line.c_str());
      }
    }
    return kExitOk;
  }
  std::printf("resource tree: not readable, no LAD accepted a session\n");
  for (const Attempt& attempt : report.attempts) {
    std::printf("  %s: %s\n", attempt.name.c_str(), CodeWithNumber(attempt.result).c_str());
    PrintMeaning(attempt.result, "    ", InitialisationLibrary(file.path));
  }
  // With readError ruled out above, an empty list means that ConfiguredLads gave no name to try.
  if (report.attempts.empty()) std::printf("  the configuration names no LAD\n");
  PointToCheck(file);
  return kExitFailure;
}

// nomLib: the protocol library a code that is not the library's comes from;
// such a code carries its description by that library's table.
std::string CodeJson(uint16_t code, const std::string& nomLib) {
  const ForeignCode foreign = ForeignOrNone(code, nomLib);
  std::string out = "{\"code\": " + std::to_string(code) +
                    ", \"name\": " + JsonQuote(CodeNameFrom(code, nomLib)) +
                    ", \"meaning\": " + JsonQuote(CodeMeaning(code)) +
                    ", \"fix\": " + JsonQuote(CodeRemedy(code));
  // The extra member appears when either a library or a protocol is known for the code; otherwise
  // the object ends after "fix".
  if (!foreign.library.empty() || !foreign.protocol.empty()) {
    out += ", \"protocolCode\": " + ForeignCodeJson(foreign);
  }
  return out + "}";
}

int PrintJson(const ConfigurationFile& file, const TreeReport& report) {
  std::string out = "{\"configuration\": " + JsonQuote(file.path) +
                    ", \"origin\": " + JsonQuote(ConfigurationOrigin(file)) +
                    ", \"version\": " + JsonQuote(report.version) + ", \"protocols\": [";
  for (size_t i = 0; i < report.protocols.size(); ++i) {
    // The std::string in the middle makes the + a concatenation; two plain character pointers
    // could not be added. The separator goes before each entry but the first.
    out += (i == 0 ? "" : ", ") + std::string("{\"protocol\": ") +
           std::to_string(report.protocols[i].protocol) +
           ", \"version\": " + JsonQuote(std::string(report.protocols[i].version, 4)) + "}";
  }
  const std::string nomLib = InitialisationLibrary(file.path);
  out += "], \"initialisation\": " + CodeJson(report.status, nomLib);
  if (report.trees) out += ", \"resourceTree\": " + ResourceTreeJson(*report.trees);
  // Asked even when initialisation failed, whereas PrintText returns before it gets this far.
  if (const CrossProcessView cross = ReadCrossProcess(file.path); cross.value == 1) {
    out += ", \"otherProcesses\": " + OtherHoldsJson(OtherProcessHolds(cross));
  }
  // A failed initialisation gets neither key. A null resourceTree beside "refused" means that
  // initialisation worked but no tree was read; the list is empty when no LAD was refused.
  if (report.status == MIRVA_OK && !report.trees) {
    out += ", \"resourceTree\": null, \"refused\": [";
    for (size_t i = 0; i < report.attempts.size(); ++i) {
      out += (i == 0 ? "" : ", ") + std::string("{\"lad\": ") + JsonQuote(report.attempts[i].name) +
             ", \"result\": " + CodeJson(report.attempts[i].result, nomLib) + "}";
    }
    out += "]";
    if (!report.readError.empty()) out += ", \"readError\": " + JsonQuote(report.readError);
  }
  std::printf("%s}\n", out.c_str());
  // Same rule as in PrintText: success needs both a good initialisation and a tree.
  return report.status == MIRVA_OK && report.trees ? kExitOk : kExitFailure;
}

}  // namespace

int ShowTree(const MirvaLibrary& library, const ConfigurationFile& file, bool json) {
  TreeReport report;
  ReadVersion(library, report);
  // After a failed initialisation no session is tried, and status alone carries the reason.
  if (report.status == MIRVA_OK) ReadResourceTree(library, file.path, report);
  return json ? PrintJson(file, report) : PrintText(file, report);
}

// For a caller that already has a directory. It only builds the file's path and does not point the
// library there, so the caller must have done that. Marking the file as chosen leaves out the
// origin and puts --dir in the hint to run check.
int ShowTree(const MirvaLibrary& library, const std::string& configurationDir) {
  ConfigurationFile file;
  file.path = IniPathIn(configurationDir);
  file.chosen = true;
  return ShowTree(library, file, false);
}

int TreeCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done = StartCommand("tree", args, {{"dir", true}, {"lib", true}, {"json", false}},
                               TreeHelp(), options, true)) {
    return *done;
  }
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir"), options.Get("lib")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  // The file is located after LoadTargetLibrary, which may have changed the environment for --dir.
  return ShowTree(library, LocateConfigurationFile(choice), options.Has("json"));
}

}  // namespace mirvactl
