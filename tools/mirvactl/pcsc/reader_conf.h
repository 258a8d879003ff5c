// The reader.conf entries that make pcscd offer a configuration's LADs as
// PC/SC readers through the IFD handler (libifdmirva.so), with what keeps a
// LAD out and where pcscd's own limits bite. No files are read here.
#pragma once

#include <string>
#include <vector>

#include "configuration_review.h"
#include "library/config_names.h"

namespace mirvactl {

struct ReaderConf {
  std::string entries;                // reader.conf text, one entry per LAD
  std::vector<std::string> warnings;  // printed, not fatal
  std::vector<std::string> refusals;  // LADs left out because they must not be served
};

// lads: the configuration's LADs in file order; channels: its channels'
// protocol libraries; handlerPath: LIBPATH.
ReaderConf BuildReaderConf(const std::vector<ConfiguredLad>& lads,
                           const std::vector<mirva::ifd::ChannelLibrary>& channels,
                           const std::string& handlerPath);

}  // namespace mirvactl
