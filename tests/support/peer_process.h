// A second process that a test starts, lets run beside it, and stops or
// kills: for the tests of what two processes see of each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace mirva::test {

class PeerProcess {
 public:
  PeerProcess() = default;
  // Kills the process if it still runs.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts program (a path in the target's form) with args; false when it
  // could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  // The same with its standard output going to the file output (a Unix path).
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& output);
  // Ends it at once (SIGKILL, TerminateProcess) and waits until it is gone.
  void Kill();
  // Waits at most limitMs for it to end.
  ChildEnd Wait(uint32_t limitMs);
  bool running() const { return running_; }

 private:
  bool running_ = false;
  intptr_t process_ = 0;  // the process id, or its handle on Windows
};

// Waits at most limitMs until test() is true, looking every 10 ms.
template <typename Test>
bool WaitUntil(Test test, uint32_t limitMs);

void SleepMs(uint32_t milliseconds);

template <typename Test>
bool WaitUntil(Test test, uint32_t limitMs) {
  for (uint32_t waited = 0; !test(); waited += 10) {
    if (waited >= limitMs) return false;
    SleepMs(10);
  }
  return true;
}

}  // namespace mirva::test
