// The library's core linked into the test program: attach and detach run
// in-process, so a test reaches the heap's failure hook and the gate, and
// calls the ten exports directly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "ini_builder.h"
#include "tree_view.h"

namespace mirva::test {

// One load of the library: attach on construction, detach on Detach or
// destruction.
class InProcessLibrary {
 public:
  explicit InProcessLibrary(const ScratchDir& dir);
  ~InProcessLibrary() { Detach(); }
  InProcessLibrary(const InProcessLibrary&) = delete;
  InProcessLibrary& operator=(const InProcessLibrary&) = delete;
  void Detach();

 private:
  bool attached_ = false;
};

// A scratch directory with mirva.ini and the two protocol copies proto5 and
// proto7 of ReaderIni (exchange_calls.h); proto5 replies 9000.
class ReaderDir {
 public:
  explicit ReaderDir(Ini ini);
  const ScratchDir& dir() const { return dir_; }
  // Connections of both channels from the two call logs.
  Connections Connected() const;

 private:
  ScratchDir dir_;
};
Ini OomIni();

// Both trees walked through the tree searches (works without any session).
std::pair<std::vector<DumpedRecord>, std::vector<DumpedRecord>> WalkBoth();

// Echange of a SELECT command with a 32-byte reply buffer; its code.
uint16_t ExchangeCode(uint16_t session);

// The gate is idle (no export left it taken).
bool GateIdle();
// Waits until count threads sleep on the busy gate; false after a long
// limit, so that a broken test fails instead of hanging.
bool WaitForGateWaiters(uint32_t count);
// Waits until no thread sleeps on the gate; false after the same limit.
bool WaitUntilNoGateWaiters();
uint16_t CurrentInitStatus();

}  // namespace mirva::test
