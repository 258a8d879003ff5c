// One line in pcscd's log for every failure of the handler: through pcscd's
// own logger when the handler runs inside pcscd (so the line goes where
// pcscd sends its own: syslog, or standard error in the foreground), on
// standard error otherwise.
#pragma once

namespace mirva::ifd {

// printf-style; "ifdmirva: " is put in front. Safe from any thread.
[[gnu::format(printf, 1, 2)]] void LogLine(const char* format, ...);

}  // namespace mirva::ifd
