// Holder records as bytes: fixed little-endian fields, the same for a 32-bit
// and a 64-bit process.
#include "shared/lock_layout.h"

#include <cstring>

namespace mirva::xlock {
namespace {

// Turns holder headers and ranges into fixed little-endian bytes and back, whatever the
// processor's own byte order. Encoders and decoders must keep the same offsets, since other
// processes read the same lock file. DecodeHeader alone checks what it reads: the magic and the
// range count.
constexpr unsigned char kMagic[4] = {'M', 'X', 'L', '1'};

void Put32(unsigned char* at, uint32_t value) {
  // The low byte goes first: 0x0102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
void Put16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
uint32_t Get32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
uint16_t Get16(const unsigned char* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// A name field: at most size - 1 characters, always terminated.
void PutName(unsigned char* at, const char* name, size_t size) {
  std::memset(at, 0, size);
  if (name != nullptr) std::memcpy(at, name, strnlen(name, size - 1));
}
void GetName(char* name, const unsigned char* at, size_t size) {
  std::memcpy(name, at, size - 1);
  // The terminator is set here, not taken from bytes that may come from a file.
  name[size - 1] = '\0';
}

}  // namespace

void EncodeHeader(const RecordHeader& header, unsigned char* bytes) {
  // Also clears bytes 42 to 47, which no field covers.
  std::memset(bytes, 0, kHeaderSize);
  std::memcpy(bytes, kMagic, sizeof kMagic);
  Put32(bytes + 4, header.state);
  Put32(bytes + 8, header.process);
  Put16(bytes + 12, header.number);
  Put16(bytes + 14, header.count);
  PutName(bytes + 16, header.client, kClientSize);
  PutName(bytes + 33, header.lad, kLadSize);
}

bool DecodeHeader(const unsigned char* bytes, RecordHeader* header) {
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  header->state = Get32(bytes + 4);
  header->process = Get32(bytes + 8);
  header->number = Get16(bytes + 12);
  header->count = Get16(bytes + 14);
  GetName(header->client, bytes + 16, kClientSize);
  GetName(header->lad, bytes + 33, kLadSize);
  // A count above 255 would overrun callers' arrays of kMaxRanges; the header is already filled
  // when this gives false.
  return header->count <= kMaxRanges;
}

void EncodeRange(const Range& range, unsigned char* bytes) {
  Put32(bytes, range.offset);
  Put32(bytes + 4, range.length);
}

Range DecodeRange(const unsigned char* bytes) {
  return Range{Get32(bytes), Get32(bytes + 4)};
}

}  // namespace mirva::xlock
