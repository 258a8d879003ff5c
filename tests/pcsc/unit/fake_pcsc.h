// A PC/SC stand-in for the bridge's tests: readers that can be unplugged,
// cards that can be pulled and put back, and a log of the calls made.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card_service.h"

namespace mirva::pcsc::test {

using Bytes = std::vector<uint8_t>;

struct FakeReader {
  std::string name;
  bool cardPresent = true;
  uint32_t insertions = 1;  // a new number each time a card goes in
  Bytes atr = {0x3B, 0x80, 0x80, 0x01, 0x01};
};

// The state the test sees and changes; the service below works on it.
struct FakePcsc {
  bool serviceRunning = true;
  bool contextValid = false;
  int contexts = 0;  // successful EstablishContext calls
  std::vector<FakeReader> readers;
  // The card's answer to a command; the default echoes it with 9000.
  std::function<Bytes(const Bytes&)> card;
  uint32_t failNextTransmit = 0;  // a status for the next Transmit only
  std::vector<std::string> log;   // "Connect <reader>", "Begin <reader>", ...
  std::vector<Disposition> dispositions;

  FakeReader* Find(const std::string& name);
  void PullCard(const std::string& name);
  void InsertCard(const std::string& name);
  void Unplug(const std::string& name);
  int Count(const std::string& entry) const;

  // The service to hand to a Bridge; it keeps working on this state.
  std::unique_ptr<CardService> Service();

  struct Open {
    std::string reader;
    uint32_t insertion;
  };
  std::map<CardHandle, Open> handles;
  CardHandle nextHandle = 100;
};

}  // namespace mirva::pcsc::test
