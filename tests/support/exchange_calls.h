// Short forms of Echange and of the two context exports for the black-box
// tests, and the LAD records as usDump hands them out (exchange state and
// context handle).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "ini_builder.h"

namespace mirva::test {

using Bytes = std::vector<uint8_t>;

// The readers of the exchange, context and concurrency tests, each channel
// driven by its own copy of the test library:
//   channel type 2, index 1, protocol 5 (copy proto5):
//     PAD 0: LAD 1 "LECT1" (alias "CARTE"), LAD 2 "LECT2"
//     PAD 3: LAD 4 "LECT3"
//   channel type 1, index 3, protocol 7 (copy proto7):
//     PAD 6: LAD 0 "PINPAD"
// The LAD numbers are distinct, so a LAD record is found by its number.
Ini ReaderIni();

struct Exchanged {
  uint16_t code;
  uint32_t replyLength;  // as the call left it
  Bytes reply;           // the first replyLength bytes of the reply buffer (at most its size)
};

// Echange of send with a reply buffer of replyCapacity bytes.
Exchanged Exchange(const LoadedLibrary& lib, uint16_t session, const Bytes& send,
                   uint32_t replyCapacity = 64, uint16_t parameter = 0);

uint16_t WriteContext(const LoadedLibrary& lib, uint16_t type, uint16_t session,
                      const Bytes& bytes);

// What a context buffer holds where the call wrote nothing.
inline constexpr uint8_t kFill = 0xEE;

struct ContextRead {
  uint16_t code;
  uint16_t size;  // the stored size written back, else the capacity passed in
  Bytes buffer;   // the whole buffer after the call
};

// LitContexte into a buffer of capacity bytes filled with kFill.
ContextRead ReadContext(const LoadedLibrary& lib, uint16_t type, uint16_t session,
                        uint16_t capacity);

// The LAD record with that LAD number in the resource tree, read through
// usDump with session (which must be open); false when there is none.
bool FindLadRecord(const LoadedLibrary& lib, uint16_t session, uint8_t ladNumber,
                   MirvaLadRecord* record);
// LadRecord.exchangeState of that LAD; 0xFFFF when the LAD is not found.
uint16_t ExchangeState(const LoadedLibrary& lib, uint16_t session, uint8_t ladNumber);

// "00A40400" (the call log's form) for those bytes.
std::string PackedHex(const Bytes& bytes);

}  // namespace mirva::test
