// In-process load of the core and a walk of its trees without usDump.
#include "in_process.h"

#include <chrono>
#include <thread>

#include "api/lifecycle.h"
#include "exchange_calls.h"
#include "gate/gate.h"
#include "testproto_control.h"
#include "tree/accessors.h"
#include "tree/node.h"
#include "tree/search.h"

namespace mirva::test {

// Aims the library at the test's directory before attaching, since the attach may already need it.
// The result is kept so that Detach undoes only an attach that succeeded.
InProcessLibrary::InProcessLibrary(const ScratchDir& dir) {
  PointLibraryAt(dir);
  attached_ = api::OnProcessAttach();
}

void InProcessLibrary::Detach() {
  // Clearing the flag first makes a second call do nothing, so a test may detach early and still
  // let the destructor run.
  if (!attached_) return;
  attached_ = false;
  api::OnProcessDetach();
}

Ini OomIni() {
  Ini ini = ReaderIni();
  ini.Set("proto5", "Reply", "9000");
  return ini;
}

ReaderDir::ReaderDir(Ini ini) {
  InstallTestProto(dir_, "proto5");
  InstallTestProto(dir_, "proto7");
  dir_.Write("mirva.ini", ini.Text());
}

Connections ReaderDir::Connected() const {
  Connections connections;
  AddConnections(ReadCallLog(dir_, "proto5"), &connections);
  AddConnections(ReadCallLog(dir_, "proto7"), &connections);
  return connections;
}

namespace {
// Select is called with 1, 2, 3 and so on until it returns nonzero, which ends the walk. Stopping
// below UINT16_MAX keeps n from wrapping to 0 and looping for ever.
std::vector<DumpedRecord> Walk(u16 (*select)(u16, u16*)) {
  // Indexed by node kind: kind 1 gives '$', kind 2 gives '#'.
  static const char kTags[] = "?$#-%@&";
  std::vector<DumpedRecord> records;
  for (u16 n = 1; n < UINT16_MAX; ++n) {
    u16 kind = 0;
    if (select(n, &kind) != 0) break;
    unsigned char buffer[128] = {};
    const u16 size = tree::RecordSize(kind);
    // The copy is told only the kind, not the node, so it relies on the select just made. A
    // failure leaves an empty '?' record and ends the walk, so it shows up in comparisons.
    if (size == 0 || tree::CopyRecordOfKind(kind, buffer) != 0) {
      records.push_back({'?', {}});
      break;
    }
    records.push_back({kTags[kind], std::vector<unsigned char>(buffer, buffer + size)});
  }
  return records;
}
}  // namespace

// The session tree comes first, and the braces fix that order of evaluation too.
std::pair<std::vector<DumpedRecord>, std::vector<DumpedRecord>> WalkBoth() {
  return {Walk(tree::SelectSessionNode), Walk(tree::SelectResourceNode)};
}

uint16_t ExchangeCode(uint16_t session) {
  const uint8_t send[] = {0x00, 0xA4, 0x04, 0x00};
  const uint32_t sendLength = sizeof send;
  uint8_t reply[32] = {};
  uint32_t replyLength = sizeof reply;
  return ::Echange(session, 0, send, &sendLength, reply, &replyLength);
}

bool GateIdle() {
  return gate::state.apiGate.load() == 0;
}

namespace {
// Tests the condition before the clock, so one that already holds returns true at once.
template <class Done>
bool WaitWithLimit(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}
}  // namespace

bool WaitForGateWaiters(uint32_t count) {
  return WaitWithLimit([count] { return gate::state.waiters.load() >= count; });
}

bool WaitUntilNoGateWaiters() {
  return WaitWithLimit([] { return gate::state.waiters.load() == 0; });
}
uint16_t CurrentInitStatus() {
  return api::InitStatus();
}

}  // namespace mirva::test
