// The bridge's entry-point work: settings, channels, reader links.
#include "bridge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge_codes.h"
#include "reader_choice.h"
#include "scard_status.h"

namespace mirva::pcsc {
namespace {

// Codes that say something about the card rather than the reader: ProConnect
// leaves the card to be connected at first use instead of failing.
bool CardLevel(uint16_t code) {
  // Any other failure code, kNoReader for example, still makes Connect fail and undo its links.
  return code == kNoCard || code == kCardRemoved || code == kCardReset || code == kCardUnusable ||
         code == kSharing;
}

}  // namespace

Bridge::Bridge(std::unique_ptr<CardService> service) : service_(std::move(service)) {}

// Termin may already have run, or Init never: the maps are then empty, and ReleaseContext must
// accept being called without a context.
Bridge::~Bridge() {
  Termin();
}

uint16_t Bridge::Init(const char* iniPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  Settings settings;
  // Loaded into a local first, so a settings failure leaves the bridge's current settings as they
  // were.
  uint16_t code = LoadSettings(iniPath, settings);
  if (code != kOk) return code;
  settings_ = std::move(settings);
  defaultRule_ = settings_.DefaultRule();
  uint32_t status = service_->EstablishContext();
  // Windows stops its smart card service while no reader is plugged in: the
  // context is then established at the first ProConnect instead.
  if (status != scard::kSuccess && MapStatus(status) != kNoService) return MapStatus(status);
  ready_ = true;
  return kOk;
}

void Bridge::Termin() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cards are dropped before the context goes, since their handles belong to it.
  for (auto& [key, links] : channels_) ReleaseLinks(links);
  channels_.clear();
  links_.clear();
  service_->ReleaseContext();
  ready_ = false;
}

uint16_t Bridge::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_ ? kOk : kNotConnected;
}

// Called with mutex_ held, before any link is used. A context that is lost or invalid is replaced,
// and every link forgets its card handle so that EnsureCard has to connect again.
uint16_t Bridge::EnsureContext() {
  // exchange clears the flag as it reads it, so one reported loss causes one rebuild; when it was
  // set, the validity check is skipped.
  if (!serviceLost_.exchange(false) && service_->HasValidContext()) return kOk;
  service_->ReleaseContext();
  for (auto& [name, link] : links_) {
    // Lock order is mutex_ first, then a link's mutex. Code holding only a link's mutex must never
    // take mutex_.
    std::lock_guard<std::mutex> hold(link->mutex);
    link->cardConnected = false;  // the handle died with the context
    link->card = 0;
  }
  uint32_t status = service_->EstablishContext();
  return MapStatus(status);
}

// Links are cached under the rule's index, so the rules must keep their order while channels are
// open.
const ReaderRule& Bridge::RuleAt(int rule) const {
  return rule == kDefaultRule ? defaultRule_ : settings_.rules[static_cast<size_t>(rule)];
}

uint16_t Bridge::ReaderNameFor(const ReaderRule& rule, std::string& name) {
  // A rule that names its reader exactly needs no list: connecting by that
  // name is what tells whether it is there, one round trip to PC/SC fewer.
  if (!rule.choice.exactName.empty()) {
    name = rule.choice.exactName;
    return kOk;
  }
  std::vector<std::string> names;
  uint32_t status = service_->ListReaders(names);
  if (status != scard::kSuccess) {
    // Only the flag is set here; the next EnsureContext does the rebuilding.
    if (AftermathOf(status) == Aftermath::kLostService) serviceLost_ = true;
    return MapStatus(status);
  }
  const std::string* chosen = ChooseReader(rule.choice, names);
  if (chosen == nullptr) return kNoReader;
  name = *chosen;
  return kOk;
}

// Finds the link for a rule in two steps: the channel's own map by rule, then links_ by reader
// name. Rules or channels that arrive at the same reader therefore share one link, card handle and
// transaction count.
uint16_t Bridge::Resolve(ChannelLinks& links, int rule, std::shared_ptr<ReaderLink>& link) {
  auto known = links.find(rule);
  if (known != links.end()) {
    link = known->second;
    return kOk;
  }
  const ReaderRule& chosen = RuleAt(rule);
  std::string name;
  uint16_t code = ReaderNameFor(chosen, name);
  if (code != kOk) return code;
  std::shared_ptr<ReaderLink>& shared = links_[name];
  // The first rule to reach a reader fixes its share mode and protocols; later rules naming the
  // same reader get the link as it is.
  if (!shared) shared = std::make_shared<ReaderLink>(name, chosen.share, chosen.protocols);
  links[rule] = shared;
  // Counts one user per channel and rule: a channel whose rules 0 and 2 both choose one reader
  // adds 2, and ReleaseLinks takes both off again.
  ++shared->users;
  link = shared;
  return kOk;
}

