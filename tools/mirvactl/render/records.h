// The two trees rebuilt from the library's raw records, as usDump hands them
// out or the trace file holds them (tag byte + packed record, walk order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirva.h"

namespace mirvactl {

struct RawRecord {
  char tag = 0;  // one of MIRVA_TRACE_TAGS
  std::vector<uint8_t> bytes;
};

// Size of the record a tag announces; 0 for a byte that is no tag.
size_t RecordSize(char tag);
// The tag of a record of that size (every kind has its own size), or 0.
char TagForSize(size_t size);

struct LadNode {
  MirvaLadRecord lad{};
  std::vector<MirvaAliasRecord> names;
};
struct PadNode {
  MirvaPadRecord pad{};
  std::vector<LadNode> lads;
};
struct ChannelNode {
  MirvaChannelRecord channel{};
  std::vector<PadNode> pads;
};
struct ClientNode {
  MirvaClientRecord client{};
  std::vector<MirvaSessionRecord> sessions;
};
struct Trees {
  std::vector<ClientNode> clients;
  std::vector<ChannelNode> channels;
};

// Splits a trace file into records; false with the offset and reason in
// error for a byte that is no tag or a record cut short.
bool SplitTraceFile(const std::vector<uint8_t>& file, std::vector<RawRecord>& records,
                    std::string& error);
// Hangs every record under the last record of its parent kind; false when a
// record comes before any parent (not a walk of the trees).
bool BuildTrees(const std::vector<RawRecord>& records, Trees& trees, std::string& error);

// The significant characteristics bytes as text when they are all printable,
// else nullopt (they are then shown as hex).
std::optional<std::string> CharacteristicsText(const MirvaChannelRecord& channel);

// A fixed-size name field as text (stops at the first NUL).
std::string FieldText(const char* field, size_t size);

}  // namespace mirvactl
