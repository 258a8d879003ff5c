// The only operations that add nodes: each new node goes first in its list.
#pragma once

#include "tree/records.h"

namespace mirva::tree {

// 0, or 1 when memory runs out.
[[nodiscard]] u16 AddChannel(const ChannelRecord& record);
// 0; 1 out of memory; 2 no channel with this type and index.
[[nodiscard]] u16 AddPad(u8 channelType, const char* index, u8 padNumber);
[[nodiscard]] u16 AddLad(u8 channelType, const char* index, u8 padNumber, u8 ladNumber);
[[nodiscard]] u16 AddAlias(u8 channelType, const char* index, u8 padNumber, u8 ladNumber,
                           const char* name, u16 aliasIndex);
// 0, or 2 when memory runs out.
[[nodiscard]] u16 AddSession(const char* clientName, const char* ladName, u16 sessionNumber);

}  // namespace mirva::tree
