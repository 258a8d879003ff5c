// A plain timing program for both targets (the Windows build runs it under
// Wine, where Google Benchmark is not at hand). Prints one markdown table row
// per measure; the same measures as the native benchmarks, fewer repetitions.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "scenario.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mirva::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Row(const std::string& measure, const std::string& variant, double value, const char* unit) {
  std::printf("| %s | %s | %.3f %s |\n", measure.c_str(), variant.c_str(), value, unit);
  std::fflush(stdout);
}

#if !defined(_WIN32)
long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
#endif

void TextRow(const std::string& measure, const std::string& variant, const std::string& value) {
  std::printf("| %s | %s | %s |\n", measure.c_str(), variant.c_str(), value.c_str());
  std::fflush(stdout);
}

// The mean duration of call in microseconds: at least 20 calls, then on
// until a quarter of a second has passed or 20,000 calls were made; a code
// other than 0 marks the row as failed.
struct Mean {
  double us = 0;
  bool failed = false;
};
Mean MeanOf(const std::function<uint16_t()>& call) {
  constexpr int kMinCalls = 20;
  constexpr int kMaxCalls = 20000;
  constexpr double kEnoughUs = 250e3;
  Mean mean;
  int calls = 0;
  const auto start = Clock::now();
  while (calls < kMinCalls || (calls < kMaxCalls && Since(start) < kEnoughUs)) {
    if (call() != MIRVA_OK) mean.failed = true;
    ++calls;
  }
  mean.us = Since(start) / calls;
  return mean;
}

void MeanRow(const std::string& measure, const std::string& variant, const Mean& mean) {
  Row(measure, variant, mean.us, mean.failed ? "us (FAILED)" : "us");
}

// One open + close cycle on lad while another session keeps its channel
// connected, so that the cycle is the manager's bookkeeping.
Mean OpenCloseCycle(test::LoadedLibrary& lib, const std::string& lad, const std::string& keeper) {
  Session keep(lib, "KEEPER", keeper);
  Mean mean = MeanOf([&] {
    uint16_t number = 0;
    uint8_t ladNumber = 0;
    uint16_t exclusivity = 0;
    const uint16_t code = lib.OuvrirSession("CYCLE", lad.c_str(), &number, &ladNumber);
    return code != MIRVA_OK ? code : lib.FermerSession(number, &exclusivity);
  });
  mean.failed = mean.failed || !keep.ok();
  return mean;
}

Mean Exchanges(test::LoadedLibrary& lib, const std::string& lad,
               const std::function<uint16_t(Session&)>& exchange) {
  Session session(lib, "BENCH", lad);
  Mean mean = MeanOf([&] { return exchange(session); });
  mean.failed = mean.failed || !session.ok();
  return mean;
}

uint16_t OnStack(Session& session) {
  return session.Exchange();
}

void OpenCloseAndExchange() {
  Setup setup({1, 1, 2, false}, {});
  MeanRow("open + close cycle", "one-channel tree",
          OpenCloseCycle(setup.lib(), LadName(1, 0, 0), LadName(1, 0, 1)));
  MeanRow("exchange", "one-channel tree", Exchanges(setup.lib(), LadName(1, 0, 0), OnStack));
  HeapArguments heap(5, 64);
  MeanRow("exchange",
          "one-channel tree, arguments on the heap (" + std::to_string(heap.Pages()) + " pages)",
          Exchanges(setup.lib(), LadName(1, 0, 0),
                    [&](Session& session) { return session.ExchangeFromHeap(heap); }));
}

// Heap arguments of 256 bytes each, and a 64 KiB reply buffer on the heap
// and on the stack (where the probe needs no system call).
void BufferPlaces() {
  Setup setup({1, 1, 1, false}, {});
  const std::string lad = LadName(1, 0, 0);
  HeapArguments small(256, 256);
  MeanRow("exchange",
          "256-byte command and reply, each argument on the heap (" +
              std::to_string(small.Pages()) + " pages)",
          Exchanges(setup.lib(), lad,
                    [&](Session& session) { return session.ExchangeFromHeap(small); }));
  HeapArguments large(5, 64 * 1024);
  MeanRow("exchange", "64 KiB reply buffer on the heap",
          Exchanges(setup.lib(), lad,
                    [&](Session& session) { return session.ExchangeFromHeap(large); }));
  MeanRow("exchange", "64 KiB reply buffer on the stack",
          Exchanges(setup.lib(), lad, [](Session& session) {
            uint8_t reply[64 * 1024];
            return session.ExchangeInto(reply, sizeof reply);
          }));
}

