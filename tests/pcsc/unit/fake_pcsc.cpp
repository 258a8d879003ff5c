// The fake PC/SC: the statuses pcsc-lite gives for the same situations.
#include "fake_pcsc.h"

#include <algorithm>
#include <cstring>

#include "scard_status.h"

namespace mirva::pcsc::test {
namespace {

// Implements the CardService interface on a FakePcsc that the test owns, so a test can change
// readers and cards between calls and read the log afterwards. Connect records a handle together
// with the card's insertion number, and later calls on that handle go through Use, which logs them
// and decides whether the handle still works. The service keeps only a reference, so several
// services made from one state share its readers, log and handles.
class FakeService final : public CardService {
 public:
  explicit FakeService(FakePcsc& state) : s_(state) {}

  uint32_t EstablishContext() override {
    if (!s_.serviceRunning) return scard::kNoService;
    s_.contextValid = true;
    ++s_.contexts;
    return scard::kSuccess;
  }
  void ReleaseContext() override {
    s_.contextValid = false;
    // Handles end with their context, so using an old one afterwards gives kInvalidHandle.
    s_.handles.clear();
  }
  bool HasValidContext() override { return s_.contextValid; }

  uint32_t ListReaders(std::vector<std::string>& names) override {
    // Logged before any check, so refused calls count too.
    s_.log.push_back("List");
    if (!s_.contextValid) return scard::kInvalidHandle;
    names.clear();
    for (const auto& reader : s_.readers) names.push_back(reader.name);
    return names.empty() ? scard::kNoReadersAvailable : scard::kSuccess;
  }

  uint32_t Connect(const std::string& reader, ShareMode, uint32_t, CardHandle& card,
                   uint32_t& activeProtocol) override {
    // Logged before the lookup, which lets tests count attempts on a missing reader or an empty
    // one.
    s_.log.push_back("Connect " + reader);
    FakeReader* found = s_.Find(reader);
    if (found == nullptr) return scard::kUnknownReader;
    if (!found->cardPresent) return scard::kNoSmartcard;
    // Numbers only go up, so a stale handle cannot come to mean a newer connection.
    card = s_.nextHandle++;
    activeProtocol = scard::kProtocolT1;
    // Keeps the insertion number seen at this moment. After the card is pulled and one is put
    // back, the reader's number is higher and Use can tell the two apart.
    s_.handles[card] = {reader, found->insertions};
    return scard::kSuccess;
  }

  uint32_t Disconnect(CardHandle card, Disposition disposition) override {
    // Recorded before the handle is looked up, so a call with a stale handle is listed too.
    s_.dispositions.push_back(disposition);
    return s_.handles.erase(card) != 0 ? scard::kSuccess : scard::kInvalidHandle;
  }

  // Transactions are only logged and checked for a working handle; no locking between handles is
  // simulated.
  uint32_t BeginTransaction(CardHandle card) override { return Use(card, "Begin"); }
  uint32_t EndTransaction(CardHandle card) override { return Use(card, "End"); }

  uint32_t Transmit(CardHandle card, uint32_t, const uint8_t* send, size_t sendLength,
                    uint8_t* reply, size_t& replyLength) override {
    uint32_t status = Use(card, "Transmit");
    // A lost card takes precedence over the planned failure, which then stays pending for a later
    // Transmit.
    if (status == scard::kSuccess && s_.failNextTransmit != 0) {
      status = s_.failNextTransmit;
      s_.failNextTransmit = 0;
    }
    if (status != scard::kSuccess) return status;
    Bytes command(send, send + sendLength);
    Bytes response = s_.card ? s_.card(command) : command;
    if (!s_.card) response.insert(response.end(), {0x90, 0x00});
    // replyLength holds the capacity on entry and the full size on return. With 10 bytes to give
    // and room for 4, it becomes 10 and nothing is copied.
    if (response.size() > replyLength) {
      replyLength = response.size();
      return scard::kInsufficientBuffer;
    }
    std::memcpy(reply, response.data(), response.size());
    replyLength = response.size();
    return scard::kSuccess;
  }

  uint32_t Atr(CardHandle card, std::vector<uint8_t>& atr) override {
    uint32_t status = Use(card, "Atr");
    // Find cannot return null here, because Use has just found the same reader.
    if (status == scard::kSuccess) atr = s_.Find(s_.handles[card].reader)->atr;
    return status;
  }

  uint32_t WaitForCard(const std::string& reader, uint32_t timeoutMs) override {
    s_.log.push_back("Wait " + reader + " " + std::to_string(timeoutMs));
    FakeReader* found = s_.Find(reader);
    if (found == nullptr) return scard::kUnknownReader;
    // Returns at once in both cases; a test of the wait relies on the logged timeout, not on
    // elapsed time.
    return found->cardPresent ? scard::kSuccess : scard::kTimeout;
  }

 private:
  // Logs a call on a card handle and says whether the handle still works.
  uint32_t Use(CardHandle card, const char* what) {
    auto open = s_.handles.find(card);
    // An unknown handle has no reader to name, so such a call leaves no trace in the log.
    if (!s_.contextValid || open == s_.handles.end()) return scard::kInvalidHandle;
    s_.log.push_back(std::string(what) + " " + open->second.reader);
    FakeReader* reader = s_.Find(open->second.reader);
    if (reader == nullptr) return scard::kReaderUnavailable;
    // The second condition catches a card that was swapped between two calls: the reader is full,
    // yet the handle belongs to the earlier card.
    if (!reader->cardPresent || reader->insertions != open->second.insertion) {
      return scard::kRemovedCard;
    }
    return scard::kSuccess;
  }

  FakePcsc& s_;
};

}  // namespace

// The pointer goes straight into the vector, so adding or unplugging a reader can invalidate it.
FakeReader* FakePcsc::Find(const std::string& name) {
  auto it = std::find_if(readers.begin(), readers.end(),
                         [&](const FakeReader& reader) { return reader.name == name; });
  return it == readers.end() ? nullptr : &*it;
}

// The name must belong to a reader in the list. The insertion number is left alone; the change
// comes when a card goes in.
void FakePcsc::PullCard(const std::string& name) {
  Find(name)->cardPresent = false;
}

void FakePcsc::InsertCard(const std::string& name) {
  FakeReader* reader = Find(name);
  reader->cardPresent = true;
  ++reader->insertions;
}

// Open handles on the reader stay in the map, so using them gives kReaderUnavailable rather than
// kInvalidHandle. An unknown name changes nothing.
void FakePcsc::Unplug(const std::string& name) {
  readers.erase(std::remove_if(readers.begin(), readers.end(),
                               [&](const FakeReader& reader) { return reader.name == name; }),
                readers.end());
}

// Matches whole entries, so a wait is counted only if its timeout is part of the text, as in "Wait
// Reader A 1500".
int FakePcsc::Count(const std::string& entry) const {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

std::unique_ptr<CardService> FakePcsc::Service() {
  return std::make_unique<FakeService>(*this);
}

}  // namespace mirva::pcsc::test
