// Random sequences of the ten exports with random arguments (null,
// unreadable, short and read-only buffers among them) against one fixed configuration
// and two copies of the scriptable protocol library, some of whose calls
// refuse. After every call: the code is one the library or the scripts can
// give, the gate is idle, and the invariants of tests/reliability hold
// (session counts, connections from the call logs, clients with sessions,
// reader marks with holders). Each input is a fresh load of the core in this
// process; its unload must leave nothing allocated.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "gate/gate.h"
#include "guarded_page.h"
#include "harness.h"
#include "ini_builder.h"
#include "platform/platform.h"
#include "testproto_control.h"
#include "tree/accessors.h"
#include "tree/node.h"
#include "tree/search.h"
#include "tree_view.h"

namespace mirva::test {
namespace {

void Fail(const std::string& why) {
  std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
  std::abort();
}

Ini FuzzIni() {
  Ini ini;
  ini.Set("CONFIG", "NbCanaux", "2")
      .Set("Canal1", "Tcanal", "2")
      .Set("Canal1", "Index", "1")
      .Set("Canal1", "Protocole", "5")
      .Set("Canal1", "NbPAD", "2")
      .Set("Canal1.PAD1", "PAD", "0")
      .Set("Canal1.PAD1", "NbLAD", "2")
      .Set("Canal1.PAD1.LAD1", "LAD", "1")
      .Set("Canal1.PAD1.LAD1", "NomLAD", "LECT1")
      .Set("Canal1.PAD1.LAD1", "NbAlias", "1")
      .Set("Canal1.PAD1.LAD1", "NomAlias1", "CARTE")
      .Set("Canal1.PAD1.LAD2", "LAD", "2")
      .Set("Canal1.PAD1.LAD2", "NomLAD", "LECT2")
      .Set("Canal1.PAD2", "PAD", "3")
      .Set("Canal1.PAD2", "NbLAD", "1")
      .Set("Canal1.PAD2.LAD1", "LAD", "4")
      .Set("Canal1.PAD2.LAD1", "NomLAD", "LECT3")
      .Set("Canal2", "Tcanal", "1")
      .Set("Canal2", "Index", "3")
      .Set("Canal2", "Protocole", "7")
      .Set("Canal2", "NbPAD", "1")
      .Set("Canal2.PAD1", "PAD", "6")
      .Set("Canal2.PAD1", "NbLAD", "1")
      .Set("Canal2.PAD1.LAD1", "LAD", "0")
      .Set("Canal2.PAD1.LAD1", "NomLAD", "PINPAD")
      .Set("Protocole5", "NomLib", "proto5.so")
      .Set("Protocole7", "NomLib", "proto7.so")
      // Refusals at fixed points of each load, so that the roll-back, the
      // refused release and the refused connect are all reachable.
      .Set("proto5", "ReplyEcho", "1")
      .Set("proto5", "ReleaseExclusivity", "0,0,7,0")
      .Set("proto5", "Exchange", "0,0,0x6A82,0")
      .Set("proto7", "Reply", "9000")
      .Set("proto7", "Connect", "0,0,9,0")
      .Set("proto7", "SetExclusivity", "0,5,0")
      .Set("proto7", "Disconnect", "0,3,0");
  return ini;
}

// Codes of the library and of the scripts above.
const std::set<uint16_t> kKnownCodes = {0,      1,      2,      3,      4,      5,
                                        7,      8,      0x10,   0x20,   0x200,  0x800,
                                        0x1000, 0x2000, 0x4000, 0x6A82, 0x8009, 0x800C};

struct Setup {
  Setup() {
    InstallTestProto(dir, "proto5");
    InstallTestProto(dir, "proto7");
    dir.Write("mirva.ini", FuzzIni().Text());
    PointLibraryAt(dir);
  }
  ScratchDir dir;
  GuardedPage page;
};

Setup& World() {
  static Setup* setup = new Setup;
  return *setup;
}

std::vector<DumpedRecord> Walk(u16 (*select)(u16, u16*)) {
  static const char kTags[] = "?$#-%@&";
  std::vector<DumpedRecord> records;
  for (u16 n = 1; n < 10000; ++n) {
    u16 kind = 0;
    if (select(n, &kind) != 0) break;
    unsigned char buffer[128] = {};
    const u16 size = tree::RecordSize(kind);
    if (size == 0 || tree::CopyRecordOfKind(kind, buffer) != 0) Fail("a node of no known kind");
    records.push_back({kTags[kind], std::vector<unsigned char>(buffer, buffer + size)});
  }
  return records;
}

size_t RefusedReleases(const CallLog& log) {
  size_t refused = 0;
  for (const LogLine& line : log) {
    refused += line.entry() == "ProReleaseExclusivity" && line.Result() != 0;
  }
  return refused;
}

// One input's run: the numbers seen so far feed the arguments of later calls.
class Run {
 public:
  explicit Run(FuzzedDataProvider& in) : in_(in), page_(World().page) {}

