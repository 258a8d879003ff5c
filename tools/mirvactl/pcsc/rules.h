// Which PC/SC reader each reader rule of the bridge picks, and which LADs of
// the configuration reach it: the bridge's own settings reader and rule
// matching, applied to the readers PC/SC lists now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pcsc/settings.h"  // the bridge's (the simulator has one too)

namespace mirvactl::pcsc {

// A LAD on a channel driven by the bridge, with what the bridge receives for
// its exchanges.
struct BridgeLad {
  std::string name;
  uint8_t channelType = 0;
  uint8_t indexNumber = 0;
  uint8_t pad = 0;
};

// The LADs of iniPath whose channel's protocol library is the bridge
// (a NomLib whose file name begins with "mirvapcsc"), in file order.
std::vector<BridgeLad> BridgeLads(const std::string& iniPath);

struct RulePick {
  int number = 0;                     // n of [PCSC.Lecteur<n>]; 0 for the default
  std::string condition;              // "Tcanal=2 Index=any PAD=any"
  std::string choice;                 // "Nom=...", "Prefixe=...", "first reader"
  std::optional<std::string> reader;  // the reader it picks, none when absent
  std::vector<std::string> lads;      // the LADs whose exchanges it serves
};

// One pick per rule, then the default (what no rule matches).
std::vector<RulePick> PickReaders(const mirva::pcsc::Settings& settings,
                                  const std::vector<BridgeLad>& lads,
                                  const std::vector<std::string>& readerNames);

}  // namespace mirvactl::pcsc
