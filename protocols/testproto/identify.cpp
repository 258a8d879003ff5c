// ProIdentify: called right after loading, before ProInit, so it reads the
// mirva.ini beside this copy.
#include <cstring>

#include "call_frame.h"
#include "manager_calls.h"
#include "mirva_protocol.h"
#include "script_state.h"

using mirva::testproto::Entry;

extern "C" uint16_t MIRVA_PROTO_API ProIdentify(uint8_t* buffer108) {
  return mirva::testproto::Guarded([&] {
    // No path has been handed over at this point, hence the null.
    mirva::testproto::LoadScript(nullptr);
    mirva::testproto::BeginCall(Entry::kIdentify);
    // The steps of ScriptedCall are written out here so that the buffer can be filled before
    // EndCall logs the call.
    mirva::testproto::CallManagerFrom(Entry::kIdentify);
    const uint16_t result = mirva::testproto::NextResult(Entry::kIdentify);
    // The version is written whatever the result is, and exactly four bytes, with no terminator
    // added.
    if (buffer108 != nullptr) {
      char version[4];
      mirva::testproto::VersionCharacters(version);
      std::memcpy(buffer108 + MIRVA_IDENTIFY_VERSION_OFFSET, version, sizeof version);
    }
    mirva::testproto::EndCall(Entry::kIdentify, "", result);
    return result;
  });
}
