// Child processes for the integration tests: another PC/SC application
// whose output lines are awaited with a deadline, and programs whose exit
// status is checked. A child still running when its object goes is killed
// (by its own pid) and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace mirva::test {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with extra "NAME=value" entries in its
  // environment; its standard output is read through a pipe.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The next output line, or false when none came within the time (or the
  // output ended).
  bool ReadLine(std::string& line, std::chrono::milliseconds within);
  // Waits for the exit; the status as waitpid gives it, or -1 when the child
  // still runs after the time (the destructor then kills it).
  int Wait(std::chrono::milliseconds within);
  // Sends SIGINT, as a terminal's interrupt key does.
  void Interrupt();
  // Everything read so far.
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string output_;
};

}  // namespace mirva::test