  void Step() {
    const uint16_t result = Call(in_.ConsumeIntegralInRange<int>(0, 9));
    if (kKnownCodes.count(result) == 0) Fail("unknown code " + std::to_string(result));
    if (gate::state.apiGate.load() != 0) Fail("the gate stayed taken");
    Check();
  }

 private:
  uint16_t Call(int which) {
    switch (which) {
      case 0:
        return Open();
      case 1:
        return ::FermerSession(Session(), Out<uint16_t>());
      case 2:
        return Begin();
      case 3:
        return ::FinExclusivite(Exclusivity());
      case 4:
        return Write();
      case 5:
        return Read();
      case 6:
        return Dump();
      case 7:
        return Exchange();
      case 8:
        return Version();
      default:
        return Reinit();
    }
  }

  // A buffer of stated size: good, null, unreadable, ending short, on a
  // read-only page (zeros), or running into one (good to read, not to write).
  template <class T = uint8_t>
  T* Buffer(std::vector<uint8_t>& storage, size_t stated) {
    switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
        return nullptr;
      case 1:
        return static_cast<T*>(const_cast<void*>(UnreadableAddress()));
      case 2: {
        const size_t readable = stated == 0 ? 0 : in_.ConsumeIntegralInRange<size_t>(0, stated - 1);
        return static_cast<T*>(page_.Tail(readable, 0));
      }
      case 3:
        return static_cast<T*>(page_.ReadOnly());
      case 4: {
        // Aligned: a value that can be read is read whole.
        size_t writable = stated == 0 ? 0 : in_.ConsumeIntegralInRange<size_t>(0, stated - 1);
        writable -= writable % alignof(T);
        return static_cast<T*>(page_.WritableTail(writable, 0));
      }
      default:
        storage.assign(stated + sizeof(T), 0);
        return reinterpret_cast<T*>(storage.data());
    }
  }
  // A size on one of the guarded pages holds whatever was left there (a
  // text, say), and the library takes the caller at its word: a heap buffer
  // beside it must then hold as much as any 16-bit size states, or the
  // harness itself would overrun it. Buffers on the guarded pages stay as
  // they are: running into their guard is the point.
  static uint8_t* CoverAnySize(std::vector<uint8_t>& storage, uint8_t* buffer,
                               const uint16_t* stated, const std::vector<uint8_t>& sizeStorage) {
    const bool heapBuffer = buffer != nullptr && buffer == storage.data();
    const bool ownSize =
        stated != nullptr && sizeStorage.data() == reinterpret_cast<const uint8_t*>(stated);
    if (!heapBuffer || ownSize) return buffer;
    storage.assign(size_t{UINT16_MAX} + 1, 0);
    return storage.data();
  }
  template <class T>
  T* Out() {
    return Buffer<T>(scratch_.emplace_back(), sizeof(T));
  }

