// The result codes of the project's protocol libraries (the PC/SC bridge and
// the reader simulator), from the tables their sources keep, so that a code
// the library only passes on can still be named.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvactl {

struct ProtocolCode {
  uint16_t code;
  const char* name;
  const char* meaning;
};

struct ProtocolTable {
  const char* protocol;  // "pcsc", "simulator"
  const char* fileStem;  // its file name without extension: "mirvapcsc"
  std::vector<ProtocolCode> codes;
  uint16_t serviceDown;  // its code for "a service it needs is not running", or 0
};

// Every table, in name order.
const std::vector<ProtocolTable>& ProtocolTables();
// The table of one protocol library, or null.
const ProtocolTable* FindProtocolTable(const std::string& protocol);
// "pcsc, simulator".
std::string ProtocolNames();
// The entry of code in table, or null.
const ProtocolCode* FindProtocolCode(const ProtocolTable& table, uint16_t code);

// The table of the project's protocol library a NomLib names (by its file
// name, without directory, "lib" prefix or extension), or null for any
// other library.
const ProtocolTable* TableForLibrary(const std::string& nomLib);

// A code that a protocol library returned and the library passed on, named
// by that library's table.
struct ForeignCode {
  std::string library;   // the NomLib it came from; empty when unknown
  std::string protocol;  // the table's name ("simulator"); empty: none of ours
  std::string name;      // "SIM_BAD_SETTINGS"; empty when the table lacks it
  std::string meaning;
  std::string section;  // the section at fault when the meaning names one
};
ForeignCode DescribeForeignCode(uint16_t code, const std::string& nomLib);
// Whether code is the library's way of saying that a service it relies on
// (pcscd, the Smart Card service) is down: a state of the machine at the
// time, not a fault of the configuration.
bool IsServiceDown(uint16_t code, const std::string& nomLib);
// "0xA003 SIM_BAD_SETTINGS of the simulator protocol library (mirvasim.dll):
// <meaning>; section at fault: [Simulateur]", or what is known short of that.
std::string ForeignCodeText(uint16_t code, const ForeignCode& foreign);
// The same as one JSON object: library, protocol, name, meaning, section.
std::string ForeignCodeJson(const ForeignCode& foreign);

}  // namespace mirvactl
