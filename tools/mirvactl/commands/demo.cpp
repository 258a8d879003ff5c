// mirvactl demo: the bundled example configuration on the reader simulator,
// run in a scratch copy so that the trace can be switched on and nothing is
// written into the build or install tree.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "commands/commands.h"
#include "commands/help.h"
#include "library/config_names.h"
#include "library/locations.h"
#include "library/target.h"
#include "os.h"
#include "support/cli.h"
#include "support/exit_codes.h"

namespace fs = std::filesystem;

namespace mirvactl {

namespace {

// Where the examples are: the build tree's, or the installed ones (whose
// simulator the library finds in its protocol folder).
std::string FindExamples() {
  // The result is empty when nothing is found, which DemoCommand turns into its own message.
  // DemoCommand also passes a found path through TargetPath, so a build tree path is converted
  // twice and the conversion must leave an already converted path as it is.
  const std::string candidate = RunningFromBuildTree()
                                    ? tool_os::TargetPath(MIRVACTL_BUILD_EXAMPLES)
                                    : InstalledPath(MIRVACTL_BIN_TO_EXAMPLES);
  std::error_code error;
  // The overload with an error code makes a missing or unreadable path count as not found instead
  // of throwing.
  if (fs::is_regular_file(fs::path(candidate) / "mirva.ini", error)) return candidate;
  return "";
}

// A scratch directory, removed with its content.
class ScratchCopy {
 public:
  // Makes the directory at once, or leaves path_ empty after 100 failed attempts. A constructor
  // has no return value, so RunDemo tests path() before it copies anything.
  ScratchCopy() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate =
          base / ("mirvactl-demo-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
      // create_directory gives false for a directory that already exists, so another run's
      // directory is never adopted; the loop goes on with a new random number and the next attempt
      // number.
      if (fs::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ~ScratchCopy() {
    std::error_code error;
    // An empty path_ means that nothing was made here, so nothing is removed. The error code keeps
    // a failed removal from throwing filesystem_error out of a destructor.
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  // Two copies would both remove the same directory, the first while the other still uses it.
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The configuration with [DIR] and [TRACE] replaced: the trace goes to the
// scratch directory every second.
std::string WithTrace(const std::string& ini, const std::string& traceDir) {
  std::istringstream in(ini);
  std::string out;
  std::string line;
  // True from a replaced section's header up to the next header. With "[Dir]", "DirExe=x",
  // "[PCSC]" the first two lines are dropped and "[PCSC]" switches copying on again.
  bool skipping = false;
  while (std::getline(in, line)) {
    std::string trimmed = line;
    // getline leaves the carriage return of a CRLF file in place, and "[DIR]\r" would not compare
    // equal to "[DIR]". The output therefore has plain newlines throughout.
    if (!trimmed.empty() && trimmed.back() == '\r') trimmed.pop_back();
    if (!trimmed.empty() && trimmed[0] == '[') {
      std::string section = trimmed;
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
      // for bytes above 127.
      for (char& c : section) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      skipping = section == "[DIR]" || section == "[TRACE]";
    }
    if (!skipping) out += trimmed + "\n";
  }
  // The new sections come last and stand alone, since the loop has dropped the originals;
  // otherwise each name would appear twice.
  return out + "\n[DIR]\nDirExe=" + traceDir + "\n\n[TRACE]\nFreqEnreg=1\n";
}

// False with the system's reason in reason.
bool CopyExamples(const std::string& from, const fs::path& to, std::string& reason) {
  std::error_code error;
  // If the folder cannot be opened, the iterator equals the end, the loop body never runs and
  // error is still set for the test below. Only files directly in the folder are copied, not
  // subfolders.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(from), error)) {
    if (entry.is_regular_file(error)) {
      fs::copy_file(entry.path(), to / entry.path().filename(), error);
      // The next call given this error would overwrite it, and the failure and its reason would be
      // lost.
      if (error) break;
    }
  }
  if (error) {
    reason = error.message();
    return false;
  }
  std::ifstream in(to / "mirva.ini", std::ios::binary);
  std::ostringstream ini;
  ini << in.rdbuf();
  // The same file is truncated and rewritten below, so its whole text is taken into ini first.
  in.close();
  std::string traceDir = to.string();
  // DirExe is written with its trailing separator; the check command warns about one without it.
  traceDir += tool_os::PathSeparator();
  std::ofstream out(to / "mirva.ini", std::ios::binary | std::ios::trunc);
  out << WithTrace(ini.str(), traceDir);
  if (!out) reason = "cannot write " + (to / "mirva.ini").string();
  return static_cast<bool>(out);
}

// Needs at least one alias, because aliases[0] is read unchecked; RunDemo picks only such a LAD.
// The steps depend on their order: x must hold the LAD before session a sends, and "close a" is
// expected to fail until "release x". The wait of 1500 outlasts the one second trace period set by
// WithTrace.
std::string DemoScript(const ConfiguredLad& lad) {
  const std::string& main = lad.name;
  const std::string& alias = lad.aliases[0];
  return "echo\n"
         "echo == Two clients open the same reader, under its main name and its alias\n"
         "open a DEMO " +
         main +
         "\n"
         "open b AUDIT " +
         alias +
         "\n"
         "echo == A client has one session per LAD, whichever name it uses\n"
         "open c DEMO " +
         alias +
         " -> ALREADY_OPEN\n"
         "echo == DEMO takes the LAD for itself; AUDIT is refused and told who holds it\n"
         "exclusive x a:lad\n"
         "exclusive y b:lad -> CONFLICT\n"
         "echo == Commands to the simulated card: SELECT the application, GET CHALLENGE,\n"
         "echo == VERIFY the demonstration PIN, UPDATE and READ BINARY, an unknown instruction\n"
         "send a 00 A4 04 00 09 F0 4D 49 52 56 41 53 49 4D\n"
         "send a 00 84 00 00 08\n"
         "send a 00 20 00 80 04 31 32 33 34\n"
         "send a 00 D6 00 00 04 CA FE 00 01\n"
         "send a 00 B0 00 00 04\n"
         "send a 00 FF 00 00\n"
         "echo == AUDIT has no exclusivity, so it may not exchange\n"
         "send b 00 84 00 00 08 -> EXCLUSIVITY\n"
         "echo == Contexts: one private to the session, one kept with the LAD\n"
         "write session a 01 02 03 04\n"
         "read session a\n"
         "write lad a 4C 41 53 54 20 55 53 45\n"
         "read lad a\n"
         "dump session a\n"
         "echo == The trace file, written every second, holds both trees\n"
         "wait 1500\n"
         "trace\n"
         "echo == Closing: a session in an exclusivity cannot be closed before it ends\n"
         "close a -> CONFLICT\n"
         "release x\n"
         "close a\n"
         "close b\n";
}

int RunDemo(const std::string& examples, const std::string& libraryPath) {
  ScratchCopy scratch;
  std::string reason = "no scratch directory can be made";
  if (scratch.path().empty() || !CopyExamples(examples, scratch.path(), reason)) {
    std::fprintf(stderr, "mirvactl: demo: cannot copy %s to a scratch directory: %s\n",
                 examples.c_str(), reason.c_str());
    return kExitInput;
  }
  const std::string dir = ConfigurationDir(scratch.path().string());
  // Points into lads, which is const and lives to the end of the function, so the pointer stays
  // valid.
  const ConfiguredLad* chosen = nullptr;
  const std::vector<ConfiguredLad> lads = ConfiguredLads(IniPathIn(dir));
  for (const ConfiguredLad& lad : lads) {
    if (!lad.aliases.empty() && !lad.aliases[0].empty()) {
      chosen = &lad;
      break;
    }
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "mirvactl: demo: the example configuration has no LAD with an alias\n");
    return kExitInput;
  }
  std::vector<Step> steps;
  // Parsed before the library is loaded, so a script error ends the demo with nothing to unload.
  if (!ParseScript("demo", DemoScript(*chosen), steps)) return kExitFailure;
  // Declared after the scratch copy: unloaded before the copy is removed.
  MirvaLibrary library;
  if (int rc = LoadTargetLibrary({dir, libraryPath}, library); rc != kExitOk) return rc;
  std::printf("mirvactl demo: the example configuration from %s\n\n", examples.c_str());
  // ShowTree initialises the library as well as printing, so it has to come before the steps. With
  // keepGoing false, RunSteps ends at the first unexpected result.
  if (int rc = ShowTree(library, dir); rc != kExitOk) return rc;
  return RunSteps(library, IniPathIn(dir), steps, false);
}

}  // namespace

int DemoCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done =
          StartCommand("demo", args, {{"dir", true}, {"lib", true}}, DemoHelp(), options, true)) {
    return *done;
  }
  // A given --dir replaces the search altogether. An empty value ends in the same message as
  // examples that were not found.
  const std::string examples = options.Has("dir") ? options.Get("dir") : FindExamples();
  if (examples.empty()) {
    std::fprintf(stderr,
                 "mirvactl: demo: the example configuration was not found; build the "
                 "simulator (target mirvasim) or give --dir\n");
    return kExitInput;
  }
  return RunDemo(tool_os::TargetPath(examples), options.Get("lib"));
}

}  // namespace mirvactl