  // One of the choices, null, unreadable, or the first choice on a read-only page.
  const char* Text(const std::vector<std::string>& choices) {
    const size_t pick = in_.ConsumeIntegralInRange<size_t>(0, choices.size() + 2);
    if (pick == choices.size()) return nullptr;
    if (pick == choices.size() + 1) return static_cast<const char*>(UnreadableAddress());
    if (pick == choices.size() + 2) {
      return static_cast<const char*>(page_.ReadOnly(choices[0].c_str(), choices[0].size() + 1));
    }
    texts_.push_back(choices[pick]);
    return texts_.back().c_str();
  }

  uint16_t Session() {
    if (!sessions_.empty() && in_.ConsumeBool()) {
      return sessions_[in_.ConsumeIntegralInRange<size_t>(0, sessions_.size() - 1)];
    }
    return in_.ConsumeIntegral<uint16_t>();
  }
  uint16_t Exclusivity() {
    if (!exclusivities_.empty() && in_.ConsumeBool()) {
      return exclusivities_[in_.ConsumeIntegralInRange<size_t>(0, exclusivities_.size() - 1)];
    }
    return in_.ConsumeIntegralInRange<uint16_t>(0, 4);
  }

  uint16_t Open() {
    const char* client = Text({"A", "B", "C", "", "ABCDEFGHIJKLMNOPQ"});
    const char* lad = Text({"LECT1", "CARTE", "LECT2", "LECT3", "PINPAD", "NOPE", "", "LECTEUR12"});
    uint16_t* number = Out<uint16_t>();
    const uint16_t result = ::OuvrirSession(client, lad, number, Out<uint8_t>());
    if (result == 0) sessions_.push_back(*number);
    return result;
  }

  uint16_t Begin() {
    std::string list;
    for (int k = in_.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
      list += std::to_string(Session()) + ":" +
              std::to_string(in_.ConsumeIntegralInRange<int>(0, 4)) + ",";
    }
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) list = in_.ConsumeRandomLengthString(40);
    const char* text = Text({list});
    std::vector<uint8_t> client;
    std::vector<uint8_t> lad;
    uint16_t* number = Out<uint16_t>();
    const uint16_t result =
        ::DebutExclusivite(text, Buffer<char>(client, 17), Buffer<char>(lad, 9), number);
    if (result == 0) exclusivities_.push_back(*number);
    return result;
  }

  uint16_t Write() {
    const auto type = in_.ConsumeIntegralInRange<uint16_t>(0, 3);
    const auto count = in_.ConsumeIntegralInRange<uint16_t>(0, 64);
    std::vector<uint8_t> data;
    std::vector<uint8_t> size;
    uint8_t* bytes = Buffer(data, count);
    auto* stated = Buffer<uint16_t>(size, sizeof(uint16_t));
    if (stated != nullptr && size.data() == reinterpret_cast<uint8_t*>(stated)) *stated = count;
    bytes = CoverAnySize(data, bytes, stated, size);
    return ::EcritContexte(type, Session(), bytes, stated);
  }

  uint16_t Read() {
    const auto type = in_.ConsumeIntegralInRange<uint16_t>(0, 3);
    const auto capacity = in_.ConsumeIntegralInRange<uint16_t>(0, 64);
    std::vector<uint8_t> data;
    std::vector<uint8_t> size;
    uint8_t* buffer = Buffer(data, capacity);
    auto* stated = Buffer<uint16_t>(size, sizeof(uint16_t));
    if (stated != nullptr && size.data() == reinterpret_cast<uint8_t*>(stated)) *stated = capacity;
    buffer = CoverAnySize(data, buffer, stated, size);
    return ::LitContexte(type, Session(), buffer, stated);
  }

  uint16_t Dump() {
    const auto tree = in_.ConsumeIntegralInRange<uint16_t>(0, 3);
    uint16_t index = in_.ConsumeIntegralInRange<uint16_t>(0, 20);
    uint16_t size = in_.ConsumeIntegralInRange<uint16_t>(0, 128);
    std::vector<uint8_t> data;
    uint8_t* buffer = Buffer(data, size);
    uint16_t* at = in_.ConsumeIntegralInRange<int>(0, 9) == 0 ? nullptr : &index;
    return ::usDump(tree, Session(), at, &size, buffer);
  }

