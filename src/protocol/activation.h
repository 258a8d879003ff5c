// Channel activation at initialisation, and the steps through which
// sessions, exclusivities and the teardown reach the protocol libraries
// (each makes its call through calls.h).
#pragma once

#include "core_types.h"
#include "protocol/inputs.h"
#include "protocol/teardown_calls.h"

namespace mirva::protocol {

// Applies the InitMirva filter, binds each protocol once (ProInit with the
// gate released) and loads the channels' characteristics.
u16 ActivateChannels(const Sources& sources, const ChannelSelection& selection);
// At unload, with the gate held by the teardown: ProDisconnect for every
// channel that still has sessions, apart from the libraries left alone.
u16 DisconnectAll(TeardownCalls& calls);

// On the current channel (and, for the disconnect, the current LAD).
u16 ConnectChannel(u8 channelType, u8 indexNumber);
u16 DisconnectChannel(u8 channelType, u8 indexNumber);
u16 SetExclusivity(u8 channelType, u8 indexNumber, u8 padNumber);
u16 ReleaseExclusivity(u8 channelType, u8 indexNumber, u8 padNumber);

}  // namespace mirva::protocol
