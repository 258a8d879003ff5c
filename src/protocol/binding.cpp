// The binding table: each entry point's name, from the shared list, with the
// member of the protocol table entry that receives its address.
#include "protocol/binding.h"

#include <array>
#include <type_traits>

#include "platform/platform.h"

namespace mirva::protocol {
namespace {

using shared::EntryPoint;

using Store = bool (*)(ProtocolEntry& entry, const char* name);

template <auto Member>
bool StoreInto(ProtocolEntry& entry, const char* name) {
  using Fn = std::remove_reference_t<decltype(entry.*Member)>;
  entry.*Member = reinterpret_cast<Fn>(platform::LibrarySymbol(entry.library, name));
  return entry.*Member != nullptr;
}

struct Binding {
  EntryPoint point;
  Store store;
};

constexpr std::array<Binding, shared::kEntryPointNames.size()> kBindings{{
    {EntryPoint::kInit, StoreInto<&ProtocolEntry::init>},
    {EntryPoint::kTermin, StoreInto<&ProtocolEntry::termin>},
    {EntryPoint::kGetStatus, StoreInto<&ProtocolEntry::getStatus>},
    {EntryPoint::kIdentify, StoreInto<&ProtocolEntry::identify>},
    {EntryPoint::kExchange, StoreInto<&ProtocolEntry::exchange>},
    {EntryPoint::kSetExclusivity, StoreInto<&ProtocolEntry::setExclusivity>},
    {EntryPoint::kReleaseExclusivity, StoreInto<&ProtocolEntry::releaseExclusivity>},
    {EntryPoint::kConnect, StoreInto<&ProtocolEntry::connect>},
    {EntryPoint::kDisconnect, StoreInto<&ProtocolEntry::disconnect>},
}};

// Row i binds entry point i: the table runs in the order of the names.
constexpr bool InNameOrder() {
  for (size_t i = 0; i < kBindings.size(); ++i) {
    if (static_cast<size_t>(kBindings[i].point) != i) return false;
  }
  return true;
}
static_assert(InNameOrder());

}  // namespace

bool BindEntryPoint(ProtocolEntry& entry, EntryPoint point) {
  const Binding& binding = kBindings[static_cast<size_t>(point)];
  return binding.store(entry, shared::EntryPointName(point));
}

std::string_view BindEntryPoints(ProtocolEntry& entry) {
  std::string_view firstMissing;
  for (const Binding& binding : kBindings) {
    if (!BindEntryPoint(entry, binding.point) && firstMissing.empty()) {
      firstMissing = shared::EntryPointName(binding.point);
    }
  }
  return firstMissing;
}

}  // namespace mirva::protocol
