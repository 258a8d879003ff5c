// Rebuilding the trees from raw records.
#include "render/records.h"

#include <cctype>
#include <cstring>

namespace mirvactl {

namespace {

// Turns a trace file or a list of raw records back into the session and resource trees.
// SplitTraceFile cuts the bytes at the sizes RecordSize gives for each tag, and BuildTrees decodes
// the pieces and hangs them in place. The records carry no link to a parent here, so their order
// alone decides where each one goes. Both functions append to their output and leave what they
// added before an error.
template <typename Record>
Record Decode(const RawRecord& raw) {
  static_assert(sizeof(Record) <= 90);
  Record record{};
  // Copies sizeof record bytes without a check of its own; BuildTrees has compared the size by
  // then. Copying also avoids reading the struct from a buffer that may not be aligned for it.
  std::memcpy(&record, raw.bytes.data(), sizeof record);
  return record;
}

}  // namespace

size_t RecordSize(char tag) {
  switch (tag) {
    case '$':
      return sizeof(MirvaClientRecord);
    case '#':
      return sizeof(MirvaSessionRecord);
    case '-':
      return sizeof(MirvaChannelRecord);
    case '%':
      return sizeof(MirvaPadRecord);
    case '@':
      return sizeof(MirvaLadRecord);
    case '&':
      return sizeof(MirvaAliasRecord);
    default:
      return 0;
  }
}

char TagForSize(size_t size) {
  for (const char* tag = MIRVA_TRACE_TAGS; *tag != '\0'; ++tag) {
    if (RecordSize(*tag) == size) return *tag;
  }
  return 0;
}

// A field filled to its last byte needs no NUL and is returned whole; 'A', 'B', NUL, NUL with size
// 4 gives "AB".
std::string FieldText(const char* field, size_t size) {
  size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return std::string(field, length);
}

bool SplitTraceFile(const std::vector<uint8_t>& file, std::vector<RawRecord>& records,
                    std::string& error) {
  size_t offset = 0;
  while (offset < file.size()) {
    const char tag = static_cast<char>(file[offset]);
    const size_t size = RecordSize(tag);
    if (size == 0) {
      error = "offset " + std::to_string(offset) + ": byte " + std::to_string(file[offset]) +
              " is not a record tag (one of " MIRVA_TRACE_TAGS ")";
      return false;
    }
    // The loop condition keeps offset below file.size(), so the subtraction cannot wrap. A 10-byte
    // record at offset 0 of an 8-byte file has 7 bytes left and is refused.
    if (file.size() - offset - 1 < size) {
      error = "offset " + std::to_string(offset) + ": record '" + std::string(1, tag) + "' needs " +
              std::to_string(size) + " bytes, the file ends after " +
              std::to_string(file.size() - offset - 1);
      return false;
    }
    RawRecord record;
    record.tag = tag;
    record.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                        file.begin() + static_cast<std::ptrdiff_t>(offset + 1 + size));
    records.push_back(std::move(record));
    offset += 1 + size;
  }
  return true;
}

bool BuildTrees(const std::vector<RawRecord>& records, Trees& trees, std::string& error) {
  for (size_t i = 0; i < records.size(); ++i) {
    const RawRecord& raw = records[i];
    // An unknown tag has the expected size 0, so it fails here if it has bytes and reaches the
    // default case if it has none.
    if (raw.bytes.size() != RecordSize(raw.tag)) {
      error = "record " + std::to_string(i + 1) + " has a wrong size";
      return false;
    }
    const char* parent = nullptr;
    switch (raw.tag) {
      case '$':
        trees.clients.push_back({Decode<MirvaClientRecord>(raw), {}});
        break;
      case '#':
        if (trees.clients.empty())
          parent = "client";
        else
          trees.clients.back().sessions.push_back(Decode<MirvaSessionRecord>(raw));
        break;
      case '-':
        trees.channels.push_back({Decode<MirvaChannelRecord>(raw), {}});
        break;
      case '%':
        if (trees.channels.empty())
          parent = "channel";
        else
          trees.channels.back().pads.push_back({Decode<MirvaPadRecord>(raw), {}});
        break;
      case '@':
        // Only the last channel counts: a LAD right after a new channel is refused, even if an
        // earlier channel has PADs.
        if (trees.channels.empty() || trees.channels.back().pads.empty())
          parent = "PAD";
        else
          trees.channels.back().pads.back().lads.push_back({Decode<MirvaLadRecord>(raw), {}});
        break;
      case '&':
        if (trees.channels.empty() || trees.channels.back().pads.empty() ||
            trees.channels.back().pads.back().lads.empty()) {
          parent = "LAD";
        } else {
          trees.channels.back().pads.back().lads.back().names.push_back(
              Decode<MirvaAliasRecord>(raw));
        }
        break;
      default:
        parent = "?";
        break;
    }
    if (parent != nullptr) {
      error = "record " + std::to_string(i + 1) + " ('" + std::string(1, raw.tag) +
              "') comes before any " + parent + " record";
      return false;
    }
  }
  return true;
}

// One unprintable byte rejects the whole text, so 0x41 0x00 gives nullopt, not "A". No bytes at
// all give nullopt too, not an empty string.
std::optional<std::string> CharacteristicsText(const MirvaChannelRecord& channel) {
  size_t length = channel.characteristicsLength;
  if (length > sizeof channel.characteristics) length = sizeof channel.characteristics;
  if (length == 0) return std::nullopt;
  for (size_t i = 0; i < length; ++i) {
    if (std::isprint(channel.characteristics[i]) == 0) return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(channel.characteristics), length);
}

}  // namespace mirvactl
