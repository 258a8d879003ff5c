// The common frame of the entry points (see call_frame.h).
#include "call_frame.h"

#include <atomic>
#include <cstdlib>

#include "call_gates.h"
#include "call_log.h"
#include "platform/platform.h"
#include "script_state.h"

namespace mirva::testproto {

namespace {

// Plain flags, never destroyed: ProTermin reads them after the witnesses
// themselves are gone.
bool witnessMade = false;
bool witnessDestroyed = false;
// The exchange whose call makes the late witness: long after the first
// calls, when the manager has re-arranged its exit order many times.
constexpr unsigned kLateExchange = 500;
std::atomic<unsigned> exchangesSeen{0};

struct Witness {
  Witness() { witnessMade = true; }
  ~Witness() { witnessDestroyed = true; }
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;
};

}  // namespace

void TouchExitWitness(Entry entry) {
  if (!ExitWitness()) return;
  if (entry == Entry::kInit) {
    static Witness madeInInit;
  } else if (entry == Entry::kConnect) {
    static Witness madeInConnect;
  } else if (entry == Entry::kExchange && exchangesSeen.fetch_add(1) + 1 == kLateExchange) {
    static Witness madeInALateExchange;
  }
}

const char* ExitWitnessState() {
  if (!witnessMade) return "none";
  return witnessDestroyed ? "destroyed" : "alive";
}

void BeginCall(Entry entry) {
  EnterCall(entry);
  const uint32_t delay = DelayMs(entry);
  if (delay != 0) platform::SleepMs(delay);
  int exitCode = 0;
  if (ExitsIn(entry, &exitCode)) {
    AppendLogLine(LogPath(), std::string(EntryName(entry)) + " exiting=1 -> 0");
    std::exit(exitCode);
  }
  if (Throws(entry)) {
    AppendLogLine(LogPath(), std::string(EntryName(entry)) + " thrown=1 -> 0");
    throw ScriptedThrow{};
  }
}

void EndCall(Entry entry, const std::string& arguments, uint16_t result,
             const std::string& suffix) {
  std::string line = EntryName(entry);
  if (!arguments.empty()) line += " " + arguments;
  line += " -> " + std::to_string(result);
  if (!suffix.empty()) line += " " + suffix;
  AppendLogLine(LogPath(), line);
}

uint16_t ScriptedCall(Entry entry, const std::string& arguments, void (*inside)()) {
  BeginCall(entry);
  if (inside != nullptr) inside();
  const uint16_t result = NextResult(entry);
  EndCall(entry, arguments, result);
  return result;
}

}  // namespace mirva::testproto
