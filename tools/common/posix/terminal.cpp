// Whether the standard streams are terminals, on the native target.
#include <unistd.h>

#include "os.h"

namespace tool_os {

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace tool_os
