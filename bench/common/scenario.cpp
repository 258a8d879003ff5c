// Shared benchmark scenarios (see scenario.h).
#include "scenario.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace mirva::bench {

using Clock = std::chrono::steady_clock;

std::string LadName(unsigned channel, unsigned pad, unsigned lad) {
  std::string name =
      "C" + std::to_string(channel) + "P" + std::to_string(pad) + "L" + std::to_string(lad);
  if (name.size() <= 8) return name;
  // Names have at most 8 characters: longer ones spell channel and PAD in
  // hexadecimal, with lower-case letters so that no decimal name can match.
  char compact[16];
  std::snprintf(compact, sizeof compact, "c%02xp%02xl%u", channel, pad, lad);
  return compact;
}

std::string ConfigText(const Shape& shape, const Reader& reader) {
  std::string text;
  text.reserve(shape.channels * shape.padsPerChannel * shape.ladsPerPad * 96 + 512);
  text += "[CONFIG]\r\nPropagErrABMAT=0\r\nNbCanaux=" + std::to_string(shape.channels) + "\r\n";
  text += std::string("[Protocole5]\r\nNomLib=benchproto") + test::LibrarySuffix() + "\r\n";
  text += "[BenchProto]\r\nConnectDelayUs=" + std::to_string(reader.connectUs) +
          "\r\nDisconnectDelayUs=" + std::to_string(reader.disconnectUs) +
          "\r\nExchangeDelayUs=" + std::to_string(reader.exchangeUs) + "\r\n";
  for (unsigned c = 1; c <= shape.channels; ++c) {
    const std::string channel = "Canal" + std::to_string(c);
    text += "[" + channel + "]\r\nTcanal=2\r\nIndex=" + std::to_string(c) +
            "\r\nProtocole=5\r\nNbPAD=" + std::to_string(shape.padsPerChannel) + "\r\n";
    for (unsigned p = 0; p < shape.padsPerChannel; ++p) {
      const std::string pad = channel + ".PAD" + std::to_string(p + 1);
      text += "[" + pad + "]\r\nPAD=" + std::to_string(p) +
              "\r\nNbLAD=" + std::to_string(shape.ladsPerPad) + "\r\n";
      for (unsigned l = 0; l < shape.ladsPerPad; ++l) {
        text += "[" + pad + ".LAD" + std::to_string(l + 1) + "]\r\nLAD=" + std::to_string(l) +
                "\r\nNomLAD=" + LadName(c, p, l) + "\r\n";
        if (shape.aliases) {
          text += "NbAlias=1\r\nNomAlias1=A" + LadName(c, p, l).substr(1) + "\r\n";
        }
      }
    }
  }
  return text;
}

size_t NodeCount(const Shape& shape) {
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

Setup::Setup(const Shape& shape, const Reader& reader, Gate gate) {
  std::string text = ConfigText(shape, reader);
  if (shape.tracePeriod != 0) {
    text += "[TRACE]\r\nFreqEnreg=" + std::to_string(shape.tracePeriod) +
            "\r\n[DIR]\r\nDirExe=" + dir_.dir() + "\r\n";
  }
  dir_.Write("mirva.ini", text);
  dir_.CopyBuilt(std::string("bench/benchproto/benchproto") + test::LibrarySuffix(),
                 std::string("benchproto") + test::LibrarySuffix());
  test::PointLibraryAt(dir_);
  lib_ = std::make_unique<test::LoadedLibrary>(LibraryPath(gate));
}

uint16_t Setup::Initialise() {
  char version[4];
  MirvaIdentEntry entries[4];
  uint16_t count = 4;
  return lib_->LireVersion(version, &count, entries);
}

Session::Session(test::LoadedLibrary& lib, const std::string& client, const std::string& lad)
    : lib_(lib) {
  uint8_t ladNumber = 0;
  if (lib_.OuvrirSession(client.c_str(), lad.c_str(), &number_, &ladNumber) != MIRVA_OK) return;
  const std::string list = std::to_string(number_) + ":3";
  char holderClient[32] = {};
  char holderLad[32] = {};
  ok_ = lib_.DebutExclusivite(list.c_str(), holderClient, holderLad, &exclusivity_) == MIRVA_OK;
}

struct Session::HeapArguments {
  explicit HeapArguments(size_t size)
      : command(new uint8_t[size]{0x00, 0x84, 0x00, 0x00, 0x08}),
        reply(new uint8_t[size]),
        replyLength(new uint32_t(static_cast<uint32_t>(size))),
        size(static_cast<uint32_t>(size)) {}
  std::unique_ptr<uint8_t[]> command;
  std::unique_ptr<uint8_t[]> reply;
  std::unique_ptr<uint32_t> sendLength{new uint32_t(5)};
  std::unique_ptr<uint32_t> replyLength;
  uint32_t size;
};
std::unique_ptr<uint8_t[]> reply{new uint8_t[64]};
std::unique_ptr<uint32_t> sendLength{new uint32_t(5)};
std::unique_ptr<uint32_t> replyLength{new uint32_t(64)};
};

