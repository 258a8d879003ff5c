// mirvactl run: a script, standard input, or an interactive prompt.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "exit_codes.h"
#include "help.h"
#include "os.h"
#include "runner.h"
#include "target.h"

namespace mirvactl {

// Runs steps against the library from a script file, standard input or a prompt. A script is
// parsed whole before the library is even loaded, so a mistake on its last line means that no step
// has run. The prompt instead parses and runs line by line and carries on after a mistake. Either
// way one ScriptParser sees all the lines and one ScriptRunner runs all the steps, so what they
// hold lasts from one line to the next.
bool ParseScript(const std::string& name, const std::string& text, std::vector<Step>& steps) {
  ScriptParser parser;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Lines that hold no step are counted too, so the number in a message matches the file.
    ++number;
    // getline removes only the newline, and script files are opened in binary mode, so a CRLF file
    // leaves a carriage return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Step step;
    bool isStep = false;
    std::string error;
    if (!parser.ParseLine(number, line, step, isStep, error)) {
      std::fprintf(stderr, "mirvactl: %s:%d: %s\n", name.c_str(), number, error.c_str());
      return false;
    }
    if (isStep) steps.push_back(std::move(step));
  }
  return true;
}

int RunSteps(const MirvaLibrary& library, const std::string& iniPath,
             const std::vector<Step>& steps, bool keepGoing) {
  ScriptRunner runner(library, iniPath);
  bool failed = false;
  for (const Step& step : steps) {
    if (runner.Run(step)) continue;
    failed = true;
    // keepGoing only decides whether the later steps run; one failed step makes the exit code a
    // failure in both cases.
    if (!keepGoing) break;
  }
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

namespace {

bool ReadScript(const std::string& name, std::string& text) {
  std::ostringstream content;
  if (name == "-") {
    content << std::cin.rdbuf();
  } else {
    std::ifstream in(os::TargetPath(name), std::ios::binary);
    if (!in.is_open()) return false;
    content << in.rdbuf();
  }
  // Empty input sets the failbit of content, which does no harm: str() gives an empty text, and
  // the script has no steps.
  text = content.str();
  return true;
}

// One step per line typed; mistakes are reported and the prompt comes back.
int Interactive(const MirvaLibrary& library, const std::string& iniPath) {
  ScriptParser parser;
  ScriptRunner runner(library, iniPath);
  std::string line;
  int number = 0;
  std::printf("mirvactl run: one step per line; 'help' lists them, 'quit' ends\n");
  for (;;) {
    std::printf("mirva> ");
    // The prompt ends without a newline, so it could stay in the buffer while getline waits.
    std::fflush(stdout);
    if (!std::getline(std::cin, line)) break;
    ++number;
    // These words are compared exactly and before the parser sees the line, so they take
    // precedence over any step of the same name.
    if (line == "quit" || line == "exit") break;
    if (line == "help") {
      std::printf("%s", ScriptSyntax());
      continue;
    }
    Step step;
    bool isStep = false;
    std::string error;
    if (!parser.ParseLine(number, line, step, isStep, error)) {
      std::fprintf(stderr, "mirvactl: line %d: %s\n", number, error.c_str());
    } else if (isStep) {
      runner.Run(step);
    }
  }
  std::printf("\n");
  // The exit code does not depend on the steps: a failed one has no effect on it here, unlike in
  // RunSteps.
  return kExitOk;
}

}  // namespace

int RunCommand(const Arguments& args) {
  ParsedOptions options;
  std::string error;
  if (!ParseOptions(args, {{"dir", true}, {"lib", true}, {"keep-going", false}}, options, error)) {
    return UsageError("run", error);
  }
  if (options.help) {
    std::printf("%s%s", RunHelp(), ScriptSyntax());
    return kExitOk;
  }
  if (options.positional.size() > 1) return UsageError("run", "expected at most one SCRIPT");
  const std::string name = options.positional.empty() ? "-" : options.positional[0];
  // No argument and "-" mean the same. They give a prompt only when standard input is a terminal;
  // piped input is read to its end as a script.
  const bool interactive = name == "-" && os::StdinIsTerminal();
  std::vector<Step> steps;
  if (!interactive) {
    std::string text;
    if (!ReadScript(name, text)) {
      std::fprintf(stderr, "mirvactl: run: cannot read the script %s\n", name.c_str());
      return kExitInput;
    }
    // An unreadable script and a script with a mistake end with different exit codes, kExitInput
    // and kExitUsage.
    if (!ParseScript(name == "-" ? "<stdin>" : name, text, steps)) return kExitUsage;
  }
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir", "."), options.Get("lib")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  const std::string iniPath = IniPathIn(ConfigurationDir(choice.dir));
  if (interactive) return Interactive(library, iniPath);
  return RunSteps(library, iniPath, steps, options.Has("keep-going"));
}

}  // namespace mirvactl
