// The LAD names a configuration file gives, read the way the library reads
// it: mirvactl needs one name to open the session that usDump asks for.
#pragma once

#include <string>
#include <vector>

namespace mirvactl {

struct ConfiguredLad {
  std::string name;                  // its NomLAD
  std::string section;               // "Canal1.PAD1.LAD2"
  std::vector<std::string> aliases;  // its NomAlias1, NomAlias2, ...
};

// Every NomLAD of the channels, PADs and LADs counted in iniPath, in file
// order; names that the library would refuse are left out.
std::vector<ConfiguredLad> ConfiguredLads(const std::string& iniPath);

// The text of one key of iniPath, empty when missing.
std::string ConfiguredText(const std::string& section, const char* key, const std::string& iniPath);

// The section naming a channel's protocol library, "Protocole5" for
// Protocole=5 (read as the library reads it), empty when the key is missing.
std::string ProtocolSection(const std::string& channelSection, const std::string& iniPath);

// [DIR] DirExe and [TRACE] FreqEnreg of iniPath.
std::string ConfiguredTraceDir(const std::string& iniPath);
unsigned ConfiguredTracePeriod(const std::string& iniPath);

}  // namespace mirvactl
