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
  std::vector<ProtocolCode> codes;
};

// Every table, in name order.
const std::vector<ProtocolTable>& ProtocolTables();
// The table of one protocol library, or null.
const ProtocolTable* FindProtocolTable(const std::string& protocol);
// "pcsc, simulator".
std::string ProtocolNames();

}  // namespace mirvactl
