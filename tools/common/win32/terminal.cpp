// Whether the standard streams are terminals, on Windows.
#include <io.h>

#include <cstdio>

#include "os.h"

namespace tool_os {

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

}  // namespace tool_os
