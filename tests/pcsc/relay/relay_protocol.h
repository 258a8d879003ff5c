// The wire format between the forwarding winscard.dll (tests/pcsc/winscard)
// and mirva_scard_relay, the native helper that makes its calls with
// pcsc-lite. Test infrastructure only.
//
// Every message is a frame: a 32-bit little-endian length, then that many
// bytes. A request's bytes are an Op and its arguments; a reply's are the
// PC/SC status (32 bits) and the results. Numbers are 32-bit little-endian,
// byte strings and texts a 32-bit length and the bytes. One TCP connection
// carries one PC/SC context: it is opened by SCardEstablishContext and closed
// by SCardReleaseContext; card handles are numbers the relay hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mirva::scardrelay {

enum class Op : uint8_t {
  kEstablish = 1,   // scope -> status
  kRelease,         // -> status
  kIsValid,         // -> status
  kListReaders,     // -> status, the multi-string
  kConnect,         // reader, share, protocols -> status, card, active protocol
  kDisconnect,      // card, disposition -> status
  kBegin,           // card -> status
  kEnd,             // card, disposition -> status
  kTransmit,        // card, protocol, command, reply capacity -> status, reply length, reply
  kStatus,          // card -> status, reader, state, protocol, ATR
  kGetStatusChange  // timeout, count, (reader, current state)* -> status, (event state, ATR)*
};

// Protocol numbers on the wire: those of WinSCard (T=0 1, T=1 2, raw 0x10000).
inline constexpr uint32_t kWireT0 = 0x0001u;
inline constexpr uint32_t kWireT1 = 0x0002u;
inline constexpr uint32_t kWireRaw = 0x10000u;

// The largest frame either side accepts.
inline constexpr uint32_t kMaxFrame = 1u << 20;

class Writer {
 public:
  Writer& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Writer& Code(Op op) {
    bytes_.push_back(static_cast<uint8_t>(op));
    return *this;
  }
  Writer& Bytes(const void* data, size_t length) {
    U32(static_cast<uint32_t>(length));
    const size_t start = bytes_.size();
    bytes_.resize(start + length);
    if (length > 0) std::memcpy(bytes_.data() + start, data, length);
    return *this;
  }
  Writer& Text(const std::string& text) { return Bytes(text.data(), text.size()); }
  // The frame: length, then the bytes. The bytes are kept behind room for
  // the header, so the frame is a plain copy (GCC 12 at -O3 warns falsely
  // about copying them to an offset in a new buffer).
  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> frame = bytes_;
    const auto length = static_cast<uint32_t>(bytes_.size() - kHeader);
    for (size_t i = 0; i < kHeader; ++i) frame[i] = static_cast<uint8_t>(length >> (8 * i));
    return frame;
  }

 private:
  static constexpr size_t kHeader = 4;
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kHeader);
};

// Reads a frame's bytes; ok() turns false, for good, at the first read past
// the end.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : at_(bytes.data()), left_(bytes.size()) {}
  bool ok() const { return ok_; }
  uint8_t U8() {
    if (!Need(1)) return 0;
    --left_;
    return *at_++;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at_[i]) << (8 * i);
    at_ += 4;
    left_ -= 4;
    return value;
  }
  std::vector<uint8_t> Bytes() {
    uint32_t length = U32();
    if (!Need(length)) return {};
    std::vector<uint8_t> out(at_, at_ + length);
    at_ += length;
    left_ -= length;
    return out;
  }
  std::string Text() {
    std::vector<uint8_t> bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  bool Need(size_t count) {
    if (ok_ && left_ >= count) return true;
    ok_ = false;
    return false;
  }
  const uint8_t* at_;
  size_t left_;
  bool ok_ = true;
};

// A frame's length from its 4-byte header.
inline uint32_t FrameLength(const uint8_t header[4]) {
  return static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
         static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
}

}  // namespace mirva::scardrelay
