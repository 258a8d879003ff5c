// Configurations and workloads shared by the benchmarks and the timing
// program: a scratch directory with mirva.ini and the benchmark protocol
// library, a loaded copy of the manager, and the multi-threaded runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace mirva::bench {

// The shape of a generated configuration: every channel on the benchmark
// protocol library, LADs named C<channel>P<pad>L<lad> (when that is longer
// than 8 characters: c<channel>p<pad>l<lad>, the first two in hexadecimal) with one alias each
// (A<channel>P<pad>L<lad>) when aliases is set.
struct Shape {
  unsigned channels = 1;
  unsigned padsPerChannel = 1;
  unsigned ladsPerPad = 1;
  bool aliases = false;
  unsigned tracePeriod = 0;  // "FreqEnreg"; the trace file goes to the scratch directory
};
// The large tree: 255 channels x 10 PADs x 10 LADs x 2 names.
inline constexpr Shape kLargeShape{255, 10, 10, true};
// The widest legal tree: 255 channels x 255 PADs x 1 LAD x 1 name.
inline constexpr Shape kWideShape{255, 255, 1, false};
// Both, traced every second (the first dump is part of the initialisation).
inline constexpr Shape kLargeTracedShape{255, 10, 10, true, 1};
inline constexpr Shape kWideTracedShape{255, 255, 1, false, 1};

// Reader speeds of the benchmark protocol library, in microseconds.
struct Reader {
  uint32_t connectUs = 0;
  uint32_t disconnectUs = 0;
  uint32_t exchangeUs = 0;
};

std::string LadName(unsigned channel, unsigned pad, unsigned lad);
std::string ConfigText(const Shape& shape, const Reader& reader);
size_t NodeCount(const Shape& shape);

// Which build of the manager to load.
enum class Gate { kWaking, kPolling };
std::string LibraryPath(Gate gate);

// A configuration directory and the manager loaded over it (not yet
// initialised: the first call does that).
class Setup {
 public:
  Setup(const Shape& shape, const Reader& reader, Gate gate = Gate::kWaking);
  test::LoadedLibrary& lib() { return *lib_; }
  // Runs the initialisation; returns its code.
  uint16_t Initialise();

 private:
  test::ScratchDir dir_;
  std::unique_ptr<test::LoadedLibrary> lib_;
};

// A session with an exclusivity at LAD level; closed in the destructor.
class Session {
 public:
  Session(test::LoadedLibrary& lib, const std::string& client, const std::string& lad);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ok() const { return ok_; }
  uint16_t number() const { return number_; }
  // One exchange of a 5-byte command; returns its code.
  uint16_t Exchange();
  // The same with the command, the reply and both lengths in heap blocks
  // (none on the calling thread's stack, so every one of them is probed);
  // with blocks of 256 bytes for the command and the reply when wide.
  uint16_t ExchangeFromHeap(bool wide = false);
  // One exchange with a reply buffer of replyLength bytes at reply.
  uint16_t ExchangeInto(void* reply, uint32_t replyLength);

 private:
  struct HeapArguments;
  test::LoadedLibrary& lib_;
  std::unique_ptr<HeapArguments> heap_;
  std::unique_ptr<HeapArguments> wideHeap_;
  uint16_t number_ = 0;
  uint16_t exclusivity_ = 0;
  bool ok_ = false;
};

// Exchange durations of `threads` threads on their own channels while, when
// churn is set, one more thread keeps opening and closing a session on a
// channel of its own (whose connect and disconnect take the reader's time
// with the gate held). Each thread makes `perThread` exchanges.
struct ContentionResult {
  std::vector<double> exchangeUs;  // every exchange's duration
  double seconds = 0;              // wall time of the exchanging threads
  uint64_t churnCycles = 0;
  bool failed = false;
};
ContentionResult RunExchanges(test::LoadedLibrary& lib, unsigned threads, unsigned perThread,
                              bool churn);

double Percentile(std::vector<double> values, double fraction);

}  // namespace mirva::bench
