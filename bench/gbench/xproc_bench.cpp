// What exclusivities across processes add to an exclusivity: one
// DebutExclusivite and its FinExclusivite on a LAD, with ExclusiviteSysteme
// off (argument 0) and on (1). The difference is the lock file's share.
#include <benchmark/benchmark.h>

#include <string>

#include "scenario.h"

namespace mirva::bench {
namespace {

void BM_ExclusivityCycle(benchmark::State& state) {
  Shape shape{1, 1, 1, false};
  shape.systemExclusivity = state.range(0) != 0;
  Setup setup(shape, {});
  uint16_t session = 0;
  uint8_t lad = 0;
  if (setup.lib().OuvrirSession("CYCLE", LadName(1, 0, 0).c_str(), &session, &lad) != MIRVA_OK) {
    state.SkipWithError("setup failed");
    return;
  }
  const std::string list = std::to_string(session) + ":3";
  char holder[MIRVA_CLIENT_NAME_MAX + 1];
  char holderLad[MIRVA_LAD_NAME_MAX + 1];
  for (auto _ : state) {
    uint16_t exclusivity = 0;
    if (setup.lib().DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity) != MIRVA_OK ||
        setup.lib().FinExclusivite(exclusivity) != MIRVA_OK) {
      state.SkipWithError("cycle failed");
      break;
    }
  }
  uint16_t none = 0;
  setup.lib().FermerSession(session, &none);
}
BENCHMARK(BM_ExclusivityCycle)->Arg(0)->Arg(1);

}  // namespace
}  // namespace mirva::bench
