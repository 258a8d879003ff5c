// Reading LAD names from mirva.ini with the platform's profile functions
// (the Windows ones on Windows, the port's own reader natively).
#include "library/config_names.h"

#include "platform/platform.h"

namespace mirvactl {

namespace {

using mirva::platform::ProfileInt;
using mirva::platform::ProfileString;

// A count key in 1..255, or 0 when missing or out of range.
uint32_t Count(const std::string& section, const char* key, const std::string& path) {
  // The default of 0 makes a missing key look like a count of zero, and the caller's loop then
  // runs no times.
  const uint32_t value = ProfileInt(section.c_str(), key, 0, path.c_str());
  // 255 is kept, but 256 becomes 0 rather than 255, so an oversized count drops its whole level.
  return value <= 255 ? value : 0;
}

}  // namespace

std::string ConfiguredText(const std::string& section, const char* key,
                           const std::string& iniPath) {
  char buffer[300] = {};
  ProfileString(section.c_str(), key, "", buffer, sizeof buffer, iniPath.c_str());
  return buffer;
}

std::vector<ConfiguredLad> ConfiguredLads(const std::string& iniPath) {
  std::vector<ConfiguredLad> lads;
  const uint32_t channels = Count("CONFIG", "NbCanaux", iniPath);
  // The numbers in section names start at 1 and nest: n = 1, j = 1, k = 2 reads Canal1.PAD1.LAD2.
  for (uint32_t n = 1; n <= channels; ++n) {
    const std::string channel = "Canal" + std::to_string(n);
    const uint32_t pads = Count(channel, "NbPAD", iniPath);
    for (uint32_t j = 1; j <= pads; ++j) {
      const std::string pad = channel + ".PAD" + std::to_string(j);
      const uint32_t ladCount = Count(pad, "NbLAD", iniPath);
      for (uint32_t k = 1; k <= ladCount; ++k) {
        const std::string lad = pad + ".LAD" + std::to_string(k);
        std::string name = ConfiguredText(lad, "NomLAD", iniPath);
        // A name of 8 characters is kept and one of 9 is skipped. Skipping does not end the loop,
        // so LAD3 is still read after an unusable LAD2.
        if (name.empty() || name.size() > 8) continue;
        ConfiguredLad configured{name, lad, {}};
        const uint32_t aliases = Count(lad, "NbAlias", iniPath);
        for (uint32_t m = 1; m <= aliases; ++m) {
          const std::string key = "NomAlias" + std::to_string(m);
          // Aliases are not filtered: a missing NomAlias2 is stored as an empty string, which
          // keeps NomAlias3 at index 2.
          configured.aliases.push_back(ConfiguredText(lad, key.c_str(), iniPath));
        }
        lads.push_back(std::move(configured));
      }
    }
  }
  return lads;
}

std::string ProtocolSection(const std::string& channelSection, const std::string& iniPath) {
  // Only the low 16 bits count, so 65541 is read as 5 and gives "Protocole5". 65535 is the default
  // for a missing key, and a file that sets it is treated the same way.
  const uint32_t protocol =
      ProfileInt(channelSection.c_str(), "Protocole", 65535, iniPath.c_str()) & 0xFFFFu;
  return protocol == 65535 ? "" : "Protocole" + std::to_string(protocol);
}

std::string ConfiguredTraceDir(const std::string& iniPath) {
  return ConfiguredText("DIR", "DirExe", iniPath);
}

unsigned ConfiguredTracePeriod(const std::string& iniPath) {
  // Cut to 16 bits as well: 65537 is read as 1, and a missing key gives 0.
  return ProfileInt("TRACE", "FreqEnreg", 0, iniPath.c_str()) & 0xFFFFu;
}

}  // namespace mirvactl
