// One entry per LAD: FRIENDLYNAME "mirva <LAD>" (pcscd adds its numbers),
// DEVICENAME mirva:<LAD>, LIBPATH the handler.
#include "pcsc/reader_conf.h"

#include "reader_names.h"

namespace mirvactl {
namespace {

using mirva::ifd::ChannelLibrary;

// "Canal1.PAD2.LAD1" -> "Canal1".
std::string ChannelOf(const std::string& ladSection) {
  // Without a dot, find returns npos and the whole section name comes back.
  return ladSection.substr(0, ladSection.find('.'));
}

// The result points into channels, so it is valid only while that vector lives unchanged; null
// means that no channel has exactly this name.
const ChannelLibrary* FindChannel(const std::vector<ChannelLibrary>& channels,
                                  const std::string& name) {
  for (const ChannelLibrary& channel : channels) {
    if (channel.channel == name) return &channel;
  }
  return nullptr;
}

// reader.conf has no escapes: a value ends at white space or '#', and the
// friendly name at its closing quote.
bool FitsReaderConf(const std::string& name) {
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // The range shuts out control characters and the space below, DEL and each byte of a UTF-8
    // sequence above.
    if (byte <= ' ' || byte >= 0x7F || c == '#' || c == '"') return false;
  }
  return true;
}

std::string Entry(const std::string& lad, const std::string& handlerPath) {
  // For a LAD named Porte this gives the friendly name "mirva Porte" and the device name
  // mirva:Porte. The LAD's name goes in unescaped, so FitsReaderConf has to have accepted it.
  return "FRIENDLYNAME \"" + std::string(mirva::ifd::kFriendlyNamePrefix) + lad +
         "\"\nDEVICENAME " + mirva::ifd::kDeviceNamePrefix + lad + "\nLIBPATH " + handlerPath +
         "\n";
}

}  // namespace

// Sorts each LAD into one of three outcomes: refused, left out with a warning, or given an entry,
// perhaps with a warning as well. Entries keep the order of lads.
ReaderConf BuildReaderConf(const std::vector<ConfiguredLad>& lads,
                           const std::vector<ChannelLibrary>& channels,
                           const std::string& handlerPath) {
  ReaderConf conf;
  std::vector<std::string> served;
  for (const ConfiguredLad& lad : lads) {
    const std::string channelName = ChannelOf(lad.section);
    const ChannelLibrary* channel = FindChannel(channels, channelName);
    // Tested before the name, so that a LAD on a bridge channel is reported as a refusal even if
    // its name would not fit either.
    if (channel != nullptr && channel->bridge) {
      conf.refusals.push_back(lad.name + ": [" + channelName + "] is driven by the PC/SC bridge (" +
                              channel->path +
                              "): pcscd would call itself; the handler refuses a configuration "
                              "that holds such a channel");
      continue;
    }
    if (!FitsReaderConf(lad.name)) {
      conf.warnings.push_back(lad.name +
                              ": left out: reader.conf cannot carry a name with "
                              "spaces, quotes, '#' or characters outside ASCII");
      continue;
    }
    // Only a warning: the entry is still written below, since the reader can exist without a
    // working channel.
    if (channel == nullptr || channel->path.empty()) {
      conf.warnings.push_back(lad.name + ": [" + channelName +
                              "] has no protocol library to load: the reader will show no card");
    }
    if (!conf.entries.empty()) conf.entries += "\n";
    conf.entries += Entry(lad.name, handlerPath);
    served.push_back(lad.name);
  }
  // The entries past the limit stay in the text; the warning only names them. Were the limit 16
  // with 18 LADs served, it would name the 17th and 18th, at indexes 16 and 17.
  if (served.size() > mirva::ifd::kMaxReaders) {
    std::string beyond;
    for (size_t i = mirva::ifd::kMaxReaders; i < served.size(); ++i) {
      beyond += (beyond.empty() ? "" : ", ") + served[i];
    }
    conf.warnings.push_back(std::to_string(served.size()) + " readers: pcscd serves at most " +
                            std::to_string(mirva::ifd::kMaxReaders) +
                            " (of every driver together); past that it leaves out " + beyond);
  }
  return conf;
}

}  // namespace mirvactl
