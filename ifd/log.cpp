// pcscd exports its logger (log_msg) to the drivers it loads; it is looked
// up at run time so that the handler also loads into a test program.
#include "log.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace mirva::ifd {
namespace {

using PcscLogFn = void (*)(int priority, const char* format, ...);

// pcscd's PCSC_LOG_ERROR: shown at every log level pcscd offers but critical.
constexpr int kPcscLogError = 2;

PcscLogFn PcscLogger() {
  static const PcscLogFn logger =
      reinterpret_cast<PcscLogFn>(dlsym(RTLD_DEFAULT, "log_msg"));  // NOLINT: dlsym's type
  return logger;
}

}  // namespace

void LogLine(const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (PcscLogFn logger = PcscLogger()) {
    logger(kPcscLogError, "ifdmirva: %s", line);
  } else {
    std::fprintf(stderr, "ifdmirva: %s\n", line);
  }
}

}  // namespace mirva::ifd
