// Benchmarks of the tree module linked in: the cost of a walk per visited
// node, of the trace dump per record, and the memory one node takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/load_state.h"
#include "config/settings.h"
#include "scenario.h"
#include "trace/trace.h"
#include "tree/inserts.h"
#include "tree/search.h"
#include "tree/trees.h"

namespace mirva::bench {
namespace {

using namespace mirva::tree;

bool BuildTree(const Shape& shape) {
  api::ResetLoadState();
  for (unsigned c = 1; c <= shape.channels; ++c) {
    ChannelRecord channel{};
    const auto type = static_cast<u8>(ChannelType(c));
    channel.channelType = type;
    std::snprintf(channel.index, sizeof channel.index, "%u", ChannelIndex(c));
    channel.connectionType = 1;
    if (AddChannel(channel) != 0) return false;
    for (unsigned p = 0; p < shape.padsPerChannel; ++p) {
      const auto pad = static_cast<u8>(p);
      if (AddPad(type, channel.index, pad) != 0) return false;
      for (unsigned l = 0; l < shape.ladsPerPad; ++l) {
        const auto lad = static_cast<u8>(l);
        const std::string name = LadName(c, p, l);
        if (AddLad(type, channel.index, pad, lad) != 0 ||
            AddAlias(type, channel.index, pad, lad, name.c_str(), 0) != 0) {
          return false;
        }
        const std::string alias = "A" + name.substr(1);
        if (shape.aliases && AddAlias(type, channel.index, pad, lad, alias.c_str(), 1) != 0) {
          return false;
        }
      }
    }
  }
  return true;
}

// A name no LAD has: the walk visits every node of the tree. Arg 0: the
// large tree; arg 1: 8 channels of it, which stay in the processor's caches.
void BM_FindLadByNameMiss(benchmark::State& state) {
  const Shape shape = state.range(0) == 0 ? kLargeShape : Shape{8, 10, 10, true};
  if (!BuildTree(shape)) state.SkipWithError("tree not built");
  for (auto _ : state) benchmark::DoNotOptimize(FindLadByName("NOBODY"));
  const auto nodes = static_cast<double>(NodeCount(shape));
  state.counters["nodes"] = nodes;
  state.counters["ns_per_node"] =
      benchmark::Counter(nodes * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  (void)FreeResourceTree();  // empty or not, it is empty after
}
BENCHMARK(BM_FindLadByNameMiss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The loader's last step: the name index of the large tree.
void BM_BuildNameIndex(benchmark::State& state) {
  if (!BuildTree(kLargeShape)) state.SkipWithError("tree not built");
  for (auto _ : state) {
    if (!BuildNameIndex()) state.SkipWithError("no memory for the index");
  }
  state.counters["nodes"] = static_cast<double>(NodeCount(kLargeShape));
  (void)FreeResourceTree();
}
BENCHMARK(BM_BuildNameIndex)->Unit(benchmark::kMillisecond);

// The trace dump of a whole tree to a file (arg 0: the large tree, 79,305
// records; arg 1: 255 x 255 x 1, 195,330 records), per record written.
void BM_DumpTrees(benchmark::State& state) {
  const Shape shape = state.range(0) == 0 ? kLargeShape : kWideShape;
  test::ScratchDir dir;
  if (!BuildTree(shape)) state.SkipWithError("tree not built");
  std::snprintf(trace::traceState.directory, sizeof trace::traceState.directory, "%s",
                dir.dir().c_str());
  for (auto _ : state) {
    if (trace::DumpTrees() != 0) state.SkipWithError("dump failed");
  }
  const auto records = static_cast<double>(NodeCount(shape));
  state.counters["records"] = records;
  state.counters["file_bytes"] = static_cast<double>(dir.Read("mirva.trc").size());
  state.counters["ns_per_record"] =
      benchmark::Counter(records * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  (void)FreeResourceTree();  // empty or not, it is empty after
}
BENCHMARK(BM_DumpTrees)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Heap bytes in use, the blocks the allocator maps on their own included.
size_t HeapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * 4096;
}

// Memory of the large tree per node: heap bytes in use (exact, whatever ran
// before), those of its name index, and resident size growth (meaningful when this runs first in
// the process: --benchmark_filter=Memory).
void BM_MemoryPerNode(benchmark::State& state) {
  double heapPerNode = 0;
  double residentPerNode = 0;
  double indexPerNode = 0;
  const auto nodes = static_cast<double>(NodeCount(kLargeShape));
  for (auto _ : state) {
    const long residentBefore = ResidentBytes();
    const size_t heapBefore = mallinfo2().uordblks;
    if (!BuildTree(kLargeShape)) state.SkipWithError("tree not built");
    heapPerNode = static_cast<double>(mallinfo2().uordblks - heapBefore) / nodes;
    residentPerNode = static_cast<double>(ResidentBytes() - residentBefore) / nodes;
    const size_t heapBeforeIndex = HeapInUse();
    if (!BuildNameIndex()) state.SkipWithError("no memory for the index");
    indexPerNode = static_cast<double>(HeapInUse() - heapBeforeIndex) / nodes;
    state.PauseTiming();
    (void)FreeResourceTree();  // empty or not, it is empty after
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_node"] = heapPerNode;
  state.counters["rss_bytes_per_node"] = residentPerNode;
  state.counters["index_bytes_per_node"] = indexPerNode;
}
BENCHMARK(BM_MemoryPerNode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirva::bench

BENCHMARK_MAIN();
