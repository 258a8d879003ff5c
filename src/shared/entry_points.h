// The nine entry points of a protocol library, by the names it exports them
// under, in the order the manager binds them. The manager binds by these
// names, and a tool that checks a library for the manager asks for the same.
#pragma once

#include <array>
#include <cstddef>

namespace mirva::shared {

enum class EntryPoint : unsigned char {
  kInit,
  kTermin,
  kGetStatus,
  kIdentify,
  kExchange,
  kSetExclusivity,
  kReleaseExclusivity,
  kConnect,
  kDisconnect,
};

inline constexpr std::array<const char*, 9> kEntryPointNames{
    "ProInit",      "ProTermin",         "ProGetStatus",          "ProIdentify",
    "ProExchange",  "ProSetExclusivity", "ProReleaseExclusivity", "ProConnect",
    "ProDisconnect"};

constexpr const char* EntryPointName(EntryPoint point) {
  return kEntryPointNames[static_cast<std::size_t>(point)];
}

}  // namespace mirva::shared
