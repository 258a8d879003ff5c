// Short forms of Echange and the context exports, and LAD records from usDump.
#include "exchange_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "scenario.h"

namespace mirva::test {

// Wraps the exchange and context exports so that a test gets the return code, the lengths and the
// bytes back as one value. Reply and context buffers start filled with kFill and are one byte
// longer than the capacity told to the library, so even capacity 0 passes a real address. LAD
// state has no call of its own here: it is found by walking the dumped resource tree.
Ini ReaderIni() {
  // The sessions' two-channel layout, with one alias on LECT1 only, no
  // characteristics and PINPAD's PAD numbered 6.
  Ini ini = TwoChannelIni();
  // NbAlias has to agree with the NomAlias keys left: LAD1 goes from 2 to 1 as NomAlias2 is
  // dropped, and LAD2 loses both its count and its name.
  ini.Erase("Canal1", "Caracteristiques")
      .Set("Canal1.PAD1.LAD1", "NbAlias", "1")
      .Erase("Canal1.PAD1.LAD1", "NomAlias2")
      .Erase("Canal1.PAD1.LAD2", "NbAlias")
      .Erase("Canal1.PAD1.LAD2", "NomAlias1")
      .Set("Canal2.PAD1", "PAD", "6");
  return ini;
}

Exchanged Exchange(const LoadedLibrary& lib, uint16_t session, const Bytes& send,
                   uint32_t replyCapacity, uint16_t parameter) {
  // One spare byte so that a non-empty buffer exists even for capacity 0.
  Bytes buffer(replyCapacity + 1u, kFill);
  const uint8_t dummy = 0;
  // data() of an empty vector may be null, so an empty send passes the address of dummy with
  // length 0.
  const void* sendData = send.empty() ? &dummy : send.data();
  const uint32_t sendLength = static_cast<uint32_t>(send.size());
  Exchanged result{0, replyCapacity, {}};
  result.code =
      lib.Echange(session, parameter, sendData, &sendLength, buffer.data(), &result.replyLength);
  // The length left by the call may exceed the buffer, so the copy is clamped: capacity 4 and a
  // reported length of 10 keep 4 bytes, while replyLength stays 10.
  const uint32_t kept = std::min(result.replyLength, replyCapacity);
  result.reply.assign(buffer.begin(), buffer.begin() + kept);
  return result;
}

uint16_t WriteContext(const LoadedLibrary& lib, uint16_t type, uint16_t session,
                      const Bytes& bytes) {
  const uint16_t size = static_cast<uint16_t>(bytes.size());
  return lib.EcritContexte(type, session, bytes.data(), &size);
}

ContextRead ReadContext(const LoadedLibrary& lib, uint16_t type, uint16_t session,
                        uint16_t capacity) {
  ContextRead read{0, capacity, Bytes(capacity + 1u, kFill)};
  read.code = lib.LitContexte(type, session, read.buffer.data(), &read.size);
  read.buffer.resize(capacity);
  return read;
}

bool FindLadRecord(const LoadedLibrary& lib, uint16_t session, uint8_t ladNumber,
                   MirvaLadRecord* record) {
  for (const DumpedRecord& dumped : DumpTree(lib, MIRVA_TREE_RESOURCE, session)) {
    // The size test keeps the memcpy below within the dumped bytes.
    if (dumped.tag != '@' || dumped.bytes.size() != sizeof(MirvaLadRecord)) continue;
    // The caller's record is overwritten by every LAD passed on the way, so after false it may
    // hold another LAD's data.
    std::memcpy(record, dumped.bytes.data(), sizeof(MirvaLadRecord));
    if (record->ladNumber == ladNumber) return true;
  }
  return false;
}

uint16_t ExchangeState(const LoadedLibrary& lib, uint16_t session, uint8_t ladNumber) {
  MirvaLadRecord record{};
  return FindLadRecord(lib, session, ladNumber, &record) ? record.exchangeState : 0xFFFF;
}

std::string PackedHex(const Bytes& bytes) {
  std::string text;
  char part[3];
  for (uint8_t byte : bytes) {
    std::snprintf(part, sizeof part, "%02X", byte);
    text += part;
  }
  return text;
}

}  // namespace mirva::test
