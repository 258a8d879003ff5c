// The protocol libraries' code tables, gathered under one shape.
#include "codes/protocol_tables.h"

#include "bridge_codes.h"
#include "codes.h"

namespace mirvactl {

namespace {

template <typename Info>
std::vector<ProtocolCode> Gather(std::span<const Info> table) {
  std::vector<ProtocolCode> codes;
  for (const Info& info : table) codes.push_back({info.code, info.name, info.meaning});
  return codes;
}

}  // namespace

const std::vector<ProtocolTable>& ProtocolTables() {
  static const std::vector<ProtocolTable> tables = {
      {"pcsc", Gather(mirva::pcsc::Codes())},
      {"simulator", Gather(mirva::sim::Codes())},
  };
  return tables;
}

const ProtocolTable* FindProtocolTable(const std::string& protocol) {
  for (const ProtocolTable& table : ProtocolTables()) {
    if (protocol == table.protocol) return &table;
  }
  return nullptr;
}

std::string ProtocolNames() {
  std::string names;
  for (const ProtocolTable& table : ProtocolTables()) {
    names += (names.empty() ? "" : ", ") + std::string(table.protocol);
  }
  return names;
}

}  // namespace mirvactl
