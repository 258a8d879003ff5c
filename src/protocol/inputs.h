// What the lifecycle hands the protocol layer for a run of the
// initialisation: where the libraries and the configuration are, and
// InitMirva's selection. The protocol layer reads no configuration itself.
#pragma once

#include "core_types.h"

namespace mirva::protocol {

struct Sources {
  const char* iniPath;      // the configuration file, passed to ProInit
  const char* winDir;       // libraries are loaded from here
  const char* protocolDir;  // then bare names from here; empty when unknown
};

// InitMirva's selection: the channel type and index, 0 = any.
struct ChannelSelection {
  u16 channelType;
  u16 channelIndex;
};

}  // namespace mirva::protocol