// One exchange whose reply buffer is large and was never touched (2 GB
// natively; in the 32-bit Windows build the largest of 1 GB, 512 MB and
// 256 MB the process can have): the time of the call, which holds the gate
// while it probes, and what it made resident (natively).
void UntouchedReplyBuffer() {
  Setup setup({1, 1, 1, false}, {});
  Session session(setup.lib(), "BENCH", LadName(1, 0, 0));
#if defined(_WIN32)
  size_t size = size_t{1} << 30;
  void* reply = nullptr;
  for (; size >= (size_t{256} << 20) && reply == nullptr; size /= 2) {
    reply = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (reply != nullptr) break;
  }
  if (reply == nullptr) {
    Row("exchange", "large reply buffer never touched", 0, "us (FAILED: no memory)");
    return;
  }
#else
  const size_t size = size_t{2} << 30;
  void* reply = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reply == MAP_FAILED) return;
  const long before = ResidentKiB();
#endif
  const auto start = Clock::now();
  const uint16_t code =
      session.ExchangeInto(static_cast<uint8_t*>(reply), static_cast<uint32_t>(size - 1));
  const double took = Since(start);
  Row("exchange", std::to_string(size >> 20) + " MB reply buffer never touched", took,
      code == MIRVA_OK && session.ok() ? "us" : "us (FAILED)");
#if defined(_WIN32)
  VirtualFree(reply, 0, MEM_RELEASE);
#else
  Row("exchange", "memory that buffer's probe made resident",
      static_cast<double>(ResidentKiB() - before) / 1024, "MiB");
  munmap(reply, size);
#endif
}

// DebutExclusivite + FinExclusivite on one LAD, ExclusiviteSysteme off and on.
void ExclusivityCycle() {
  for (bool acrossProcesses : {false, true}) {
    Shape shape{1, 1, 1, false};
    shape.systemExclusivity = acrossProcesses;
    Setup setup(shape, {});
    const std::string variant = acrossProcesses ? "ExclusiviteSysteme=1" : "ExclusiviteSysteme=0";
    uint16_t session = 0;
    uint8_t lad = 0;
    if (setup.lib().OuvrirSession("CYCLE", LadName(1, 0, 0).c_str(), &session, &lad) != MIRVA_OK) {
      Row("exclusivity cycle", variant, 0, "us (FAILED)");
      continue;
    }
    const std::string list = std::to_string(session) + ":3";
    MeanRow("exclusivity cycle", variant, MeanOf([&] {
              char holder[MIRVA_CLIENT_NAME_MAX + 1];
              char holderLad[MIRVA_LAD_NAME_MAX + 1];
              uint16_t exclusivity = 0;
              const uint16_t code =
                  setup.lib().DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity);
              return code != MIRVA_OK ? code : setup.lib().FinExclusivite(exclusivity);
            }));
    uint16_t none = 0;
    setup.lib().FermerSession(session, &none);
  }
}

void NoExit() {}

// The cost of a call must not creep up over a process's life: every
// protocol call leaves an exit registration behind, dropped in batches.
void LongRun() {
  constexpr unsigned kEarlier = 2000000;
  Setup setup({1, 1, 1, false}, {});
  Session session(setup.lib(), "BENCH", LadName(1, 0, 0));
  const Mean first = MeanOf([&] { return session.Exchange(); });
#if !defined(_WIN32)
  const long residentBefore = ResidentKiB();
#endif
  bool failed = !session.ok() || first.failed;
  for (unsigned i = 0; i < kEarlier; ++i) failed = session.Exchange() != MIRVA_OK || failed;
  Mean later = MeanOf([&] { return session.Exchange(); });
  later.failed = later.failed || failed;
  MeanRow("exchange", "first ones in a process", first);
  MeanRow("exchange", "after " + std::to_string(kEarlier) + " earlier exchanges", later);
#if !defined(_WIN32)
  Row("exchange", "memory those exchanges added",
      static_cast<double>(ResidentKiB() - residentBefore) / 1024.0, "MiB");
#endif
}