  uint16_t Exchange() {
    uint32_t sendLength = in_.ConsumeIntegralInRange<uint32_t>(0, 64);
    uint32_t replyLength = in_.ConsumeIntegralInRange<uint32_t>(0, 64);
    std::vector<uint8_t> send;
    std::vector<uint8_t> reply;
    const uint8_t* sendData = Buffer(send, sendLength);
    uint8_t* replyData = Buffer(reply, replyLength);
    uint32_t* lengths[] = {&sendLength, nullptr};
    const uint32_t* stated = lengths[in_.ConsumeIntegralInRange<int>(0, 9) == 0 ? 1 : 0];
    return ::Echange(Session(), in_.ConsumeIntegral<uint16_t>(), sendData, stated, replyData,
                     &replyLength);
  }

  uint16_t Version() {
    uint16_t count = in_.ConsumeIntegralInRange<uint16_t>(0, 4);
    std::vector<uint8_t> version;
    std::vector<uint8_t> entries;
    char* text = Buffer<char>(version, 4);
    void* table = Buffer(entries, count * sizeof(MirvaIdentEntry));
    return ::LireVersion(text, in_.ConsumeBool() ? &count : nullptr, table);
  }

  // Rare: a second initialisation, which ends the run's useful life (1).
  uint16_t Reinit() {
    if (in_.ConsumeIntegralInRange<int>(0, 15) != 0) return 0;
    return ::InitMirva(in_.ConsumeIntegralInRange<uint16_t>(0, 2),
                       in_.ConsumeIntegralInRange<uint16_t>(0, 3), Out<uint16_t>());
  }

  void Check() {
    const CallLog five = ReadCallLog(World().dir, "proto5");
    const CallLog seven = ReadCallLog(World().dir, "proto7");
    Connections connections;
    AddConnections(five, &connections);
    AddConnections(seven, &connections);
    const TreeView view = ViewOf(Walk(tree::SelectSessionNode), Walk(tree::SelectResourceNode));
    const size_t refused = RefusedReleases(five) + RefusedReleases(seven);
    if (refused > refusedReleases_) {
      // Marks a refused release left behind keep their number for good.
      refusedReleases_ = refused;
      for (const auto& channel : view.channels)
        orphans_.insert(channel.marks.begin(), channel.marks.end());
    }
    for (const std::string& broken : BrokenInvariants(view, connections, orphans_)) Fail(broken);
    scratch_.clear();
    texts_.clear();
  }

  FuzzedDataProvider& in_;
  const GuardedPage& page_;
  std::vector<uint16_t> sessions_;
  std::vector<uint16_t> exclusivities_;
  // Deques: what they hold stays in place while they grow.
  std::deque<std::vector<uint8_t>> scratch_;
  std::deque<std::string> texts_;
  std::set<uint16_t> orphans_;
  size_t refusedReleases_ = 0;
};

}  // namespace
}  // namespace mirva::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirva;
  test::Setup& world = test::World();
  world.dir.Remove("proto5.log");
  world.dir.Remove("proto7.log");
  const uint32_t heap = platform::HeapLiveBlocks();
  const uint32_t blocks = platform::BlockCount();
  if (!api::OnProcessAttach()) test::Fail("attach");
  {
    FuzzedDataProvider in(data, size);
    test::Run run(in);
    for (int calls = 0; calls < 48 && in.remaining_bytes() > 0; ++calls) run.Step();
  }
  api::OnProcessDetach();
  if (platform::HeapLiveBlocks() != heap) test::Fail("heap blocks left after the unload");
  if (platform::BlockCount() != blocks) test::Fail("context blocks left after the unload");
  return 0;
}
