// A plain timing program for both targets (the Windows build runs it under
// Wine, where Google Benchmark is not at hand). Prints one markdown table row
// per measure; the same measures as the native benchmarks, fewer repetitions.
#include <chrono>
#include <cstdio>
#include <cstring>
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

void Row(const char* measure, const char* variant, double value, const char* unit) {
  std::printf("| %s | %s | %.3f %s |\n", measure, variant, value, unit);
  std::fflush(stdout);
}

// An exchange whose reply buffer is large and was never touched: the time of
// the call and what it made resident (natively).
void ExchangeIntoUntouched(Session& session) {
#if defined(_WIN32)
  constexpr size_t kSize = size_t{1} << 30;
  void* reply = VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (reply == nullptr) return;
#else
  constexpr size_t kSize = size_t{2} << 30;
  void* reply = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reply == MAP_FAILED) return;
  const long before = ResidentKiB();
#endif
  const auto start = Clock::now();
  const uint16_t code = session.ExchangeInto(reply, static_cast<uint32_t>(kSize - 1));
  const double took = Since(start);
  const char* label = kSize > (size_t{1} << 30) ? "reply buffer of 2 GB never touched"
                                                : "reply buffer of 1 GB never touched";
  Row("exchange", label, took, code == MIRVA_OK ? "us" : "us (FAILED)");
#if defined(_WIN32)
  VirtualFree(reply, 0, MEM_RELEASE);
#else
  Row("exchange", "resident memory it added", static_cast<double>(ResidentKiB() - before) / 1024,
      "MiB");
  munmap(reply, kSize);
#endif
}

void OpenCloseAndExchange() {
  constexpr int kCalls = 20000;
  Setup setup({1, 1, 2, false}, {});
  Session keeper(setup.lib(), "KEEPER", LadName(1, 0, 1));
  auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    uint16_t number = 0;
    uint8_t lad = 0;
    uint16_t exclusivity = 0;
    setup.lib().OuvrirSession("CYCLE", "C1P0L0", &number, &lad);
    setup.lib().FermerSession(number, &exclusivity);
  }
  Row("open + close cycle", "uncontended", Since(start) / kCalls, "us");
  Session session(setup.lib(), "BENCH", LadName(1, 0, 0));
  start = Clock::now();
  for (int i = 0; i < kCalls; ++i) session.Exchange();
  Row("exchange", "uncontended", Since(start) / kCalls, "us");
  start = Clock::now();
  for (int i = 0; i < kCalls; ++i) session.ExchangeFromHeap();
  Row("exchange", "arguments on the heap", Since(start) / kCalls, "us");
  start = Clock::now();
  for (int i = 0; i < kCalls; ++i) session.ExchangeFromHeap(true);
  Row("exchange", "arguments on the heap, blocks of 256 bytes", Since(start) / kCalls, "us");
  ExchangeIntoUntouched(session);
}

void InitialiseLarge(const Shape& shape, const char* label) {
  Setup setup(shape, {});
  const auto start = Clock::now();
  const uint16_t code = setup.Initialise();
  Row("initialisation", label, Since(start) / 1000.0, code == MIRVA_OK ? "ms" : "ms (FAILED)");
}

// The longest open + close cycle over three seconds while the timer dumps
// the tree every second (natively; under Wine the timer needs a message loop).
void OpenCloseBehindTheDump(const Shape& shape, const char* label) {
  Setup setup(shape, {});
  if (setup.Initialise() != MIRVA_OK) {
    Row("open + close behind the dump, longest", label, 0, "ms (FAILED)");
    return;
  }
  const std::string lad = LadName(1, 0, 0);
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
  Row("open + close behind the dump, longest", label, longest / 1000.0, "ms");
}

void Contention(Gate gate) {
  Setup setup({5, 1, 1, false}, {1000, 1000, 1000}, gate);
  const ContentionResult run = RunExchanges(setup.lib(), 4, gate == Gate::kWaking ? 300 : 40, true);
  const char* name = gate == Gate::kWaking ? "waking gate" : "polling gate";
  Row("contended exchange p99", name, Percentile(run.exchangeUs, 0.99) / 1000.0,
      run.failed ? "ms (FAILED)" : "ms");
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
    Row("exchange scaling", label.c_str(), rate / single, run.failed ? "(FAILED)" : "");
  }
}

}  // namespace
}  // namespace mirva::bench

int main(int argc, char** argv) {
  using namespace mirva::bench;
  const char* only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const char* name) { return only[0] == '\0' || std::strcmp(only, name) == 0; };
  std::printf("| measure | variant | value |\n|---|---|---|\n");
  if (wanted("calls")) OpenCloseAndExchange();
  // Each shape once, whichever of the sets that hold it are asked for.
  if (wanted("init")) {
    InitialiseLarge({255, 2, 5, true}, "255 x 2 x 5 x 2 names");
    InitialiseLarge(kLargeShape, "255 x 10 x 10 x 2 names");
  }
  if (wanted("init") || wanted("wide")) InitialiseLarge(kWideShape, "255 x 255 x 1");
  if (wanted("init") || wanted("traced")) {
    InitialiseLarge(kLargeTracedShape, "255 x 10 x 10 x 2 names, FreqEnreg=1");
  }
  if (wanted("init") || wanted("traced") || wanted("wide")) {
    InitialiseLarge(kWideTracedShape, "255 x 255 x 1, FreqEnreg=1");
  }
  if (wanted("traced") || wanted("wide")) {
    OpenCloseBehindTheDump(kLargeTracedShape, "255 x 10 x 10 x 2 names, FreqEnreg=1");
    OpenCloseBehindTheDump(kWideTracedShape, "255 x 255 x 1, FreqEnreg=1");
  }
  if (wanted("contention")) {
    Contention(Gate::kWaking);
    Contention(Gate::kPolling);
  }
  if (wanted("scaling")) {
    Scaling(Gate::kWaking);
    Scaling(Gate::kPolling);
  }
  return 0;
}
