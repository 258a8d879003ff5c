// The simulated reader's table and the calls that read and change it.
#include "reader.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <span>

#include "card.h"
#include "codes.h"
#include "platform/platform.h"
#include "settings.h"

namespace mirva::sim {
namespace {

using ChannelKey = uint16_t;  // type, index number
using PadKey = uint32_t;      // type, index number, PAD

ChannelKey KeyOf(uint8_t channelType, uint8_t indexNumber) {
  return static_cast<ChannelKey>((channelType << 8) | indexNumber);
}

PadKey KeyOf(uint8_t channelType, uint8_t indexNumber, uint8_t pad) {
  return (static_cast<PadKey>(KeyOf(channelType, indexNumber)) << 8) | pad;
}

struct ReaderTable {
  std::mutex lock;
  bool started = false;
  Settings settings;
  std::set<ChannelKey> powered;
  std::map<PadKey, CardState> cards;
  std::map<PadKey, uint32_t> exclusivities;  // keyed by the PAD value announced
};

// Never destroyed: an application that links the manager at build time has
// it unloaded after this library's static objects are gone, and its
// ProTermin must still find the table. It sits in static storage and gives
// its contents back when the library is unloaded, so a library loaded and
// released again leaves nothing allocated.
alignas(ReaderTable) unsigned char readerStorage[sizeof(ReaderTable)];
ReaderTable& reader = *new (readerStorage) ReaderTable;

struct EmptyAtUnload {
  EmptyAtUnload() = default;
  EmptyAtUnload(const EmptyAtUnload&) = delete;
  EmptyAtUnload& operator=(const EmptyAtUnload&) = delete;
  // Destroyed and built again: later calls still find an (empty) table.
  ~EmptyAtUnload() {
    reader.~ReaderTable();
    new (readerStorage) ReaderTable;
  }
};
EmptyAtUnload emptyAtUnload;

// "<Serial>-TTKKPP": the configured text, then the card's position in hex.
std::string SerialNumber(const std::string& prefix, PadKey key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string serial = prefix + "-";
  for (int shift = 20; shift >= 0; shift -= 4) serial.push_back(kHex[(key >> shift) & 0xF]);
  return serial;
}

CardState& CardAt(PadKey key) {
  auto found = reader.cards.find(key);
  if (found != reader.cards.end()) return found->second;
  CardState card = NewCard(reader.settings.pinTries, CardSeed(reader.settings.seed, key));
  return reader.cards.emplace(key, card).first->second;
}

CardFacts FactsFor(uint8_t channelType, uint8_t indexNumber, uint8_t padNumber) {
  CardFacts facts;
  facts.pin = &reader.settings.pin;
  facts.pinTries = reader.settings.pinTries;
  facts.serialNumber =
      SerialNumber(reader.settings.serial, KeyOf(channelType, indexNumber, padNumber));
  // Exclusivity calls name PAD 0 by the channel type.
  const uint8_t padValue = padNumber == 0 ? channelType : padNumber;
  auto held = reader.exclusivities.find(KeyOf(channelType, indexNumber, padValue));
  const uint32_t count = held == reader.exclusivities.end() ? 0 : held->second;
  facts.exclusivities = static_cast<uint8_t>(count > 0xFF ? 0xFF : count);
  return facts;
}

uint32_t Latency() {
  std::lock_guard guard(reader.lock);
  return reader.settings.latencyMs;
}

}  // namespace

uint16_t StartReader(const char* iniPath) {
  if (iniPath == nullptr) return kBadArgument;
  Settings settings;
  const uint16_t result = LoadSettings(iniPath, settings);
  if (result != kOk) return result;
  std::lock_guard guard(reader.lock);
  reader.settings = settings;
  reader.powered.clear();
  reader.cards.clear();
  reader.exclusivities.clear();
  reader.started = true;
  return kOk;
}

uint16_t StopReader() {
  std::lock_guard guard(reader.lock);
  reader.started = false;
  reader.settings = Settings{};
  reader.powered.clear();
  reader.cards.clear();
  reader.exclusivities.clear();
  return kOk;
}

uint16_t ConnectChannel(uint8_t channelType, uint8_t indexNumber) {
  std::lock_guard guard(reader.lock);
  if (!reader.started) return kNotInitialised;
  reader.powered.insert(KeyOf(channelType, indexNumber));
  const PadKey first = KeyOf(channelType, indexNumber, 0);
  for (auto it = reader.cards.lower_bound(first);
       it != reader.cards.end() && it->first <= first + 0xFF; ++it) {
    PowerUp(it->second);
  }
  return kOk;
}

uint16_t DisconnectChannel(uint8_t channelType, uint8_t indexNumber) {
  std::lock_guard guard(reader.lock);
  if (!reader.started) return kNotInitialised;
  return reader.powered.erase(KeyOf(channelType, indexNumber)) == 1 ? kOk : kNoPower;
}

uint16_t TakeExclusivity(uint8_t channelType, uint8_t indexNumber, uint8_t padValue) {
  std::lock_guard guard(reader.lock);
  if (!reader.started) return kNotInitialised;
  ++reader.exclusivities[KeyOf(channelType, indexNumber, padValue)];
  return kOk;
}

uint16_t DropExclusivity(uint8_t channelType, uint8_t indexNumber, uint8_t padValue) {
  std::lock_guard guard(reader.lock);
  if (!reader.started) return kNotInitialised;
  auto held = reader.exclusivities.find(KeyOf(channelType, indexNumber, padValue));
  // A release nobody announced still succeeds: the manager owns the rules.
  if (held != reader.exclusivities.end() && --held->second == 0) reader.exclusivities.erase(held);
  return kOk;
}

uint16_t ExchangeApdu(uint8_t channelType, uint8_t indexNumber, uint8_t padNumber,
                      const void* sendData, uint32_t sendLength, void* replyData,
                      uint32_t* replyLength) {
  if (replyLength == nullptr || replyData == nullptr || (sendData == nullptr && sendLength != 0)) {
    return kBadArgument;
  }
  // The pause stands for the time on the wire, so no lock is held during it.
  const uint32_t latency = Latency();
  if (latency != 0) platform::SleepMs(latency);
  std::lock_guard guard(reader.lock);
  if (!reader.started) return kNotInitialised;
  if (reader.powered.count(KeyOf(channelType, indexNumber)) == 0) return kNoPower;
  CardState& card = CardAt(KeyOf(channelType, indexNumber, padNumber));
  // The command runs on a copy that is kept only when its reply is delivered.
  CardState next = card;
  const std::vector<uint8_t> reply =
      Execute(FactsFor(channelType, indexNumber, padNumber), next,
              std::span(static_cast<const uint8_t*>(sendData), sendLength));
  if (reply.size() > *replyLength) {
    *replyLength = static_cast<uint32_t>(reply.size());
    return kReplyTooSmall;
  }
  card = next;
  std::memcpy(replyData, reply.data(), reply.size());
  *replyLength = static_cast<uint32_t>(reply.size());
  return kOk;
}

}  // namespace mirva::sim
