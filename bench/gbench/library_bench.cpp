// Benchmarks through the exports of the built library: the manager's own cost
// per call, initialisation from the large configuration, and the gate under
// contention and scaling (waking gate against the polling one).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "scenario.h"

namespace mirva::bench {
namespace {

void Require(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// A session open on LAD 2 keeps the channel connected, so a cycle measures
// the manager's bookkeeping, not the connection.
void BM_OpenCloseCycle(benchmark::State& state) {
  Setup setup({1, 1, 2, false}, {});
  Session keeper(setup.lib(), "KEEPER", LadName(1, 0, 1));
  Require(state, keeper.ok(), "setup failed");
  for (auto _ : state) {
    uint16_t number = 0;
    uint8_t lad = 0;
    uint16_t exclusivity = 0;
    if (setup.lib().OuvrirSession("CYCLE", "C1P0L0", &number, &lad) != MIRVA_OK ||
        setup.lib().FermerSession(number, &exclusivity) != MIRVA_OK) {
      state.SkipWithError("cycle failed");
      break;
    }
  }
}
BENCHMARK(BM_OpenCloseCycle);

// One exchange after another, its arguments on the stack or (fromHeap)
// each in a heap block of its own: four probed ranges.
void ExchangeLoop(benchmark::State& state, bool fromHeap) {
  Setup setup({1, 1, 1, false}, {});
  Session session(setup.lib(), "BENCH", LadName(1, 0, 0));
  Require(state, session.ok(), "setup failed");
  // What the probes cost depends on how many pages the allocator spread
  // the four blocks over.
  if (fromHeap) state.counters["pages"] = session.DefaultHeapArguments().Pages();
  for (auto _ : state) {
    if ((fromHeap ? session.ExchangeFromHeap() : session.Exchange()) != MIRVA_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
}
void BM_Exchange(benchmark::State& state) {
  ExchangeLoop(state, false);
}
BENCHMARK(BM_Exchange);
void BM_ExchangeFromHeap(benchmark::State& state) {
  ExchangeLoop(state, true);
}
BENCHMARK(BM_ExchangeFromHeap);

void BM_InitialiseLargeConfiguration(benchmark::State& state) {
  std::unique_ptr<Setup> setup;
  for (auto _ : state) {
    state.PauseTiming();
    setup.reset();  // the previous copy unloads outside the measure
    setup = std::make_unique<Setup>(kLargeShape, Reader{});
    state.ResumeTiming();
    if (setup->Initialise() != MIRVA_OK) state.SkipWithError("initialisation failed");
  }
  state.counters["nodes"] = static_cast<double>(NodeCount(kLargeShape));
}
BENCHMARK(BM_InitialiseLargeConfiguration)->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole walk of the large resource tree through usDump, index 1, 2, ...
// until the index reaches 65,535 (the 16-bit index's reach; the tree holds
// 79,305 records): one step per record, however far the walk has gone.
void BM_UsDumpWalk(benchmark::State& state) {
  Setup setup(kLargeShape, {});
  Session session(setup.lib(), "WALKER", LadName(1, 0, 0));
  Require(state, session.ok(), "setup failed");
  uint32_t records = 0;
  for (auto _ : state) {
    records = 0;
    uint16_t index = 1;
    unsigned char record[128];
    while (index != 0) {
      uint16_t size = sizeof record;
      const uint16_t code =
          setup.lib().usDump(MIRVA_TREE_RESOURCE, session.number(), &index, &size, record);
      if (code != MIRVA_OK && code != MIRVA_E_STEP) {
        state.SkipWithError("usDump failed");
        break;
      }
      ++records;
    }
  }
  state.counters["records"] = records;
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UsDumpWalk)->Unit(benchmark::kMillisecond);

// Four threads exchange on their own LADs with a 1 ms reader while a fifth
// opens and closes a session on a channel that takes 1 ms to connect and to
// disconnect with the gate held. Reports the 99th percentile of one exchange.
void BM_GateContention(benchmark::State& state) {
  const Gate gate = state.range(0) == 0 ? Gate::kWaking : Gate::kPolling;
  state.SetLabel(gate == Gate::kWaking ? "waking gate" : "polling gate");
  Setup setup({5, 1, 1, false}, {1000, 1000, 1000}, gate);
  ContentionResult run;
  for (auto _ : state) {
    // The polling gate starves the exchangers for minutes: bounded at 20 s.
    run = RunExchanges(setup.lib(), 4, gate == Gate::kWaking ? 500 : 60, true,
                       gate == Gate::kWaking ? 0 : 20);
    state.SetIterationTime(run.seconds);
  }
  Require(state, !run.failed, "a call failed");
  state.counters["p50_us"] = Percentile(run.exchangeUs, 0.50);
  state.counters["p99_us"] = Percentile(run.exchangeUs, 0.99);
  state.counters["p999_us"] = Percentile(run.exchangeUs, 0.999);
  state.counters["max_us"] = Percentile(run.exchangeUs, 1.0);
  state.counters["churn_cycles"] = static_cast<double>(run.churnCycles);
}
BENCHMARK(BM_GateContention)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// n threads, each with its own session and exclusivity on its own channel,
// 1 ms per exchange: exchanges per second.
void BM_ExchangeScaling(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  Setup setup({8, 1, 1, false}, {0, 0, 1000});
  ContentionResult run;
  for (auto _ : state) {
    run = RunExchanges(setup.lib(), threads, 400, false);
    state.SetIterationTime(run.seconds);
  }
  Require(state, !run.failed, "a call failed");
  state.counters["exchanges_per_s"] = static_cast<double>(run.exchangeUs.size()) / run.seconds;
}
BENCHMARK(BM_ExchangeScaling)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirva::bench
