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
// protocol library and in service, LADs named by LadName, with one alias
// each ("A" and the rest of the LAD's name) when aliases is set.
struct Shape {
  unsigned channels = 1;
  unsigned padsPerChannel = 1;
  unsigned ladsPerPad = 1;
  bool aliases = false;
  unsigned tracePeriod = 0;        // "FreqEnreg"; the trace file goes to the scratch directory
  bool systemExclusivity = false;  // "ExclusiviteSysteme=1": exclusivities across processes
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

// Channel c (from 1) of a generated configuration. An index number is 1 to
// 63, so every 63 channels take the next channel type ("Tcanal" 2, 4, 5, 6,
// 7: 3 has a close of its own) and start again at "Index=1".
unsigned ChannelType(unsigned channel);
unsigned ChannelIndex(unsigned channel);

// "C<channel>P<pad>L<lad>" (PADs and LADs from 0); when that is longer than
// 8 characters, "c" and the three numbers in two hexadecimal digits each,
// lower case so that no decimal name can match.
std::string LadName(unsigned channel, unsigned pad, unsigned lad);
// The first and the last LAD of the file: the walk by name visits the first
// one last and the last one first.
std::string FirstLad(const Shape& shape);
std::string LastLad(const Shape& shape);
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
  // The channels whose first LAD cannot be opened because the channel is
  // out of service (0x200): 0 for every generated configuration.
  unsigned OutOfServiceChannels();
  // Unloads the manager (its unload runs); true when it is gone.
  bool Unload();

 private:
  Shape shape_;
  test::ScratchDir dir_;
  std::unique_ptr<test::LoadedLibrary> lib_;
};

// Echange's four arguments each in a heap block of its own, none on the
// calling thread's stack, so that every one of them is probed.
struct HeapArguments {
  HeapArguments(uint32_t commandBytes, uint32_t replyBytes);
  // The distinct 4 KiB pages the four ranges touch, which is what the
  // probes cost: where the allocator put them varies from run to run.
  unsigned Pages() const;
  std::vector<uint8_t> command;
  std::vector<uint8_t> reply;
  std::unique_ptr<uint32_t> sendLength;
  std::unique_ptr<uint32_t> replyLength;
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
  // One exchange of a 5-byte command, the reply and both lengths on the
  // stack; returns its code.
  uint16_t Exchange();
  // The same with the reply into the caller's buffer.
  uint16_t ExchangeInto(uint8_t* reply, uint32_t capacity);
  // The same with every argument in heap blocks (a 5-byte command and a
  // 64-byte reply unless the caller gives its own).
  uint16_t ExchangeFromHeap();
  uint16_t ExchangeFromHeap(HeapArguments& arguments);
  // The arguments the plain ExchangeFromHeap uses (made on its first call).
  const HeapArguments& DefaultHeapArguments();

 private:
  test::LoadedLibrary& lib_;
  std::unique_ptr<HeapArguments> heap_;
  uint16_t number_ = 0;
  uint16_t exclusivity_ = 0;
  bool ok_ = false;
};

// Exchange durations of `threads` threads on their own channels while, when
// churn is set, one more thread keeps opening and closing a session on a
// channel of its own (whose connect and disconnect take the reader's time
// with the gate held). Each thread makes `perThread` exchanges, or fewer
// when boundSeconds is not 0: after that long no exchange starts and the
// churning thread stops, so that a starved exchange still comes back.
struct ContentionResult {
  std::vector<double> exchangeUs;  // every exchange's duration
  double seconds = 0;              // wall time of the exchanging threads
  uint64_t churnCycles = 0;
  bool bounded = false;  // the bound cut the run short
  bool failed = false;
};
ContentionResult RunExchanges(test::LoadedLibrary& lib, unsigned threads, unsigned perThread,
                              bool churn, double boundSeconds = 0);

double Percentile(std::vector<double> values, double fraction);

}  // namespace mirva::bench
