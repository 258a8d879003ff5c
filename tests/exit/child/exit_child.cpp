// A program that uses the library and ends without unloading it, the way an
// application ends: main returns (or exit is called) with the library still
// loaded. Run by the exit tests as a child process:
//   exit_child SCENARIO DIR
// DIR holds mirva.ini and a copy of the test protocol library named proto5
// (channel type 2, index 1, LAD LECT1), and for some scenarios a second one
// named proto7 (channel type 1, index 3, LAD PINPAD). Each scenario ends with
// a status of its own, so that the test can tell "ended as the program
// meant" from a crash or a teardown that ran into trouble.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "harness.h"
#include "testproto_control.h"

namespace {

using mirva::test::LoadedLibrary;
using mirva::test::TestProtoControl;

// Loaded for good: nothing here unloads the library or the test library.
LoadedLibrary* library = nullptr;
TestProtoControl* control = nullptr;

struct Opened {
  uint16_t session = 0;
  uint16_t exclusivity = 0;
};

bool OpenWithExclusivity(Opened* opened) {
  uint8_t lad = 0;
  if (library->OuvrirSession("CHILD", "LECT1", &opened->session, &lad) != MIRVA_OK) return false;
  const std::string list = std::to_string(opened->session) + ":3";
  char holder[MIRVA_CLIENT_NAME_MAX + 1] = {};
  char holderLad[MIRVA_LAD_NAME_MAX + 1] = {};
  return library->DebutExclusivite(list.c_str(), holder, holderLad, &opened->exclusivity) ==
         MIRVA_OK;
}

uint16_t ExchangeOnce(uint16_t session) {
  const uint8_t send[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  uint8_t reply[64];
  uint32_t sendLength = sizeof send;
  uint32_t replyLength = sizeof reply;
  return library->Echange(session, 0, send, &sendLength, reply, &replyLength);
}

// A session, an exclusivity and an exchange, all left as they are.
int LeaveSessionOpen() {
  Opened opened;
  if (!OpenWithExclusivity(&opened)) return 1;
  return ExchangeOnce(opened.session) == MIRVA_OK ? 10 : 1;
}

// The same after 1,000 exchanges: the test library makes a static in the
// 500th, long after the manager began re-arranging its exit order.
int ManyExchanges() {
  Opened opened;
  if (!OpenWithExclusivity(&opened)) return 1;
  for (int i = 0; i < 1000; ++i) {
    if (ExchangeOnce(opened.session) != MIRVA_OK) return 1;
  }
  return 14;
}

// main returns while another thread waits inside ProExchange (the gate is
// released then); with comesBack the call is let go shortly after.
int ExchangeInFlight(bool comesBack) {
  Opened opened;
  if (!OpenWithExclusivity(&opened)) return 1;
  control->Hold("ProExchange");
  std::thread([session = opened.session] { ExchangeOnce(session); }).detach();
  if (!control->WaitEntered("ProExchange", 1)) return 1;
  if (comesBack) {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      control->Release("ProExchange");
    }).detach();
  }
  return comesBack ? 11 : 12;
}

// main returns while another thread holds the gate inside ProConnect.
int ConnectHeldAtExit() {
  control->Hold("ProConnect");
  std::thread([] {
    uint16_t session = 0;
    uint8_t lad = 0;
    library->OuvrirSession("OTHER", "LECT1", &session, &lad);
  }).detach();
  return control->WaitEntered("ProConnect", 1) ? 13 : 1;
}

// main returns with a session open on each library while another thread
// waits inside proto5's ProExchange (never let go) or holds the gate inside
// proto5's ProConnect: the idle proto7 is torn down all the same.
int BusyBesideIdle(bool exchange) {
  uint16_t pinpad = 0;
  uint8_t lad = 0;
  if (library->OuvrirSession("IDLE", "PINPAD", &pinpad, &lad) != MIRVA_OK) return 1;
  if (exchange) return ExchangeInFlight(false) == 12 ? 16 : 1;
  return ConnectHeldAtExit() == 13 ? 17 : 1;
}