// Echange when the application has registered many exit functions (as a
// C++ program does, one per static object with a destructor) before it
// loads the manager.
void ExitList() {
  unsigned registered = 0;
  for (unsigned wanted : {0u, 1000u, 10000u, 100000u}) {
    for (; registered < wanted; ++registered) {
      if (std::atexit(NoExit) != 0) {
        Row("exchange", "exit list", 0, "us (FAILED: atexit)");
        return;
      }
    }
    Setup setup({1, 1, 1, false}, {});
    MeanRow("exchange", std::to_string(wanted) + " exit functions registered",
            Exchanges(setup.lib(), LadName(1, 0, 0), OnStack));
  }
  LongRun();
}

// The first LAD of the file is the last one the walk by name reaches; the
// last one is the first.
void LadPlace(const Shape& shape, const std::string& label) {
  Setup setup(shape, {});
  if (setup.Initialise() != MIRVA_OK) {
    Row("LAD place", label, 0, "(FAILED)");
    return;
  }
  const std::string first = FirstLad(shape);
  const std::string last = LastLad(shape);
  const std::string firstKeeper = LadName(1, 0, 1);
  const std::string lastKeeper =
      LadName(shape.channels, shape.padsPerChannel - 1, shape.ladsPerPad - 2);
  MeanRow("exchange", label + ", first-configured LAD", Exchanges(setup.lib(), first, OnStack));
  MeanRow("exchange", label + ", last-configured LAD", Exchanges(setup.lib(), last, OnStack));
  MeanRow("open + close cycle", label + ", first-configured LAD",
          OpenCloseCycle(setup.lib(), first, firstKeeper));
  MeanRow("open + close cycle", label + ", last-configured LAD",
          OpenCloseCycle(setup.lib(), last, lastKeeper));
}

std::string ShapeLabel(const Shape& shape) {
  std::string label = std::to_string(shape.channels) + " x " +
                      std::to_string(shape.padsPerChannel) + " x " +
                      std::to_string(shape.ladsPerPad) + (shape.aliases ? " x 2 names" : "");
  if (shape.tracePeriod != 0) label += ", FreqEnreg=" + std::to_string(shape.tracePeriod);
  return label + " (" + std::to_string(NodeCount(shape)) + " nodes)";
}

// Initialisation and unload; with checkService, also that every channel is
// in service (a probe session on each one's first LAD, between the two).
void InitialiseAndUnload(const Shape& shape, bool checkService) {
  const std::string label = ShapeLabel(shape);
  Setup setup(shape, {});
  auto start = Clock::now();
  const uint16_t code = setup.Initialise();
  Row("initialisation", label, Since(start) / 1000.0, code == MIRVA_OK ? "ms" : "ms (FAILED)");
  if (checkService) {
    const unsigned refused = setup.OutOfServiceChannels();
    TextRow("channels out of service", label,
            std::to_string(refused) + " of " + std::to_string(shape.channels));
  }
  start = Clock::now();
  const bool gone = setup.Unload();
  Row("unload", label, Since(start) / 1000.0, gone ? "ms" : "ms (FAILED: still loaded)");
}

// Initialisation and unload of about 21,000 nodes as one channel and as 200.
void ChannelsTimesNodes() {
  InitialiseAndUnload({1, 80, 130, false}, false);
  InitialiseAndUnload({200, 1, 52, false}, false);
}

// The longest open + close cycle over three seconds while the timer dumps
// the tree every second (natively; under Wine the timer needs a message
// loop), on the first-configured LAD (the walk's last) and on the
// last-configured one (its first), and the mean of the latter without a
// trace.
void OpenCloseBehindTheDump(const Shape& shape) {
  const std::string label = ShapeLabel(shape);
  Setup setup(shape, {});
  if (setup.Initialise() != MIRVA_OK) {
    Row("open + close behind the dump, longest", label, 0, "ms (FAILED)");
    return;
  }
  for (const bool firstConfigured : {true, false}) {
    const std::string lad = firstConfigured ? FirstLad(shape) : LastLad(shape);
    double longest = 0;
    const auto start = Clock::now();
    while (Since(start) < 3e6) {
      const auto cycle = Clock::now();
      uint16_t number = 0;
      uint8_t ladNumber = 0;
      uint16_t exclusivity = 0;
      setup.lib().OuvrirSession("CYCLE", lad.c_str(), &number, &ladNumber);
      setup.lib().FermerSession(number, &exclusivity);
      const double took = Since(cycle);
      if (took > longest) longest = took;
    }
    Row("open + close behind the dump, longest",
        label + (firstConfigured ? ", first-configured LAD" : ", last-configured LAD"),
        longest / 1000.0, "ms");
  }
}

