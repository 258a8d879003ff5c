// mirvactl run: a script, standard input, or an interactive prompt.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "commands/commands.h"
#include "commands/help.h"
#include "library/target.h"
#include "os.h"
#include "script/runner.h"
#include "support/cli.h"
#include "support/exit_codes.h"
#include "support/read_file.h"

namespace mirvactl {

// Runs a script of steps taken from a named file, from standard input or from lines typed at a
// prompt. RunCommand settles the source first and parses a non-interactive script to its end
// before the library is loaded, so a syntax error ends the command with no step run. RunSteps then
// feeds the parsed steps in order to one ScriptRunner. At a terminal, Interactive parses and runs
// each line as it arrives, with one parser and one runner for the whole loop.
bool ParseScript(const std::string& name, const std::string& text, std::vector<Step>& steps) {
  ScriptParser parser;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline removes only the \n, so a script with CRLF line ends would otherwise hand the parser
    // a trailing \r.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Step step;
    bool isStep = false;
    std::string error;
    if (!parser.ParseLine(number, line, step, isStep, error)) {
      std::fprintf(stderr, "mirvactl: %s:%d: %s\n", name.c_str(), number, error.c_str());
      return false;
    }
    // A line can parse well and still be no step; it has been counted in number all the same, so
    // messages give the line's place in the script.
    if (isStep) steps.push_back(std::move(step));
  }
  return true;
}

int RunSteps(const MirvaLibrary& library, const std::string& iniPath,
             const std::vector<Step>& steps, bool keepGoing, bool json) {
  ScriptRunner runner(library, iniPath, json);
  bool failed = false;
  for (const Step& step : steps) {
    if (runner.Run(step)) continue;
    failed = true;
    // With keepGoing the later steps still run, but failed stays set: one failure among ten steps
    // still gives kExitFailure.
    if (!keepGoing) break;
  }
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

namespace {

bool ReadScript(const std::string& name, std::string& text, std::string& reason) {
  if (name == "-") {
    std::ostringstream content;
    content << std::cin.rdbuf();
    text = content.str();
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(tool_os::TargetPath(name), bytes, reason)) return false;
  text.assign(bytes.begin(), bytes.end());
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
    // The prompt has no newline, so it must be flushed to show before the read blocks.
    std::fflush(stdout);
    if (!std::getline(std::cin, line)) break;
    ++number;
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
      // The result is dropped on purpose of the loop: a failed step neither ends the prompt nor
      // changes the exit code.
      runner.Run(step);
    }
  }
  std::printf("\n");
  return kExitOk;
}

}  // namespace

int RunCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done = StartCommand(
          "run", args, {{"dir", true}, {"lib", true}, {"keep-going", false}, {"json", false}},
          std::string(RunHelp()) + ScriptSyntax(), options)) {
    return *done;
  }
  if (options.positional.size() > 1) return UsageError("run", "expected at most one SCRIPT");
  const std::string name = options.positional.empty() ? "-" : options.positional[0];
  // A missing SCRIPT and "-" mean the same; with standard input redirected from a file, both take
  // the script path instead of the prompt.
  const bool interactive = name == "-" && tool_os::StdinIsTerminal();
  std::vector<Step> steps;
  if (!interactive) {
    std::string text;
    std::string reason;
    if (!ReadScript(name, text, reason)) {
      std::fprintf(stderr, "mirvactl: run: cannot read the script %s: %s\n", name.c_str(),
                   reason.c_str());
      return kExitInput;
    }
    if (!ParseScript(name == "-" ? "<stdin>" : name, text, steps)) return kExitUsage;
  }
  MirvaLibrary library;
  const TargetChoice choice{options.Get("dir"), options.Get("lib")};
  if (int rc = LoadTargetLibrary(choice, library); rc != kExitOk) return rc;
  const ConfigurationFile file = LocateConfigurationFile(choice);
  if (!file.chosen) {
    // Said on stderr: standard output stays the steps' alone.
    std::fprintf(stderr, "mirvactl: run: configuration %s (%s)\n", file.path.c_str(),
                 ConfigurationOrigin(file).c_str());
  }
  if (interactive) return Interactive(library, file.path);
  return RunSteps(library, file.path, steps, options.Has("keep-going"), options.Has("json"));
}

}  // namespace mirvactl
