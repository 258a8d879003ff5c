// A channel cannot serve when its index number is outside 1 to 63 or when
// its protocol library was refused (missing, not loading, lacking entry
// points, or its ProInit failed).
#include "check/channels.h"

#include "mirva.h"

namespace mirvactl {

namespace {

std::string Unusable(const ConfiguredChannel& channel) {
  return "; " + LadsUnusable(channel.section, channel.lads);
}

// The pointer leads into verdicts and is valid only as long as that vector is unchanged; null
// means that the protocol has no verdict.
const LibraryVerdict* VerdictOf(const std::vector<LibraryVerdict>& verdicts, unsigned protocol) {
  for (const LibraryVerdict& verdict : verdicts) {
    if (verdict.protocol == protocol) return &verdict;
  }
  return nullptr;
}

// The finding shows the Index text as written, while the range check used the 16-bit number made
// from it.
Finding OutOfRange(const ConfiguredChannel& channel) {
  Finding finding{
      Severity::kError,
      MIRVA_E_BAD_CHANNEL,
      channel.section,
      "Index",
      channel.index,
      "its number must be 1 to 63: the channel is put out of service" + Unusable(channel)};
  finding.channel = channel.section;
  finding.lads = channel.lads;
  return finding;
}

// The finding is filed under the protocol's section, where NomLib stands, and names the channel in
// its own fields. Two channels on one refused protocol thus give two findings, each with its own
// LADs.
Finding Refused(const ConfiguredChannel& channel, const LibraryVerdict& verdict) {
  Finding finding{Severity::kError, verdict.code,   "Protocole" + std::to_string(verdict.protocol),
                  "NomLib",         verdict.nomLib, verdict.message + Unusable(channel)};
  finding.channel = channel.section;
  finding.lads = channel.lads;
  finding.serviceDown = verdict.serviceDown;
  finding.protocolLibrary = verdict.nomLib;
  return finding;
}

}  // namespace

std::string LadList(const std::vector<std::string>& lads) {
  std::string list;
  for (const std::string& lad : lads) list += (list.empty() ? "" : ", ") + lad;
  return list;
}

// Channel Canal1 with A and B gives "[Canal1] LADs A, B cannot be used".
std::string LadsUnusable(const std::string& channel, const std::vector<std::string>& lads) {
  if (lads.empty()) return "[" + channel + "] has no LAD";
  return "[" + channel + "] " + (lads.size() == 1 ? "LAD " : "LADs ") + LadList(lads) +
         " cannot be used";
}

Findings ReviewChannels(const std::vector<ConfiguredChannel>& channels,
                        const std::vector<LibraryVerdict>& verdicts) {
  Findings findings;
  for (const ConfiguredChannel& channel : channels) {
    // The two checks are independent: a channel with a bad number and a refused library gets two
    // findings.
    if (channel.indexNumber < 1 || channel.indexNumber > 63) {
      findings.push_back(OutOfRange(channel));
    }
    const LibraryVerdict* verdict = VerdictOf(verdicts, channel.protocol);
    // A protocol without a verdict, or with code 0, raises nothing.
    if (verdict != nullptr && verdict->code != 0) findings.push_back(Refused(channel, *verdict));
  }
  return findings;
}

}  // namespace mirvactl
