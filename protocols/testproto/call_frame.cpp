// The common frame of the entry points (see call_frame.h).
#include "call_frame.h"

#include "call_gates.h"
#include "call_log.h"
#include "platform/platform.h"
#include "script_state.h"

namespace mirva::testproto {

void BeginCall(Entry entry) {
  EnterCall(entry);
  const uint32_t delay = DelayMs(entry);
  if (delay != 0) platform::SleepMs(delay);
}

void EndCall(Entry entry, const std::string& arguments, uint16_t result,
             const std::string& suffix) {
  std::string line = EntryName(entry);
  if (!arguments.empty()) line += " " + arguments;
  line += " -> " + std::to_string(result);
  if (!suffix.empty()) line += " " + suffix;
  AppendLogLine(LogPath(), line);
}

uint16_t ScriptedCall(Entry entry, const std::string& arguments) {
  BeginCall(entry);
  const uint16_t result = NextResult(entry);
  EndCall(entry, arguments, result);
  return result;
}

}  // namespace mirva::testproto