Session::~Session() {
  if (exclusivity_ != 0) lib_.FinExclusivite(exclusivity_);
  uint16_t exclusivity = 0;
  if (number_ != 0) lib_.FermerSession(number_, &exclusivity);
}

uint16_t Session::Exchange() {
  static const uint8_t kCommand[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  uint8_t reply[64];
  const uint32_t sendLength = sizeof kCommand;
  uint32_t replyLength = sizeof reply;
  return lib_.Echange(number_, 0, kCommand, &sendLength, reply, &replyLength);
}

uint16_t Session::ExchangeFromHeap(bool wide) {
  std::unique_ptr<HeapArguments>& heap = wide ? wideHeap_ : heap_;
  if (!heap) heap = std::make_unique<HeapArguments>(wide ? 256 : 64);
  *heap->replyLength = heap->size;
  return lib_.Echange(number_, 0, heap->command.get(), heap->sendLength.get(), heap->reply.get(),
                      heap->replyLength.get());
}

uint16_t Session::ExchangeInto(void* reply, uint32_t replyLength) {
  static const uint8_t kCommand[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  const uint32_t sendLength = sizeof kCommand;
  return lib_.Echange(number_, 0, kCommand, &sendLength, reply, &replyLength);
}

ContentionResult RunExchanges(test::LoadedLibrary& lib, unsigned threads, unsigned perThread,
                              bool churn) {
  ContentionResult result;
  std::vector<std::vector<double>> durations(threads);
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> cycles{0};

  auto exchanger = [&](unsigned t) {
    Session session(lib, "BENCH" + std::to_string(t), LadName(t + 1, 0, 0));
    if (!session.ok()) failed = true;
    durations[t].reserve(perThread);
    ready.fetch_add(1);
    while (!go.load()) std::this_thread::yield();
    for (unsigned i = 0; i < perThread && !failed.load(); ++i) {
      const auto start = Clock::now();
      if (session.Exchange() != MIRVA_OK) failed = true;
      durations[t].push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  };
  auto churner = [&] {
    // The channel after the exchangers' ones: its first session connects it,
    // its last one disconnects it, both with the gate held.
    const std::string lad = LadName(threads + 1, 0, 0);
    ready.fetch_add(1);
    while (!go.load()) std::this_thread::yield();
    while (!stop.load()) {
      uint16_t number = 0;
      uint8_t ladNumber = 0;
      uint16_t exclusivity = 0;
      if (lib.OuvrirSession("CHURN", lad.c_str(), &number, &ladNumber) != MIRVA_OK ||
          lib.FermerSession(number, &exclusivity) != MIRVA_OK) {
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
  const auto start = Clock::now();
  go = true;
  for (auto& thread : pool) thread.join();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  if (churnThread.joinable()) churnThread.join();
  for (auto& list : durations)
    result.exchangeUs.insert(result.exchangeUs.end(), list.begin(), list.end());
  result.churnCycles = cycles.load();
  result.failed = failed.load();
  return result;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1,
                             static_cast<size_t>(fraction * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[at];
}

}  // namespace mirva::bench
