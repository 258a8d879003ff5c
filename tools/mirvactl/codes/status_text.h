// Result codes named with what the configuration says about them: a code
// the library passes on from a protocol library is named by the table of
// the library it came from.
#pragma once

#include <cstdint>
#include <string>

#include "codes/protocol_tables.h"

namespace mirvactl {

// The NomLib of a channel's protocol ("Canal2" -> "mirvasim.dll"), empty
// when the channel or the key is missing.
std::string ChannelLibrary(const std::string& channelSection, const std::string& iniPath);

// The library whose code a failed initialisation reports: the library keeps
// the status of the last channel of its tree, which is the first of the
// file, so a protocol library's code there is from Canal1's ProInit.
std::string InitialisationLibrary(const std::string& iniPath);

// "0x8004 MIRVA_E_NO_PROTOCOL_KEY", "0xA003 SIM_BAD_SETTINGS" for a code of
// nomLib's table, else "0xA003 (not a code of the library: ...)".
std::string CodeHead(uint16_t code, const std::string& nomLib);
// The code's name alone: the library's, the protocol table's, or "0xA003".
std::string CodeNameFrom(uint16_t code, const std::string& nomLib);

// For a code the library does not define: its description by nomLib's
// table; for the library's own codes an empty ForeignCode.
ForeignCode ForeignOrNone(uint16_t code, const std::string& nomLib);

}  // namespace mirvactl