std::string Milliseconds(double us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", us / 1000.0);
  return text;
}

// Four exchangers on 1 ms readers and a fifth thread churning connects and
// disconnects of 1 ms each with the gate held; runs times, each row one
// run's p50, p99, p99.9 and max. The polling gate's runs are bounded.
void Contention(Gate gate, int runs) {
  constexpr unsigned kExchangesPerThread = 1000;
  constexpr int kPollingBoundSeconds = 20;
  const char* name = gate == Gate::kWaking ? "waking gate" : "polling gate";
  for (int run = 1; run <= runs; ++run) {
    Setup setup({5, 1, 1, false}, {1000, 1000, 1000}, gate);
    const ContentionResult result = RunExchanges(setup.lib(), 4, kExchangesPerThread, true,
                                                 gate == Gate::kPolling ? kPollingBoundSeconds : 0);
    std::string value = "p50 " + Milliseconds(Percentile(result.exchangeUs, 0.50)) + ", p99 " +
                        Milliseconds(Percentile(result.exchangeUs, 0.99)) + ", p99.9 " +
                        Milliseconds(Percentile(result.exchangeUs, 0.999)) + ", max " +
                        Milliseconds(Percentile(result.exchangeUs, 1.0)) + ", " +
                        std::to_string(result.exchangeUs.size()) + " exchanges, " +
                        std::to_string(result.churnCycles) + " churn cycles";
    if (result.bounded) value += ", cut at " + std::to_string(kPollingBoundSeconds) + " s";
    if (result.failed) value += " (FAILED)";
    TextRow("contended exchange", std::string(name) + ", run " + std::to_string(run), value);
  }
}

void Scaling(Gate gate) {
  Setup setup({8, 1, 1, false}, {0, 0, 1000}, gate);
  double single = 0;
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    const ContentionResult run = RunExchanges(setup.lib(), threads, 200, false);
    const double rate = static_cast<double>(run.exchangeUs.size()) / run.seconds;
    if (threads == 1) single = rate;
    const std::string label = std::string(gate == Gate::kWaking ? "waking" : "polling") + ", " +
                              std::to_string(threads) + " threads, x one thread";
    Row("exchange scaling", label, rate / single, run.failed ? "(FAILED)" : "");
  }
}

}  // namespace
}  // namespace mirva::bench

// mirva_timing [set...]: the sets named, or all of them but "polling" (the
// polling gate, whose contended runs starve for the bound of 20 s each).
int main(int argc, char** argv) {
  using namespace mirva::bench;
  auto wanted = [&](const char* name) {
    if (argc < 2) return std::strcmp(name, "polling") != 0;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
  };
  std::printf("| measure | variant | value |\n|---|---|---|\n");
  if (wanted("calls")) OpenCloseAndExchange();
  if (wanted("exclusivity")) ExclusivityCycle();
  if (wanted("buffers")) {
    BufferPlaces();
    UntouchedReplyBuffer();
  }
  if (wanted("place")) {
    LadPlace({1, 4, 250, false}, "one channel of 1,000 LADs");
    LadPlace(kLargeShape, ShapeLabel(kLargeShape));
  }
  if (wanted("channels")) ChannelsTimesNodes();
  // Each shape once, whichever of the sets that hold it are asked for.
  if (wanted("init")) {
    InitialiseAndUnload({255, 2, 5, true}, true);
    InitialiseAndUnload(kLargeShape, true);
  }
  if (wanted("init") || wanted("wide")) InitialiseAndUnload(kWideShape, true);
  if (wanted("init") || wanted("traced")) InitialiseAndUnload(kLargeTracedShape, false);
  if (wanted("init") || wanted("traced") || wanted("wide")) {
    InitialiseAndUnload(kWideTracedShape, false);
  }
  if (wanted("traced") || wanted("wide")) {
    OpenCloseBehindTheDump(kLargeTracedShape);
    OpenCloseBehindTheDump(kWideTracedShape);
  }
  if (wanted("contention")) Contention(Gate::kWaking, 5);
  if (wanted("polling")) Contention(Gate::kPolling, 1);
  if (wanted("scaling")) Scaling(Gate::kWaking);
  if (wanted("polling")) Scaling(Gate::kPolling);
  // Last: the exit functions it registers stay registered until the exit.
  if (wanted("exitlist")) ExitList();
  return 0;
}
