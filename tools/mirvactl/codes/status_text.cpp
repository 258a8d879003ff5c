// Naming a code by the library that produced it.
#include "codes/status_text.h"

#include "codes/text.h"
#include "library/config_names.h"
#include "shared/result_codes.h"

namespace mirvactl {

// Finds the protocol library behind a code and names the code by it. A channel's section leads to
// its protocol section, and that one's NomLib picks the table. ForeignOrNone asks the library's
// own table first, so a number both define keeps the library's name; CodeNameFrom and CodeHead
// fall back to the plain text when no foreign name is found.
std::string ChannelLibrary(const std::string& channelSection, const std::string& iniPath) {
  const std::string protocol = ProtocolSection(channelSection, iniPath);
  return protocol.empty() ? "" : ConfiguredText(protocol, "NomLib", iniPath);
}

std::string InitialisationLibrary(const std::string& iniPath) {
  return ChannelLibrary("Canal1", iniPath);
}

ForeignCode ForeignOrNone(uint16_t code, const std::string& nomLib) {
  if (mirva::FindResultCode(code) != nullptr) return {};
  return DescribeForeignCode(code, nomLib);
}

std::string CodeNameFrom(uint16_t code, const std::string& nomLib) {
  const ForeignCode foreign = ForeignOrNone(code, nomLib);
  return foreign.name.empty() ? CodeName(code) : foreign.name;
}

std::string CodeHead(uint16_t code, const std::string& nomLib) {
  const ForeignCode foreign = ForeignOrNone(code, nomLib);
  if (foreign.name.empty()) return CodeWithNumber(code);
  // The first six characters are the number alone: "0xA003 (not a code...)" becomes "0xA003", then
  // the foreign name is added.
  return CodeWithNumber(code).substr(0, 6) + " " + foreign.name;
}

}  // namespace mirvactl
