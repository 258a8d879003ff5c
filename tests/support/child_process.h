// Running a test program as a child process and collecting how it ended,
// for the tests of what the library does when a process exits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirva::test {

struct ChildEnd {
  bool ended = false;      // false: still running at the limit, and killed
  bool signalled = false;  // ended by a signal (natively) or a crash code
  int status = -1;         // the exit status, or the signal number
};

// Runs program (a path in the target's form) with args, inheriting this
// process's environment, and waits for it at most limitMs.
ChildEnd RunChild(const std::string& program, const std::vector<std::string>& args,
                  uint32_t limitMs);

}  // namespace mirva::test
