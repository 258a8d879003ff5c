// mirvactl check: the configuration doctor and deployment gate. It reads
// mirva.ini with the library's own rules, names the section, key and value
// behind each code the library would give, tries the protocol libraries as
// the library loads and initialises them, then lets the library initialise
// for real. It fails (exit 1) when the library does not initialise or any
// configured LAD cannot be used; a service down at check time is a warning
// unless --strict.
#include <cstdio>
#include <fstream>
#include <set>

#include "check/channels.h"
#include "check/config.h"
#include "check/cross_process_view.h"
#include "check/libraries.h"
#include "check/names.h"
#include "check/paths.h"
#include "check/sessions.h"
#include "codes/status_text.h"
#include "codes/text.h"
#include "commands/commands.h"
#include "commands/help.h"
#include "library/config_names.h"
#include "library/target.h"
#include "support/cli.h"
#include "support/exit_codes.h"
#include "support/json_text.h"

namespace mirvactl {

namespace {

struct CheckReport {
  LibraryPaths paths;
  CrossProcessView crossProcess;
  Findings findings;
  uint16_t status = MIRVA_OK;
  std::string statusLibrary;  // the NomLib a protocol library's status is from
  bool strict = false;
};

void Append(Findings& to, Findings from) {
  for (Finding& finding : from) to.push_back(std::move(finding));
}

// Everything that can be told before the library is loaded: the file, its
// names, the protocol libraries (each loaded, initialised and released
// again) and which channels cannot serve.
Findings ReviewFile(const LibraryPaths& paths) {
  if (!std::ifstream(paths.usedIni, std::ios::binary).is_open()) {
    const std::string where =
        paths.perUserIni == paths.systemIni
            ? paths.systemIni + " cannot be opened"
            : "neither " + paths.systemIni + " nor " + paths.perUserIni + " can be opened";
    return {{Severity::kError, MIRVA_E_NO_CONFIG, "", "", "", "no mirva.ini: " + where}};
  }
  ConfigReview config = ReviewConfiguration(paths.usedIni);
  Findings findings = std::move(config.findings);
  Append(findings, ReviewNames(paths.usedIni, config));
  Append(findings,
         ReviewTraceDir(ConfiguredTraceDir(paths.usedIni), ConfiguredTracePeriod(paths.usedIni)));
  Append(findings, ReviewChannels(config.channels,
                                  ReviewProtocolLibraries(paths.usedIni, paths, config.protocols)));
  return findings;
}

// The library's own verdict: the code LireVersion answers once initialised.
uint16_t InitialisationStatus(const MirvaLibrary& library) {
  char version[4] = {};
  MirvaIdentEntry entries[256];
  uint16_t count = 256;
  return library.LireVersion(version, &count, entries);
}

// The channels already known to be unusable: no session is tried on them.
std::set<std::string> UnusableChannels(const Findings& findings) {
  std::set<std::string> channels;
  for (const Finding& finding : findings) {
    if (finding.severity == Severity::kError && !finding.channel.empty()) {
      channels.insert(finding.channel);
    }
  }
  return channels;
}

// A finding behind the code the library gave is what made it fail; a
// service down is a fault only when asked for strictly.
void Grade(CheckReport& report) {
  for (Finding& finding : report.findings) {
    if (finding.code != 0 && finding.code == report.status) finding.severity = Severity::kError;
    if (finding.serviceDown) {
      finding.severity = report.strict ? Severity::kError : Severity::kWarning;
    }
  }
}

bool Passes(const CheckReport& report) {
  if (report.status != MIRVA_OK) return false;
  for (const Finding& finding : report.findings) {
    if (finding.severity == Severity::kError) return false;
  }
  return true;
}

const char* SeverityName(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

std::string Where(const Finding& finding) {
  if (finding.section.empty()) return "";
  std::string where = "[" + finding.section + "]";
  if (!finding.key.empty()) where += " " + finding.key;
  if (!finding.value.empty()) where += "=" + finding.value;
  return where + ": ";
}

bool HasCulprit(const CheckReport& report) {
  for (const Finding& finding : report.findings) {
    if (finding.code == report.status) return true;
  }
  return false;
}

void PrintText(const CheckReport& report) {
  std::printf("configuration %s\n", report.paths.usedIni.c_str());
  std::printf("protocol libraries from %s\n", report.paths.libraryDir.c_str());
  std::printf("%s\n", CrossProcessText(report.crossProcess).c_str());
  for (const Finding& finding : report.findings) {
    std::string head = SeverityName(finding.severity);
    if (finding.code != 0) head += " " + CodeHead(finding.code, finding.protocolLibrary);
    std::printf("%s: %s%s\n", head.c_str(), Where(finding).c_str(), finding.message.c_str());
  }
  if (report.status == MIRVA_OK) {
    std::printf("initialisation: MIRVA_OK\n");
  } else {
    std::printf("initialisation failed: %s\n",
                CodeHead(report.status, report.statusLibrary).c_str());
    const std::string meaning = CodeMeaning(report.status);
    if (meaning.empty()) {
      std::printf(
          "  a protocol library's own result (from its ProInit): %s\n",
          ForeignCodeText(report.status, DescribeForeignCode(report.status, report.statusLibrary))
              .c_str());
    } else if (!HasCulprit(report)) {
      std::printf("  %s\n", meaning.c_str());
    }
  }
  if (report.status == MIRVA_OK && !Passes(report)) {
    std::printf("not usable as it is: the errors above name the LADs that cannot be used\n");
  }
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + JsonQuote(items[i]);
  return out + "]";
}

// channel and lads only when the finding makes LADs unusable, serviceDown
// only when set, protocolCode only for a protocol library's code.
std::string FindingJson(const Finding& finding) {
  const ForeignCode foreign = ForeignOrNone(finding.code, finding.protocolLibrary);
  std::string out =
      "{\"severity\": " + JsonQuote(SeverityName(finding.severity)) +
      ", \"code\": " + std::to_string(finding.code) + ", \"codeName\": " +
      JsonQuote(finding.code != 0 ? CodeNameFrom(finding.code, finding.protocolLibrary) : "") +
      ", \"section\": " + JsonQuote(finding.section) + ", \"key\": " + JsonQuote(finding.key) +
      ", \"value\": " + JsonQuote(finding.value) + ", \"message\": " + JsonQuote(finding.message);
  if (!finding.channel.empty()) {
    out += ", \"channel\": " + JsonQuote(finding.channel) + ", \"lads\": " + JsonList(finding.lads);
  }
  if (finding.serviceDown) out += ", \"serviceDown\": true";
  if (!foreign.library.empty() || !foreign.protocol.empty()) {
    out += ", \"protocolCode\": " + ForeignCodeJson(foreign);
  }
  return out + "}";
}

void PrintJson(const CheckReport& report) {
  const ForeignCode foreign = ForeignOrNone(report.status, report.statusLibrary);
  std::string out = "{\"configuration\": " + JsonQuote(report.paths.usedIni) +
                    ", \"libraryDir\": " + JsonQuote(report.paths.libraryDir) +
                    ", \"crossProcess\": " + CrossProcessJson(report.crossProcess) +
                    ", \"passes\": " + (Passes(report) ? "true" : "false") +
                    ", \"strict\": " + (report.strict ? "true" : "false") +
                    ", \"status\": " + std::to_string(report.status) + ", \"statusName\": " +
                    JsonQuote(CodeNameFrom(report.status, report.statusLibrary));
  if (report.status != MIRVA_OK && !foreign.library.empty()) {
    out += ", \"statusProtocolCode\": " + ForeignCodeJson(foreign);
  }
  out += std::string(", \"initialises\": ") + (report.status == MIRVA_OK ? "true" : "false") +
         ", \"findings\": [";
  for (size_t i = 0; i < report.findings.size(); ++i) {
    out += (i == 0 ? "" : ", ") + FindingJson(report.findings[i]);
  }
  std::printf("%s]}\n", out.c_str());
}

}  // namespace

int CheckCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done = StartCommand(
          "check", args,
          {{"dir", true}, {"lib", true}, {"json", false}, {"no-connect", false}, {"strict", false}},
          CheckHelp(), options, true)) {
    return *done;
  }
  const TargetChoice choice{options.Get("dir"), options.Get("lib"), options.Has("dir")};
  std::string libraryPath;
  if (int rc = PrepareTarget(choice, libraryPath); rc != kExitOk) return rc;
  CheckReport report;
  report.strict = options.Has("strict");
  report.paths = CurrentLibraryPaths(libraryPath);
  report.crossProcess = ReadCrossProcess(report.paths.usedIni);
  report.findings =
      ReviewPaths(report.paths, choice.pointAt ? ConfigurationDir(choice.dir) : std::string());
  Append(report.findings, ReviewFile(report.paths));
  // Loaded only now, so that the protocol libraries tried above were
  // released before the library loads them for itself.
  MirvaLibrary library;
  if (int rc = LoadPreparedLibrary(libraryPath, library); rc != kExitOk) return rc;
  report.status = InitialisationStatus(library);
  report.statusLibrary = InitialisationLibrary(report.paths.usedIni);
  Append(report.findings,
         CrossProcessFindings(report.crossProcess, report.status, HasCulprit(report)));
  if (report.status == MIRVA_OK && !options.Has("no-connect")) {
    Append(report.findings,
           ReviewSessions(library, report.paths.usedIni, UnusableChannels(report.findings)));
  }
  Grade(report);
  if (options.Has("json")) {
    PrintJson(report);
  } else {
    PrintText(report);
  }
  return Passes(report) ? kExitOk : kExitFailure;
}

}  // namespace mirvactl
