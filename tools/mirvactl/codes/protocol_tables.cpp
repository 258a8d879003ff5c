// The protocol libraries' code tables, gathered under one shape.
#include "codes/protocol_tables.h"

#include <cctype>
#include <cstdio>

#include "bridge_codes.h"
#include "codes.h"
#include "support/json_text.h"

namespace mirvactl {

namespace {

// "mirvasim" of "/opt/x/libmirvasim.so.1" or "MIRVASIM.DLL".
std::string FileStem(const std::string& nomLib) {
  // The colon covers a drive-relative name such as "C:mirvasim.dll". Without a separator the whole
  // string is the file name.
  const size_t slash = nomLib.find_last_of("/\\:");
  std::string stem = nomLib.substr(slash == std::string::npos ? 0 : slash + 1);
  // Cuts at the first dot, not the last, so "libmirvasim.so.1" becomes "libmirvasim" and not
  // "libmirvasim.so".
  stem = stem.substr(0, stem.find('.'));
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Done after lower-casing, so a "LIB" prefix goes too.
  if (stem.rfind("lib", 0) == 0) stem.erase(0, 3);
  return stem;
}

// The first "[Name]" in a meaning: the tables name the section they read.
std::string SectionIn(const std::string& meaning) {
  // A missing '[' makes close npos as well, so the one test below covers either bracket missing.
  const size_t open = meaning.find('[');
  const size_t close = open == std::string::npos ? open : meaning.find(']', open);
  return close == std::string::npos ? "" : meaning.substr(open, close - open + 1);
}

// Works for any table whose entries have code, name and meaning. Only the pointers are copied, not
// the text, so the strings must outlive the result.
template <typename Info>
std::vector<ProtocolCode> Gather(std::span<const Info> table) {
  std::vector<ProtocolCode> codes;
  for (const Info& info : table) codes.push_back({info.code, info.name, info.meaning});
  return codes;
}

}  // namespace

const std::vector<ProtocolTable>& ProtocolTables() {
  // Built once, on the first call, and never changed, so the pointers the Find functions return
  // into it stay valid until the program ends.
  static const std::vector<ProtocolTable> tables = {
      {"pcsc", "mirvapcsc", Gather(mirva::pcsc::Codes()), mirva::pcsc::kNoService},
      {"simulator", "mirvasim", Gather(mirva::sim::Codes()), 0},
  };
  return tables;
}

const ProtocolTable* FindProtocolTable(const std::string& protocol) {
  for (const ProtocolTable& table : ProtocolTables()) {
    // Compares the text exactly, so "PCSC" does not find "pcsc".
    if (protocol == table.protocol) return &table;
  }
  return nullptr;
}

std::string ProtocolNames() {
  std::string names;
  for (const ProtocolTable& table : ProtocolTables()) {
    // One side must be a std::string, since two character pointers cannot be added.
    names += (names.empty() ? "" : ", ") + std::string(table.protocol);
  }
  return names;
}

const ProtocolCode* FindProtocolCode(const ProtocolTable& table, uint16_t code) {
  for (const ProtocolCode& entry : table.codes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

const ProtocolTable* TableForLibrary(const std::string& nomLib) {
  const std::string stem = FileStem(nomLib);
  for (const ProtocolTable& table : ProtocolTables()) {
    // FileStem has lower-cased the name and dropped "lib", so a fileStem in the tables must be
    // written that way to match.
    if (stem == table.fileStem) return &table;
  }
  return nullptr;
}

ForeignCode DescribeForeignCode(uint16_t code, const std::string& nomLib) {
  ForeignCode foreign;
  foreign.library = nomLib;
  const ProtocolTable* table = TableForLibrary(nomLib);
  // Only library is set here; the empty protocol tells ForeignCodeText that no table applies.
  if (table == nullptr) return foreign;
  foreign.protocol = table->protocol;
  // When the table lacks the code, protocol stays set and name empty, which ForeignCodeText words
  // as its second case.
  if (const ProtocolCode* entry = FindProtocolCode(*table, code)) {
    foreign.name = entry->name;
    foreign.meaning = entry->meaning;
    foreign.section = SectionIn(foreign.meaning);
  }
  return foreign;
}

bool IsServiceDown(uint16_t code, const std::string& nomLib) {
  const ProtocolTable* table = TableForLibrary(nomLib);
  // A serviceDown of 0 means the table has no such code. Without that test, code 0 from the
  // simulator would count as a service down.
  return table != nullptr && table->serviceDown != 0 && table->serviceDown == code;
}

std::string ForeignCodeText(uint16_t code, const ForeignCode& foreign) {
  // "0x", four digits and the terminator take 7 bytes, and a uint16_t never needs more digits.
  char number[8];
  std::snprintf(number, sizeof number, "0x%04X", code);
  const std::string library = foreign.library.empty() ? "" : " (" + foreign.library + ")";
  if (foreign.protocol.empty()) {
    return std::string(number) + ", the protocol library's own code" + library +
           ": not one of the project's protocol libraries (" + ProtocolNames() +
           "), see its documentation";
  }
  if (foreign.name.empty()) {
    return std::string(number) + ", not a code of the " + foreign.protocol + " protocol library" +
           library;
  }
  std::string text = std::string(number) + " " + foreign.name + " of the " + foreign.protocol +
                     " protocol library" + library + ": " + foreign.meaning;
  if (!foreign.section.empty()) text += "; section at fault: " + foreign.section;
  return text;
}

std::string ForeignCodeJson(const ForeignCode& foreign) {
  // The five keys are written even when their values are empty, so a reader can rely on them being
  // there.
  return "{\"library\": " + JsonQuote(foreign.library) +
         ", \"protocol\": " + JsonQuote(foreign.protocol) +
         ", \"name\": " + JsonQuote(foreign.name) + ", \"meaning\": " + JsonQuote(foreign.meaning) +
         ", \"section\": " + JsonQuote(foreign.section) + "}";
}

}  // namespace mirvactl