// main returns with a session open while the teardown's own call into the
// test library (ProDisconnect or ProTermin) is held for good.
int TeardownCallNeverReturns(const char* entry, int status) {
  Opened opened;
  if (!OpenWithExclusivity(&opened)) return 1;
  control->Hold(entry);
  return status;
}

// The library is released explicitly with a session open; the script's
// calls back from its teardown calls must not hold the release.
int UnloadWithSessionOpen() {
  Opened opened;
  if (!OpenWithExclusivity(&opened)) return 1;
  return library->Unload() ? 15 : 1;
}

// The library is released while another thread waits inside ProExchange,
// and the call comes back only after the teardown's bound: the release must
// leave the library in place until the call is out of it. A second load in
// the same process then works.
int UnloadWithExchangeInFlight() {
  Opened opened;
  if (!OpenWithExclusivity(&opened)) return 1;
  control->Hold("ProExchange");
  uint16_t exchanged = 0xFFFF;
  std::thread exchange([&] { exchanged = ExchangeOnce(opened.session); });
  if (!control->WaitEntered("ProExchange", 1)) return 1;
  // Running before the release begins: on Windows a thread that starts
  // while another holds the loader's lock (FreeLibrary) waits for it.
  std::atomic<bool> started{false};
  std::thread release([&started] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    control->Release("ProExchange");
  });
  while (!started.load()) std::this_thread::yield();
  const bool gone = library->Unload();
  release.join();
  exchange.join();
  if (!gone || exchanged != MIRVA_OK) return 1;
  LoadedLibrary again;
  return again.loaded() && mirva::test::Initialise(again) == MIRVA_OK ? 22 : 1;
}

// The initialisation's first trace dump runs into a file-size limit below
// the dump's size: the write fails, the process goes on.
int TraceUnderFileSizeLimit() {
#if defined(_WIN32)
  return 1;
#else
  const rlimit limit{64, 64};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
  return mirva::test::Initialise(*library) == MIRVA_OK ? 20 : 1;
#endif
}

// The first dump writes the trace file; main returns with the library loaded.
int TraceWritten() {
  return mirva::test::Initialise(*library) == MIRVA_OK ? 21 : 1;
}

// The test library calls exit from inside ProConnect (ExitIn in the script):
// the status is the script's ExitCode, and nothing after the call runs.
int ExitInsideConnect() {
  uint16_t session = 0;
  uint8_t lad = 0;
  library->OuvrirSession("CHILD", "LECT1", &session, &lad);
  return 1;
}

struct Case {
  const char* name;
  int (*run)();
};

const Case kCases[] = {
    {"session-open", LeaveSessionOpen},
    {"many-exchanges", ManyExchanges},
    {"exchange-comes-back", [] { return ExchangeInFlight(true); }},
    {"exchange-stays", [] { return ExchangeInFlight(false); }},
    {"connect-held", ConnectHeldAtExit},
    {"exit-in-connect", ExitInsideConnect},
    {"exchange-stays-beside-idle", [] { return BusyBesideIdle(true); }},
    {"connect-held-beside-idle", [] { return BusyBesideIdle(false); }},
    {"disconnect-never-returns", [] { return TeardownCallNeverReturns("ProDisconnect", 18); }},
    {"termin-never-returns", [] { return TeardownCallNeverReturns("ProTermin", 19); }},
    {"unload-session-open", UnloadWithSessionOpen},
    {"unload-exchange-in-flight", UnloadWithExchangeInFlight},
    {"trace-file-limit", TraceUnderFileSizeLimit},
    {"trace-written", TraceWritten},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: exit_child SCENARIO DIR\n");
    return 2;
  }
  mirva::test::PointLibraryAtPath(argv[2]);
  library = new LoadedLibrary();
  control = new TestProtoControl(
      mirva::test::TargetPath(std::string(argv[2]) + "/proto5" + mirva::test::LibrarySuffix()));
  if (!library->loaded() || !control->loaded()) return 3;
  for (const Case& c : kCases) {
    if (std::strcmp(c.name, argv[1]) == 0) return c.run();
  }
  return 2;
}
