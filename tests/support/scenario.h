// A scenario of the session black-box tests: a scratch directory holding
// mirva.ini and copies of the test protocol library, the manager pointed at
// it and loaded, and short forms of the session and exclusivity exports.
#pragma once

#include <cstdint>
#include <string>

#include "harness.h"
#include "ini_builder.h"
#include "testproto_control.h"

namespace mirva::test {

// Two channels, each driven by its own copy of the test protocol library:
//   channel type 2, index 1, protocol 5 (copy proto5), characteristics "CHARS5":
//     PAD 0: LAD 1 "LECT1" (aliases "CARTE", "BADGE"), LAD 2 "LECT2" (alias "LECTEUR8")
//     PAD 3: LAD 4 "LECT3"
//   channel type 1, index 3, protocol 7 (copy proto7), no characteristics:
//     PAD 5: LAD 0 "PINPAD"
// The file lists the type-2 channel first, so the tree (reverse file order)
// holds the type-1 channel first, then PAD 3 before PAD 0, LECT2 before LECT1.
Ini TwoChannelIni();

inline constexpr const char* kProto5 = "proto5";
inline constexpr const char* kProto7 = "proto7";

struct Opened {
  uint16_t code;
  uint16_t session;
  uint8_t lad;
};

struct Closed {
  uint16_t code;
  uint16_t exclusivity;
};

struct Begun {
  uint16_t code;
  uint16_t exclusivity;
  std::string holderClient;
  std::string holderLad;
};

inline constexpr uint16_t kUntouched16 = 0xBEEF;
inline constexpr uint8_t kUntouched8 = 0xEE;
// What a holder buffer holds when the call did not write it.
inline constexpr const char* kUntouchedText = "unset";

class Scenario {
 public:
  // Installs proto5 and proto7, writes ini, points the manager at the
  // directory and loads it, or the library at the path given (a library in
  // front of the manager), in the target's form (initialisation happens on
  // the first call).
  explicit Scenario(const Ini& ini = TwoChannelIni(), const std::string& library = "");

  const ScratchDir& dir() const { return dir_; }
  const LoadedLibrary& lib() const { return lib_; }

  // Out values start as kUntouched16 / kUntouched8.
  Opened Open(const char* client, const char* lad) const;
  // Opens and expects success; returns the session number (0 on failure).
  uint16_t MustOpen(const char* client, const char* lad) const;
  Closed Close(uint16_t session) const;
  // Holder buffers start as kUntouchedText; the list is passed as given.
  Begun Begin(const char* list) const;
  uint16_t End(uint16_t exclusivity) const;

  // Unloads the manager; true when it is really gone.
  bool Unload() { return lib_.Unload(); }

  CallLog Log(const char* baseName) const { return ReadCallLog(dir_, baseName); }
  // The calls of one entry point in one copy's log.
  CallLog Calls(const char* baseName, const char* entry) const {
    return CallsTo(Log(baseName), entry);
  }

 private:
  ScratchDir dir_;
  LoadedLibrary lib_;
};

// "12:3" for session 12 at level 3.
std::string Item(uint16_t session, unsigned level);

}  // namespace mirva::test
