// Shared benchmark scenarios (see scenario.h).
#include "scenario.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

namespace mirva::bench {

using Clock = std::chrono::steady_clock;

constexpr unsigned kIndexNumbers = 63;

// Channels count from 1; 0 would wrap round in the subtraction. Channel 63 gives 62 / 63 = 0, type
// 2; channel 64 gives 1, type 4; channel 255 gives 254 / 63 = 4, type 7, with index 254 % 63 + 1 =
// 3. Type and index together stay unique up to channel 315, after which the pairs repeat.
unsigned ChannelType(unsigned channel) {
  static constexpr unsigned kTypes[] = {2, 4, 5, 6, 7};
  return kTypes[((channel - 1) / kIndexNumbers) % std::size(kTypes)];
}

unsigned ChannelIndex(unsigned channel) {
  return (channel - 1) % kIndexNumbers + 1;
}

std::string LadName(unsigned channel, unsigned pad, unsigned lad) {
  std::string name =
      "C" + std::to_string(channel) + "P" + std::to_string(pad) + "L" + std::to_string(lad);
  // C255P9L9 has exactly 8 characters and stays decimal. C100P10L0 has 9 and becomes c640a00. The
  // masks hold each number to two digits, so compact names are distinct only for numbers up to
  // 255.
  if (name.size() <= 8) return name;
  char compact[16];
  std::snprintf(compact, sizeof compact, "c%02x%02x%02x", channel & 0xFFu, pad & 0xFFu,
                lad & 0xFFu);
  return compact;
}

std::string FirstLad(const Shape&) {
  return LadName(1, 0, 0);
}

std::string LastLad(const Shape& shape) {
  // PADs and LADs count from 0, hence the subtractions: 255 x 10 x 10 gives C255P9L9. Both counts
  // must be at least 1.
  return LadName(shape.channels, shape.padsPerChannel - 1, shape.ladsPerPad - 1);
}

std::string ConfigText(const Shape& shape, const Reader& reader) {
  std::string text;
  // Only an estimate, to spare regrowth while appending; a longer text still fits.
  text.reserve(shape.channels * shape.padsPerChannel * shape.ladsPerPad * 96 + 512);
  text += "[CONFIG]\r\nPropagErrABMAT=0\r\nNbCanaux=" + std::to_string(shape.channels) + "\r\n";
  // Must come before the next section header, because the key belongs to [CONFIG].
  if (shape.systemExclusivity) text += "ExclusiviteSysteme=1\r\n";
  text += std::string("[Protocole5]\r\nNomLib=benchproto") + test::LibrarySuffix() + "\r\n";
  text += "[BenchProto]\r\nConnectDelayUs=" + std::to_string(reader.connectUs) +
          "\r\nDisconnectDelayUs=" + std::to_string(reader.disconnectUs) +
          "\r\nExchangeDelayUs=" + std::to_string(reader.exchangeUs) + "\r\n";
  for (unsigned c = 1; c <= shape.channels; ++c) {
    const std::string channel = "Canal" + std::to_string(c);
    text += "[" + channel + "]\r\nTcanal=" + std::to_string(ChannelType(c)) +
            "\r\nIndex=" + std::to_string(ChannelIndex(c)) +
            "\r\nProtocole=5\r\nNbPAD=" + std::to_string(shape.padsPerChannel) + "\r\n";
    // Section names count from 1 but the PAD= and LAD= values from 0: [Canal1.PAD1.LAD1] holds
    // LAD=0 and the name C1P0L0.
    for (unsigned p = 0; p < shape.padsPerChannel; ++p) {
      const std::string pad = channel + ".PAD" + std::to_string(p + 1);
      text += "[" + pad + "]\r\nPAD=" + std::to_string(p) +
              "\r\nNbLAD=" + std::to_string(shape.ladsPerPad) + "\r\n";
      for (unsigned l = 0; l < shape.ladsPerPad; ++l) {
        text += "[" + pad + ".LAD" + std::to_string(l + 1) + "]\r\nLAD=" + std::to_string(l) +
                "\r\nNomLAD=" + LadName(c, p, l) + "\r\n";
        if (shape.aliases) {
          // The alias replaces the first letter, so C1P0L0 gets A1P0L0. Its length is unchanged
          // and stays within 8 characters.
          text += "NbAlias=1\r\nNomAlias1=A" + LadName(c, p, l).substr(1) + "\r\n";
        }
      }
    }
  }
  return text;
}

size_t NodeCount(const Shape& shape) {
  // Widened to size_t before multiplying. For 255 x 10 x 10 with aliases the sum is 255 channels +
  // 2,550 PADs + 25,500 LADs + 51,000 names = 79,305.
  const size_t lads = size_t{shape.channels} * shape.padsPerChannel * shape.ladsPerPad;
  return shape.channels + size_t{shape.channels} * shape.padsPerChannel + lads +
         lads * (shape.aliases ? 2 : 1);
}

std::string LibraryPath(Gate gate) {
  if (gate == Gate::kWaking) return test::TargetPath(MIRVA_LIBRARY_FILE);
#if defined(_WIN32)
  return test::BuildFile("src/mirva_polling.dll");
#else
  return test::BuildFile("src/libmirva_polling.so");
#endif
}

Setup::Setup(const Shape& shape, const Reader& reader, Gate gate) : shape_(shape) {
  std::string text = ConfigText(shape, reader);
  // The trace keys open sections of their own; otherwise they would fall into the last LAD's
  // section.
  if (shape.tracePeriod != 0) {
    text += "[TRACE]\r\nFreqEnreg=" + std::to_string(shape.tracePeriod) +
            "\r\n[DIR]\r\nDirExe=" + dir_.dir() + "\r\n";
  }
  dir_.Write("mirva.ini", text);
  dir_.CopyBuilt(std::string("bench/benchproto/benchproto") + test::LibrarySuffix(),
                 std::string("benchproto") + test::LibrarySuffix());
  // The configuration and the protocol library are in place before the manager is loaded. On
  // destruction lib_ goes before dir_, being declared after it.
  test::PointLibraryAt(dir_);
  lib_ = std::make_unique<test::LoadedLibrary>(LibraryPath(gate));
}

uint16_t Setup::Initialise() {
  char version[4];
  MirvaIdentEntry entries[4];
  uint16_t count = 4;
  // Any first call would initialise the manager; this one needs no session. It must precede the
  // other exports if its code and duration are to be those of the initialisation. The version data
  // is dropped.
  return lib_->LireVersion(version, &count, entries);
}

unsigned Setup::OutOfServiceChannels() {
  unsigned refused = 0;
  for (unsigned c = 1; c <= shape_.channels; ++c) {
    uint16_t number = 0;
    uint8_t lad = 0;
    uint16_t exclusivity = 0;
    // Opening a session is the probe, and a successful one is closed at once. Other error codes
    // are not counted, so 0 does not prove that every LAD opened.
    const uint16_t code = lib_->OuvrirSession("PROBE", LadName(c, 0, 0).c_str(), &number, &lad);
    if (code == MIRVA_E_OUT_OF_SERVICE) ++refused;
    if (code == MIRVA_OK) lib_->FermerSession(number, &exclusivity);
  }
  return refused;
}

bool Setup::Unload() {
  return lib_->Unload();
}

HeapArguments::HeapArguments(uint32_t commandBytes, uint32_t replyBytes)
    : command(commandBytes, 0),
      reply(replyBytes),
      sendLength(std::make_unique<uint32_t>(commandBytes)),
      replyLength(std::make_unique<uint32_t>(replyBytes)) {
  static const uint8_t kHeader[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  // A command shorter than the header takes only its first bytes; a longer one keeps zeros after
  // it.
  std::copy(kHeader, kHeader + std::min<size_t>(sizeof kHeader, command.size()), command.begin());
}

unsigned HeapArguments::Pages() const {
  constexpr uintptr_t kPage = 4096;
  const std::pair<const void*, size_t> ranges[] = {{command.data(), command.size()},
                                                   {reply.data(), reply.size()},
                                                   {sendLength.get(), sizeof(uint32_t)},
                                                   {replyLength.get(), sizeof(uint32_t)}};
  std::vector<uintptr_t> pages;
  for (const auto& [start, size] : ranges) {
    const auto first = reinterpret_cast<uintptr_t>(start) / kPage;
    // The last page is that of the last byte, so ranges must not be empty. A 64-byte block
    // starting 6 bytes before a page boundary counts as two pages.
    const auto last = (reinterpret_cast<uintptr_t>(start) + size - 1) / kPage;
    for (uintptr_t page = first; page <= last; ++page) pages.push_back(page);
  }
  // Blocks may share a page, and unique drops only adjacent duplicates, so the list is sorted
  // first.
  std::sort(pages.begin(), pages.end());
  return static_cast<unsigned>(std::unique(pages.begin(), pages.end()) - pages.begin());
}

Session::Session(test::LoadedLibrary& lib, const std::string& client, const std::string& lad)
    : lib_(lib) {
  uint8_t ladNumber = 0;
  // A failed opening leaves ok_ false and the exclusivity unasked. If only the exclusivity fails,
  // number_ is kept so that the destructor still closes the session.
  if (lib_.OuvrirSession(client.c_str(), lad.c_str(), &number_, &ladNumber) != MIRVA_OK) return;
  const std::string list = std::to_string(number_) + ":3";
  char holderClient[32] = {};
  char holderLad[32] = {};
  ok_ = lib_.DebutExclusivite(list.c_str(), holderClient, holderLad, &exclusivity_) == MIRVA_OK;
}

Session::~Session() {
  // The exclusivity is given up before the session it covers is closed. Zero means that there is
  // nothing to release.
  if (exclusivity_ != 0) lib_.FinExclusivite(exclusivity_);
  uint16_t exclusivity = 0;
  if (number_ != 0) lib_.FermerSession(number_, &exclusivity);
}

uint16_t Session::Exchange() {
  uint8_t reply[64];
  return ExchangeInto(reply, sizeof reply);
}

uint16_t Session::ExchangeInto(uint8_t* reply, uint32_t capacity) {
  static const uint8_t kCommand[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  const uint32_t sendLength = sizeof kCommand;
  // A local copy takes the returned length, so the caller learns the code but not the reply's
  // size.
  uint32_t replyLength = capacity;
  return lib_.Echange(number_, 0, kCommand, &sendLength, reply, &replyLength);
}

const HeapArguments& Session::DefaultHeapArguments() {
  // Same sizes as Exchange uses. The block is never replaced, so the returned reference lasts as
  // long as the session.
  if (!heap_) heap_ = std::make_unique<HeapArguments>(5, 64);
  return *heap_;
}

uint16_t Session::ExchangeFromHeap() {
  DefaultHeapArguments();
  return ExchangeFromHeap(*heap_);
}

// The reply length is set back to the full capacity each time, because an exchange overwrites it:
// after a 2-byte reply the next call would otherwise offer only 2 bytes.
uint16_t Session::ExchangeFromHeap(HeapArguments& arguments) {
  *arguments.replyLength = static_cast<uint32_t>(arguments.reply.size());
  return lib_.Echange(number_, 0, arguments.command.data(), arguments.sendLength.get(),
                      arguments.reply.data(), arguments.replyLength.get());
}

// Thread t uses channel t + 1 and the churning thread the one after, so the configuration needs
// threads channels, plus one with churn. Sessions are opened before the common start, which keeps
// their cost out of the timing.
ContentionResult RunExchanges(test::LoadedLibrary& lib, unsigned threads, unsigned perThread,
                              bool churn, double boundSeconds) {
  ContentionResult result;
  std::vector<std::vector<double>> durations(threads);
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> cycles{0};
  std::atomic<bool> overdue{false};
  Clock::time_point start;
  const auto bound =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(boundSeconds));
  auto pastBound = [&] {
    // The first thread to see the bound passed sets the flag for all. An exchange already under
    // way is completed, so a run can last longer than the bound.
    if (boundSeconds > 0 && !overdue.load() && Clock::now() - start >= bound) overdue = true;
    return overdue.load();
  };

  auto exchanger = [&](unsigned t) {
    Session session(lib, "BENCH" + std::to_string(t), LadName(t + 1, 0, 0));
    // A thread whose session failed still reports ready below; otherwise the starting thread would
    // wait for ever. The flag then keeps the exchange loops from running.
    if (!session.ok()) failed = true;
    // Reserved before the start so that the vector does not grow during the run. Each thread
    // writes only its own list, which needs no lock.
    durations[t].reserve(perThread);
    ready.fetch_add(1);
    while (!go.load()) std::this_thread::yield();
    for (unsigned i = 0; i < perThread && !failed.load() && !pastBound(); ++i) {
      const auto begun = Clock::now();
      if (session.Exchange() != MIRVA_OK) failed = true;
      durations[t].push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - begun).count());
    }
  };
  auto churner = [&] {
    // The channel after the exchangers' ones: its first session connects it,
    // its last one disconnects it, both with the gate held.
    const std::string lad = LadName(threads + 1, 0, 0);
    ready.fetch_add(1);
    while (!go.load()) std::this_thread::yield();
    while (!stop.load() && !pastBound()) {
      uint16_t number = 0;
      uint8_t ladNumber = 0;
      uint16_t exclusivity = 0;
      if (lib.OuvrirSession("CHURN", lad.c_str(), &number, &ladNumber) != MIRVA_OK ||
          lib.FermerSession(number, &exclusivity) != MIRVA_OK) {
        // Also ends the exchangers, which test this flag before each exchange.
        failed = true;
        return;
      }
      cycles.fetch_add(1);
    }
  };

  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(exchanger, t);
  std::thread churnThread;
  if (churn) churnThread = std::thread(churner);
  while (ready.load() < threads + (churn ? 1u : 0u)) std::this_thread::yield();
  // Written before go is set and read only after go is seen, which is what lets a plain variable
  // be shared here.
  start = Clock::now();
  go = true;
  for (auto& thread : pool) thread.join();
  // Taken before the churning thread is joined, so its last cycle is left out. The exchangers'
  // closing of their sessions is included, since it happens before their threads end.
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  if (churnThread.joinable()) churnThread.join();
  for (auto& list : durations)
    result.exchangeUs.insert(result.exchangeUs.end(), list.begin(), list.end());
  result.churnCycles = cycles.load();
  result.bounded = overdue.load();
  result.failed = failed.load();
  return result;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  // The index is capped for a fraction of 1: with 2,000 values, 0.5 picks index 1,000 and 1.0
  // picks 1,999, the maximum. The values come as a copy because nth_element reorders them.
  const size_t at = std::min(values.size() - 1,
                             static_cast<size_t>(fraction * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[at];
}

}  // namespace mirva::bench
