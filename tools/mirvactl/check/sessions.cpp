// Opening a session on the first LAD of each channel, as an application
// would, and naming the channel and its protocol library when that fails.
#include "check/sessions.h"

#include <map>
#include <set>

#include "codes/text.h"
#include "library/config_names.h"

namespace mirvactl {

namespace {

// Tries one session per channel, on the first LAD the file lists for it, and turns each refusal
// into a finding. The list of LADs is read once and serves twice: to walk the channels, and to
// group the LAD names by channel for the findings. The set of tried channels starts as the
// caller's skip list and grows during the walk. A session that opens is closed at once and leaves
// no finding.
constexpr const char* kCheckClient = "mirvactl";

// A section without a dot is returned whole, since find then gives npos.
std::string ChannelOf(const std::string& ladSection) {
  return ladSection.substr(0, ladSection.find('.'));
}

std::string Why(uint16_t code, const std::string& channel, const std::string& iniPath) {
  const std::string protocol = ProtocolSection(channel, iniPath);
  const std::string library =
      "[" + protocol + "] NomLib=" + ConfiguredText(protocol, "NomLib", iniPath);
  if (code == MIRVA_E_CONNECT) {
    const std::string characteristics = ConfiguredText(channel, "Caracteristiques", iniPath);
    return "the protocol library (" + library +
           ") refused to connect the channel: is its reader there and its service running "
           "(for the PC/SC bridge: pcscd)?" +
           (characteristics.empty()
                ? std::string()
                : " It is given [" + channel + "] Caracteristiques=" + characteristics);
  }
  if (code == MIRVA_E_OUT_OF_SERVICE) {
    return "the channel is out of service: its protocol library (" + library +
           ") did not load, or its Index is outside 1 to 63";
  }
  if (code == MIRVA_E_NOT_READY)
    return "the channel's protocol library (" + library + ") did not complete ProInit";
  // An empty meaning marks a code that CodeMeaning has no text for, so the refusal is put down to
  // the protocol library.
  const std::string meaning = CodeMeaning(code);
  return "a session is refused: " +
         (meaning.empty() ? "the protocol library's own result (" + library + ")" : meaning);
}

// Every LAD of each channel, in file order.
std::map<std::string, std::vector<std::string>> LadsByChannel(
    const std::vector<ConfiguredLad>& lads) {
  std::map<std::string, std::vector<std::string>> byChannel;
  for (const ConfiguredLad& lad : lads) byChannel[ChannelOf(lad.section)].push_back(lad.name);
  return byChannel;
}

}  // namespace

Findings ReviewSessions(const MirvaLibrary& library, const std::string& iniPath,
                        const std::set<std::string>& skip) {
  Findings findings;
  std::set<std::string> tried = skip;
  const std::vector<ConfiguredLad> lads = ConfiguredLads(iniPath);
  const auto byChannel = LadsByChannel(lads);
  for (const ConfiguredLad& lad : lads) {
    const std::string channel = ChannelOf(lad.section);
    // insert both tests and marks: its second member is false when the channel is already in the
    // set. The mark is set before the attempt, so a channel whose first LAD is refused is not
    // tried again through its second.
    if (!tried.insert(channel).second) continue;
    uint16_t session = 0;
    uint8_t ladNumber = 0;
    const uint16_t opened =
        library.OuvrirSession(kCheckClient, lad.name.c_str(), &session, &ladNumber);
    if (opened == MIRVA_OK) {
      uint16_t exclusivity = 0;
      library.FermerSession(session, &exclusivity);
      continue;
    }
    Finding finding{opened == MIRVA_E_CONNECT ? Severity::kWarning : Severity::kError,
                    opened,
                    lad.section,
                    "NomLAD",
                    lad.name,
                    Why(opened, channel, iniPath)};
    finding.channel = channel;
    // at() cannot throw here: the map was built from the same list, with the same ChannelOf.
    finding.lads = byChannel.at(channel);
    finding.serviceDown = opened == MIRVA_E_CONNECT;
    // Only refusals other than a failed connection list the LADs as unusable; a failed connection
    // stays a warning about a service that is down.
    if (opened != MIRVA_E_CONNECT) {
      finding.message += "; " + LadsUnusable(channel, finding.lads);
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace mirvactl
