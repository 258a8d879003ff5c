// The call log of the test library: one line per call, appended and flushed
// before the call returns, so a test can read it while the copy is loaded.
//
// Line format (fields separated by one space, numbers in decimal, byte
// strings as upper-case hex digits without separators, empty when there are
// no bytes; the result follows " -> "):
//   ProIdentify -> R
//   ProInit protocol=P ini=PATH -> R
//   ProTermin -> R
//   ProGetStatus -> R
//   ProConnect type=T index=K chars=HEX -> R          (chars: always 30 bytes)
//   ProDisconnect type=T index=K -> R
//   ProSetExclusivity type=T index=K pad=D -> R
//   ProReleaseExclusivity type=T index=K pad=D -> R
//   ProExchange type=T index=K pad=D param=X send=HEX sendLength=N replySize=S -> R reply=HEX
//   replyLength=L
// For ProExchange, replySize is *replyLength on entry; reply and replyLength
// are what the call left in the caller's buffer and length.
// Calls that ProInit makes back into the manager are logged before the
// ProInit line, in the format of manager_calls.h.
#pragma once

#include <cstddef>
#include <string>

namespace mirva::testproto {

// Appends line and a newline to the file at path, under one lock for every
// thread of this copy.
void AppendLogLine(const std::string& path, const std::string& line);

// "00A40400" for those four bytes; empty for no bytes.
std::string HexText(const void* bytes, size_t length);

}  // namespace mirva::testproto