uint16_t Bridge::Lookup(uint8_t t, uint8_t k, uint8_t pad, bool exclusivityCall,
                        std::shared_ptr<ReaderLink>& link) {
  if (!ready_) return kNotConnected;
  auto channel = channels_.find({t, k});
  if (channel == channels_.end()) return kNotConnected;
  uint16_t code = EnsureContext();
  if (code != kOk) return code;
  int rule = kDefaultRule;
  // The first matching rule wins, so their order matters; with no match the default rule serves.
  // Resolve may thus add a link that Connect did not make.
  for (size_t i = 0; i < settings_.rules.size(); ++i) {
    if (RuleMatches(settings_.rules[i], t, k, pad, exclusivityCall)) {
      rule = static_cast<int>(i);
      break;
    }
  }
  return Resolve(channel->second, rule, link);
}

void Bridge::ReleaseLinks(ChannelLinks& links) {
  for (auto& [rule, link] : links) {
    if (--link->users > 0) continue;
    {
      std::lock_guard<std::mutex> hold(link->mutex);
      DropCard(*service_, *link, settings_.disposition);
      // An Exchange may already hold this link and be waiting for its mutex; the mark tells it not
      // to connect the card again.
      link->retired = true;
    }
    // The name passed as key lives in the link itself, which this map entry still keeps alive
    // during the erase.
    links_.erase(link->reader);
  }
  links.clear();
}

uint16_t Bridge::Connect(uint8_t t, uint8_t k) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_) return kNotConnected;
  // Repeated connects are not counted: a single Disconnect closes the channel.
  if (channels_.count({t, k}) != 0) return kOk;
  uint16_t code = EnsureContext();
  if (code != kOk) return code;
  // Links gather in a local map, and the channel is entered only once every rule has succeeded.
  ChannelLinks links;
  std::vector<int> wanted;
  for (size_t i = 0; i < settings_.rules.size(); ++i) {
    if (RuleCoversChannel(settings_.rules[i], t, k)) wanted.push_back(static_cast<int>(i));
  }
  if (wanted.empty()) wanted.push_back(kDefaultRule);
  for (int rule : wanted) {
    std::shared_ptr<ReaderLink> link;
    code = Resolve(links, rule, link);
    if (code == kOk) {
      std::lock_guard<std::mutex> hold(link->mutex);
      // A wait of 0: connecting a channel does not wait for a card to be inserted.
      uint32_t status = EnsureCard(*service_, *link, 0);
      if (status != scard::kSuccess) code = Settle(*link, status);
      if (CardLevel(code)) code = kOk;  // the card may come later
    }
    if (code != kOk) {
      ReleaseLinks(links);
      return code;
    }
  }
  channels_.emplace(ChannelKey{t, k}, std::move(links));
  return kOk;
}

uint16_t Bridge::Disconnect(uint8_t t, uint8_t k) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto channel = channels_.find({t, k});
  if (channel == channels_.end()) return kNotConnected;
  ReleaseLinks(channel->second);
  channels_.erase(channel);
  return kOk;
}

// Callers hold the link's mutex but not always mutex_, so a lost service is only flagged here for
// the next EnsureContext.
uint16_t Bridge::Settle(ReaderLink& link, uint32_t status) {
  bool lost = false;
  uint16_t code = SettleFailure(*service_, link, status, lost);
  if (lost) serviceLost_ = true;
  return code;
}

uint16_t Bridge::SetExclusivity(uint8_t t, uint8_t k, uint8_t pad) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<ReaderLink> link;
  uint16_t code = Lookup(t, k, pad, true, link);
  if (code != kOk) return code;
  std::lock_guard<std::mutex> hold(link->mutex);
  // Only the first set begins a PC/SC transaction; later ones are counted. Sets for PADs 0 and 5
  // on one reader give 2, and the second release ends it. A failed set leaves the count unchanged.
  if (link->transactions == 0) {
    uint32_t status = EnsureCard(*service_, *link, settings_.cardWaitMs);
    if (status == scard::kSuccess) status = service_->BeginTransaction(link->card);
    if (status != scard::kSuccess) return Settle(*link, status);
  }
  ++link->transactions;
  return kOk;
}

