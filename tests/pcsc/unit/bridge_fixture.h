// A Bridge over the fake PC/SC, with mirva.ini in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge.h"
#include "bridge_codes.h"
#include "fake_pcsc.h"
#include "harness.h"
#include "ini_builder.h"

namespace mirva::pcsc::test {

inline const Bytes kSelect = {0x00, 0xA4, 0x04, 0x00, 0x02, 0xF0, 0x01};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() { pcsc.readers = {{"Reader A"}, {"Reader B"}}; }

  // Writes the settings (the manager's own sections do not matter here) and
  // runs ProInit's work.
  uint16_t Start(const mirva::test::Ini& settings = mirva::test::Ini()) {
    dir.Write("mirva.ini", settings.Text());
    bridge = std::make_unique<Bridge>(pcsc.Service());
    return bridge->Init(dir.file("mirva.ini").c_str());
  }

  // Sends an APDU on PAD pad of channel (2, 1); reply receives what came back.
  uint16_t Send(uint8_t pad, const Bytes& apdu, Bytes& reply, uint32_t capacity = 258) {
    reply.assign(capacity, 0);
    uint32_t length = capacity;
    uint16_t code = bridge->Exchange(2, 1, pad, kExchangeTransmit, apdu.data(),
                                     static_cast<uint32_t>(apdu.size()), reply.data(), &length);
    reply.resize(code == kOk ? length : 0);
    return code;
  }
  uint16_t Send(const Bytes& apdu) {
    Bytes reply;
    return Send(0, apdu, reply);
  }

  mirva::test::ScratchDir dir;
  FakePcsc pcsc;  // outlives the bridge, whose service works on it
  std::unique_ptr<Bridge> bridge;
};

// Two rules: PAD 1 on Reader B exactly, PAD 2 on the first "Reader" reader.
inline mirva::test::Ini TwoPadRules() {
  return mirva::test::Ini()
      .Set("PCSC", "NbLecteurs", "2")
      .Set("PCSC.Lecteur1", "Tcanal", "2")
      .Set("PCSC.Lecteur1", "PAD", "1")
      .Set("PCSC.Lecteur1", "Nom", "Reader B")
      .Set("PCSC.Lecteur2", "PAD", "2")
      .Set("PCSC.Lecteur2", "Prefixe", "Reader");
}

}  // namespace mirva::pcsc::test
