// mirvactl check: the configuration doctor. It reads mirva.ini with the
// library's own rules, names the section, key and value behind each code the
// library would give, tries the protocol libraries as the library loads
// them, then lets the library initialise for real and reports its verdict.
#include <cstdio>
#include <fstream>

#include "check_config.h"
#include "check_libraries.h"
#include "check_paths.h"
#include "check_sessions.h"
#include "cli.h"
#include "codes_text.h"
#include "commands.h"
#include "cross_process_view.h"
#include "exit_codes.h"
#include "help.h"
#include "json_text.h"
#include "target.h"

namespace mirvactl {

namespace {

// Runs the check command by filling one CheckReport in stages and printing it as text or JSON. The
// paths come first, because the later stages read the file they name. The file's own findings
// follow, then the library's initialisation status, and sessions are tried only if that status is
// MIRVA_OK. MarkCulprits runs last before printing, since it needs both the status and the
// collected findings.
struct CheckReport {
  LibraryPaths paths;
  CrossProcessView crossProcess;
  Findings findings;
  uint16_t status = MIRVA_OK;
};

// from is a copy owned by this call, so its elements can be moved out. Their order is kept and
// becomes the order of printing.
void Append(Findings& to, Findings from) {
  for (Finding& finding : from) to.push_back(std::move(finding));
}

Findings ReviewFile(const LibraryPaths& paths) {
  // Without a readable file there is nothing else to review, so this error is returned alone. The
  // message names a single path when both candidates are the same.
  if (!std::ifstream(paths.usedIni, std::ios::binary).is_open()) {
    const std::string where =
        paths.perUserIni == paths.systemIni
            ? paths.systemIni + " cannot be opened"
            : "neither " + paths.systemIni + " nor " + paths.perUserIni + " can be opened";
    return {{Severity::kError, MIRVA_E_NO_CONFIG, "", "", "", "no mirva.ini: " + where}};
  }
  ConfigReview config = ReviewConfiguration(paths.usedIni);
  // The list of protocols to try comes out of the configuration review, so that has to run first.
  Append(config.findings, ReviewProtocolLibraries(paths.usedIni, paths, config.protocols));
  // The explicit move is needed because findings is a member of config, not a local variable, and
  // a plain return would copy it.
  return std::move(config.findings);
}

// The library's own verdict: the code LireVersion answers once initialised.
uint16_t InitialisationStatus(const MirvaLibrary& library) {
  char version[4] = {};
  MirvaIdentEntry entries[256];
  // count goes in as the capacity of entries, so it must match the array's size. The version and
  // the table are dropped; only the result code is used.
  uint16_t count = 256;
  return library.LireVersion(version, &count, entries);
}

// A finding behind the code the library gave is what made it fail.
void MarkCulprits(CheckReport& report) {
  for (Finding& finding : report.findings) {
    // Code 0 means the finding has no result code, as with the shadowing warning, so it is never
    // raised here. A missing entry point, for example, turns from warning to error when the
    // initialisation gave MIRVA_E_MISSING_ENTRY.
    if (finding.code != 0 && finding.code == report.status) finding.severity = Severity::kError;
  }
}

const char* SeverityName(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

// Section "Protocole3", key "NomLib" and value "a.so" give "[Protocole3] NomLib=a.so: ". Without a
// section the result is empty, so the message follows the severity directly.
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
    if (finding.code != 0) head += " " + CodeWithNumber(finding.code);
    std::printf("%s: %s%s\n", head.c_str(), Where(finding).c_str(), finding.message.c_str());
  }
  if (report.status == MIRVA_OK) {
    std::printf("initialisation: MIRVA_OK\n");
    return;
  }
  std::printf("initialisation failed: %s\n", CodeWithNumber(report.status).c_str());
  // The general meaning is printed only when no finding carries the status code, as a finding that
  // does already explains the failure.
  if (!HasCulprit(report)) {
    const std::string meaning = CodeMeaning(report.status);
    std::printf("  %s\n", meaning.empty() ? "a protocol library's own result (from its ProInit)"
                                          : meaning.c_str());
  }
}

void PrintJson(const CheckReport& report) {
  std::string out = "{\"configuration\": " + JsonQuote(report.paths.usedIni) +
                    ", \"libraryDir\": " + JsonQuote(report.paths.libraryDir) +
                    ", \"crossProcess\": " + CrossProcessJson(report.crossProcess) +
                    ", \"status\": " + std::to_string(report.status) +
                    ", \"statusName\": " + JsonQuote(CodeName(report.status)) +
                    ", \"initialises\": " + (report.status == MIRVA_OK ? "true" : "false") +
                    ", \"findings\": [";
  // The separator goes before each finding except the first, so the array has no trailing comma,
  // and an empty list gives "[]".
  bool first = true;
  for (const Finding& finding : report.findings) {
    out += first ? "" : ", ";
    first = false;
    out += "{\"severity\": " + JsonQuote(SeverityName(finding.severity)) +
           ", \"code\": " + std::to_string(finding.code) +
           ", \"codeName\": " + JsonQuote(finding.code != 0 ? CodeName(finding.code) : "") +
           ", \"section\": " + JsonQuote(finding.section) + ", \"key\": " + JsonQuote(finding.key) +
           ", \"value\": " + JsonQuote(finding.value) +
           ", \"message\": " + JsonQuote(finding.message) + "}";
  }
  std::printf("%s]}\n", out.c_str());
}

}  // namespace

int CheckCommand(const Arguments& args) {
  ParsedOptions options;
  std::string error;
  // The flag beside each name says whether the option takes a value.
  if (!ParseOptions(args, {{"dir", true}, {"lib", true}, {"json", false}, {"no-connect", false}},
                    options, error)) {
    return UsageError("check", error);
  }
  if (options.help) {
    std::printf("%s", CheckHelp());
    return kExitOk;
  }
  if (!options.positional.empty()) {
    return UsageError("check", "unexpected argument '" + options.positional[0] + "'");
  }
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir"), options.Get("lib"), options.Has("dir")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  CheckReport report;
  // The library has to be loaded before this, because the protocol folder is derived from the path
  // it was loaded from.
  report.paths = CurrentLibraryPaths(library.path());
  report.crossProcess = ReadCrossProcess(report.paths.usedIni);
  // Only an explicit --dir is passed on; otherwise the empty string makes ReviewPaths compare with
  // the per-user file.
  report.findings =
      ReviewPaths(report.paths, choice.pointAt ? ConfigurationDir(choice.dir) : std::string());
  Append(report.findings, ReviewFile(report.paths));
  report.status = InitialisationStatus(library);
  // HasCulprit is evaluated on the findings gathered so far, before the cross-process ones are
  // added.
  Append(report.findings,
         CrossProcessFindings(report.crossProcess, report.status, HasCulprit(report)));
  if (report.status == MIRVA_OK && !options.Has("no-connect")) {
    Append(report.findings, ReviewSessions(library, report.paths.usedIni));
  }
  MarkCulprits(report);
  if (options.Has("json")) {
    PrintJson(report);
  } else {
    PrintText(report);
  }
  // The exit code follows the initialisation alone: findings, even a refused session marked as an
  // error, do not change it.
  return report.status == MIRVA_OK ? kExitOk : kExitFailure;
}

}  // namespace mirvactl