uint16_t Bridge::ReleaseExclusivity(uint8_t t, uint8_t k, uint8_t pad) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<ReaderLink> link;
  uint16_t code = Lookup(t, k, pad, true, link);
  if (code != kOk) return code;
  std::lock_guard<std::mutex> hold(link->mutex);
  if (link->transactions == 0) return kBadRequest;
  // Without a connected card there is no handle left to end a transaction on.
  if (--link->transactions == 0 && link->cardConnected) {
    // A failure here means the card or reader has gone, and the transaction
    // with it: the exclusivity is over either way.
    uint32_t status = service_->EndTransaction(link->card);
    if (status != scard::kSuccess) Settle(*link, status);
  }
  return kOk;
}

uint16_t Bridge::Exchange(uint8_t t, uint8_t k, uint8_t pad, uint16_t parameter, const void* send,
                          uint32_t sendLength, void* reply, uint32_t* replyLength) {
  if (replyLength == nullptr) return kBadRequest;
  // The length is zeroed so that early failures report no reply, then restored below because
  // Transmit and CopyAtr read the capacity from it.
  const uint32_t capacity = *replyLength;
  *replyLength = 0;
  if (parameter == kExchangeTransmit) {
    // Every response carries at least the status word: a smaller buffer
    // would let the card act on a command whose answer is then lost.
    if (send == nullptr || sendLength == 0 || sendLength > kMaxApduLength) return kBadRequest;
    if (reply == nullptr || capacity < 2) return kBadRequest;
  } else if (parameter == kExchangeAtr) {
    // A null buffer of capacity 0 is allowed: CopyAtr then reports the length needed.
    if (reply == nullptr && capacity > 0) return kBadRequest;
  } else {
    return kBadRequest;
  }
  std::shared_ptr<ReaderLink> link;
  uint32_t cardWaitMs = 0;
  {
    // mutex_ covers only the lookup. The shared pointer keeps the link alive afterwards, and a
    // slow card holds its own link's mutex, not the bridge's.
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t code = Lookup(t, k, pad, false, link);
    if (code != kOk) return code;
    cardWaitMs = settings_.cardWaitMs;
  }
  std::lock_guard<std::mutex> hold(link->mutex);
  // The channel may have been disconnected between the two locks.
  if (link->retired) return kNotConnected;
  uint32_t status = EnsureCard(*service_, *link, cardWaitMs);
  if (status != scard::kSuccess) return Settle(*link, status);
  *replyLength = capacity;
  if (parameter == kExchangeAtr) return CopyAtr(*link, reply, replyLength);
  return Transmit(*link, send, sendLength, reply, replyLength);
}

uint16_t Bridge::Transmit(ReaderLink& link, const void* send, uint32_t sendLength, void* reply,
                          uint32_t* replyLength) {
  const uint32_t capacity = *replyLength;
  // Goes in as the room offered and comes back as the reply's length, or the length needed.
  size_t length = std::min(capacity, kMaxApduLength);
  uint32_t status =
      service_->Transmit(link.card, link.activeProtocol, static_cast<const uint8_t*>(send),
                         sendLength, static_cast<uint8_t*>(reply), length);
  if (status == scard::kSuccess && length <= capacity) {
    *replyLength = static_cast<uint32_t>(length);
    return kOk;
  }
  // With a capacity of 2 and a reported need of 20, the caller gets kReplyTooLarge and a length of
  // 20; if no usable size was reported, it gets its own capacity back.
  if (status == scard::kSuccess || status == scard::kInsufficientBuffer) {
    // Tell the caller the size needed when PC/SC reported it.
    *replyLength =
        length > capacity && length <= kMaxApduLength ? static_cast<uint32_t>(length) : capacity;
    return kReplyTooLarge;
  }
  *replyLength = 0;
  return Settle(link, status);
}

uint16_t Bridge::CopyAtr(ReaderLink& link, void* reply, uint32_t* replyLength) {
  const uint32_t capacity = *replyLength;
  std::vector<uint8_t> atr;
  uint32_t status = service_->Atr(link.card, atr);
  if (status != scard::kSuccess) {
    *replyLength = 0;
    return Settle(link, status);
  }
  *replyLength = static_cast<uint32_t>(atr.size());
  // The length already holds the full size: a 19-byte ATR with capacity 10 returns 19 and copies
  // nothing.
  if (atr.size() > capacity) return kReplyTooLarge;
  if (!atr.empty()) std::memcpy(reply, atr.data(), atr.size());
  return kOk;
}

}  // namespace mirva::pcsc
