// The bridge: the nine entry points' work, over a CardService.
//
// Channels are known once ProConnect has been called for them. Each request
// (channel type t, index number k, PAD value) goes through the first reader
// rule that matches it, or the default rule, to a ReaderLink; the reader a
// rule picks is looked up once per connected channel and kept until the
// channel is disconnected. All methods are safe to call from several threads;
// an exchange holds only its reader's lock while PC/SC works.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "card_service.h"
#include "reader_link.h"
#include "settings.h"

namespace mirva::pcsc {

// The exchange parameters the bridge understands.
inline constexpr uint16_t kExchangeTransmit = 0;  // send an APDU, get the response
inline constexpr uint16_t kExchangeAtr = 1;       // get the card's ATR (nothing sent)

// pcsc-lite's largest extended APDU, in and out; WinSCard takes the same.
inline constexpr uint32_t kMaxApduLength = 65548;

class Bridge {
 public:
  explicit Bridge(std::unique_ptr<CardService> service);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  uint16_t Init(const char* iniPath);
  void Termin();
  uint16_t Status();
  uint16_t Connect(uint8_t t, uint8_t k);
  uint16_t Disconnect(uint8_t t, uint8_t k);
  uint16_t SetExclusivity(uint8_t t, uint8_t k, uint8_t pad);
  uint16_t ReleaseExclusivity(uint8_t t, uint8_t k, uint8_t pad);
  uint16_t Exchange(uint8_t t, uint8_t k, uint8_t pad, uint16_t parameter, const void* send,
                    uint32_t sendLength, void* reply, uint32_t* replyLength);

 private:
  using ChannelKey = std::pair<uint8_t, uint8_t>;
  static constexpr int kDefaultRule = -1;
  // The links a connected channel uses, by rule number (kDefaultRule too).
  using ChannelLinks = std::map<int, std::shared_ptr<ReaderLink>>;

  // All of these expect mutex_ to be held.
  uint16_t EnsureContext();
  uint16_t ReaderNameFor(const ReaderRule& rule, std::string& name);
  uint16_t Resolve(ChannelLinks& links, int rule, std::shared_ptr<ReaderLink>& link);
  uint16_t Lookup(uint8_t t, uint8_t k, uint8_t pad, bool exclusivityCall,
                  std::shared_ptr<ReaderLink>& link);
  void ReleaseLinks(ChannelLinks& links);
  const ReaderRule& RuleAt(int rule) const;

  uint16_t Settle(ReaderLink& link, uint32_t status);
  uint16_t Transmit(ReaderLink& link, const void* send, uint32_t sendLength, void* reply,
                    uint32_t* replyLength);
  uint16_t CopyAtr(ReaderLink& link, void* reply, uint32_t* replyLength);

  std::unique_ptr<CardService> service_;
  std::mutex mutex_;
  bool ready_ = false;
  Settings settings_;
  ReaderRule defaultRule_;
  std::map<ChannelKey, ChannelLinks> channels_;
  std::map<std::string, std::shared_ptr<ReaderLink>> links_;  // by reader name
  std::atomic<bool> serviceLost_{false};
};

}  // namespace mirva::pcsc
