// mirva_scard_relay: the native end of the forwarding winscard.dll. Listens
// on a free port of 127.0.0.1, prints "mirva_scard_relay: listening on
// 127.0.0.1:PORT", and serves each connection (one PC/SC context) on a
// thread of its own with pcsc-lite, which reaches the pcscd that
// PCSCLITE_CSOCK_NAME names. Exits after --lifetime seconds (120 by default).
// Test infrastructure, never shipped.
//
//   mirva_scard_relay [--lifetime SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <winscard.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "relay_protocol.h"

namespace {

using mirva::scardrelay::Op;
using mirva::scardrelay::Reader;
using mirva::scardrelay::Writer;

// Card numbers are unique across connections.
std::atomic<uint32_t> g_nextCard{1};

// A stream socket may hand over fewer bytes than asked for, so this reads on until size bytes are
// in. False means the peer closed or the read failed; data may then be partly filled.
bool ReadExact(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t got = read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Reads the 4-byte header, then the body it announces. The length is checked against kMaxFrame
// before the buffer is sized, so a wrong header cannot ask for gigabytes. A frame of length 0 is
// read successfully as empty bytes; Handle then sees operation 0, which matches no Op, and ends
// the connection.
bool ReadFrame(int fd, std::vector<uint8_t>& bytes) {
  uint8_t header[4];
  if (!ReadExact(fd, header, sizeof header)) return false;
  uint32_t length = mirva::scardrelay::FrameLength(header);
  if (length > mirva::scardrelay::kMaxFrame) return false;
  bytes.resize(length);
  return length == 0 || ReadExact(fd, bytes.data(), length);
}

// send may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into an error return; a SIGPIPE would by default end the whole process, with the other
// connections in it.
bool WriteFrame(int fd, const Writer& reply) {
  std::vector<uint8_t> frame = reply.Frame();
  size_t done = 0;
  while (done < frame.size()) {
    ssize_t put = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// pcsc-lite's LONG is 64 bits wide on 64-bit Linux, the wire's status 32. The low 32 bits hold the
// whole code, such as 8010000B.
uint32_t Status(LONG rv) {
  return static_cast<uint32_t>(rv);
}

const SCARD_IO_REQUEST* PciOf(uint32_t wireProtocol) {
  if (wireProtocol == mirva::scardrelay::kWireT0) return SCARD_PCI_T0;
  if (wireProtocol == mirva::scardrelay::kWireT1) return SCARD_PCI_T1;
  return SCARD_PCI_RAW;
}

// Only raw has a different number on the two sides: pcsc-lite's SCARD_PROTOCOL_RAW is 4, the
// wire's 0x10000. T=0, T=1 and 0 (no protocol) pass unchanged.
uint32_t WireProtocol(DWORD protocol) {
  return protocol == SCARD_PROTOCOL_RAW ? mirva::scardrelay::kWireRaw
                                        : static_cast<uint32_t>(protocol);
}

// The way back, for a mask of several protocols: 0x10003 becomes T0 | T1 | SCARD_PROTOCOL_RAW.
// Bits other than these three are dropped.
DWORD LocalProtocols(uint32_t wire) {
  DWORD local = wire & (mirva::scardrelay::kWireT0 | mirva::scardrelay::kWireT1);
  if ((wire & mirva::scardrelay::kWireRaw) != 0) local |= SCARD_PROTOCOL_RAW;
  return local;
}

// pcsc-lite's SCardStatus state bits as WinSCard's numbered states.
uint32_t WireCardState(DWORD state) {
  // Ordered from the most advanced state down, because pcsc-lite sets several bits at once and
  // WinSCard gives one number. PRESENT, POWERED and NEGOTIABLE together stop at index 1 and give 6
  // - 1 = 5, SCARD_NEGOTIABLE; ABSENT alone is index 5 and gives 1.
  const DWORD bits[] = {SCARD_SPECIFIC,  SCARD_NEGOTIABLE, SCARD_POWERED,
                        SCARD_SWALLOWED, SCARD_PRESENT,    SCARD_ABSENT};
  for (size_t i = 0; i < sizeof bits / sizeof bits[0]; ++i) {
    if ((state & bits[i]) != 0) return static_cast<uint32_t>(6 - i);
  }
  return 0;  // SCARD_UNKNOWN
}

// One connection: one context and the cards connected on it.
class Session {
 public:
  // Also covers a client that drops its connection without releasing anything. Cards go before the
  // context they were connected on, and hasContext_ keeps a context already released by kRelease
  // from being released again.
  ~Session() {
    for (auto& [number, card] : cards_) SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (hasContext_) SCardReleaseContext(context_);
  }

  // Handles one request; false ends the connection.
  bool Handle(const std::vector<uint8_t>& request, Writer& reply) {
    Reader in(request);
    const Op op = static_cast<Op>(in.U8());
    switch (op) {
      case Op::kEstablish:
        return Establish(in, reply);
      case Op::kRelease:
        reply.U32(hasContext_ ? Status(SCardReleaseContext(context_))
                              : Status(SCARD_E_INVALID_HANDLE));
        hasContext_ = false;
        return true;
      case Op::kIsValid:
        reply.U32(hasContext_ ? Status(SCardIsValidContext(context_))
                              : Status(SCARD_E_INVALID_HANDLE));
        return true;
      case Op::kListReaders:
        return ListReaders(reply);
      case Op::kConnect:
        return Connect(in, reply);
      case Op::kDisconnect:
      case Op::kBegin:
      case Op::kEnd:
        return CardCall(op, in, reply);
      case Op::kTransmit:
        return Transmit(in, reply);
      case Op::kStatus:
        return CardStatus(in, reply);
      case Op::kGetStatusChange:
        return StatusChange(in, reply);
    }
    // Reached for a number that is no Op; Serve then closes the connection without a reply.
    return false;
  }

 private:
  bool Establish(Reader& in, Writer& reply) {
    DWORD scope = in.U32();
    // A second context would overwrite the handle of the first, which could then no longer be
    // released. The client gets a status and the connection stays open.
    if (hasContext_) {
      reply.U32(Status(SCARD_E_INVALID_PARAMETER));
      return true;
    }
    LONG rv = SCardEstablishContext(scope, nullptr, nullptr, &context_);
    hasContext_ = rv == SCARD_S_SUCCESS;
    reply.U32(Status(rv));
    return true;
  }

  bool ListReaders(Writer& reply) {
    DWORD size = 0;
    // The first call only asks for the size, the second fills the buffer. The list may change
    // between them; if the second call fails, its status goes out with an empty list.
    LONG rv = SCardListReaders(context_, nullptr, nullptr, &size);
    std::vector<char> text(size + 1, '\0');
    if (rv == SCARD_S_SUCCESS) rv = SCardListReaders(context_, nullptr, text.data(), &size);
    reply.U32(Status(rv));
    reply.Bytes(text.data(), rv == SCARD_S_SUCCESS ? size : 0);
    return true;
  }

  bool Connect(Reader& in, Writer& reply) {
    std::string reader = in.Text();
    DWORD share = in.U32();
    DWORD protocols = LocalProtocols(in.U32());
    SCARDHANDLE card = 0;
    DWORD active = 0;
    LONG rv = SCardConnect(context_, reader.c_str(), share, protocols, &card, &active);
    uint32_t number = 0;
    if (rv == SCARD_S_SUCCESS) {
      // Counting starts at 1, so the number 0 in a reply goes with a failed connect.
      number = g_nextCard++;
      cards_[number] = card;
    }
    reply.U32(Status(rv)).U32(number).U32(WireProtocol(active));
    return true;
  }

  // The card of a number, or null (the reply then says so).
  SCARDHANDLE* Card(uint32_t number, Writer& reply) {
    // Only this connection's cards are searched, so a number handed out on another one is an
    // invalid handle here. The error reply is already written when null comes back: callers just
    // return true to have it sent.
    auto found = cards_.find(number);
    if (found != cards_.end()) return &found->second;
    reply.U32(Status(SCARD_E_INVALID_HANDLE));
    return nullptr;
  }

  bool CardCall(Op op, Reader& in, Writer& reply) {
    uint32_t number = in.U32();
    SCARDHANDLE* card = Card(number, reply);
    if (card == nullptr) return true;
    LONG rv = SCARD_S_SUCCESS;
    if (op == Op::kBegin) {
      // May block while another application holds a transaction on the reader. Only this
      // connection's thread waits.
      rv = SCardBeginTransaction(*card);
    } else if (op == Op::kEnd) {
      rv = SCardEndTransaction(*card, in.U32());
    } else {
      rv = SCardDisconnect(*card, in.U32());
      // Forgotten only on success: the destructor then does not disconnect it twice, and after a
      // failure the number can still be used.
      if (rv == SCARD_S_SUCCESS) cards_.erase(number);
    }
    reply.U32(Status(rv));
    return true;
  }

  bool Transmit(Reader& in, Writer& reply) {
    SCARDHANDLE* card = Card(in.U32(), reply);
    if (card == nullptr) return true;
    const SCARD_IO_REQUEST* pci = PciOf(in.U32());
    std::vector<uint8_t> command = in.Bytes();
    std::vector<uint8_t> response(in.U32());
    // Goes in as the buffer's capacity and comes out as the reply's length. The length is sent
    // whatever the status, the bytes only on success.
    DWORD length = static_cast<DWORD>(response.size());
    LONG rv = SCardTransmit(*card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                            response.data(), &length);
    reply.U32(Status(rv)).U32(static_cast<uint32_t>(length));
    reply.Bytes(response.data(),
                rv == SCARD_S_SUCCESS ? std::min<size_t>(length, response.size()) : 0);
    return true;
  }

  bool CardStatus(Reader& in, Writer& reply) {
    SCARDHANDLE* card = Card(in.U32(), reply);
    if (card == nullptr) return true;
    char name[256] = {};
    DWORD nameLength = sizeof name;
    DWORD state = 0;
    DWORD protocol = 0;
    BYTE atr[MAX_ATR_SIZE] = {};
    DWORD atrLength = sizeof atr;
    LONG rv = SCardStatus(*card, name, &nameLength, &state, &protocol, atr, &atrLength);
    // A failure sends an empty name and ATR but keeps every field, so the reply has one layout for
    // the client to read.
    reply.U32(Status(rv)).Text(rv == SCARD_S_SUCCESS ? name : "");
    reply.U32(WireCardState(state)).U32(WireProtocol(protocol));
    reply.Bytes(atr, rv == SCARD_S_SUCCESS ? std::min<size_t>(atrLength, sizeof atr) : 0);
    return true;
  }

  bool StatusChange(Reader& in, Writer& reply) {
    DWORD timeout = in.U32();
    uint32_t count = in.U32();
    // Checked before the vectors are sized from it.
    if (count > 64) return false;
    std::vector<std::string> names(count);
    std::vector<SCARD_READERSTATE> states(count);
    for (uint32_t i = 0; i < count; ++i) {
      names[i] = in.Text();
      states[i] = SCARD_READERSTATE{};
      states[i].dwCurrentState = in.U32();
    }
    // A request cut short yields zeros and empty names; stop before they reach pcsc-lite.
    if (!in.ok()) return false;
    // szReader only points into names, so the pointers are set once all names are in place, and
    // names must outlive the call below.
    for (uint32_t i = 0; i < count; ++i) states[i].szReader = names[i].c_str();
    LONG rv = SCardGetStatusChange(context_, timeout, states.data(), count);
    reply.U32(Status(rv));
    // Sent after a timeout or failure too, one entry for each reader asked about, in the request's
    // order.
    for (const auto& state : states) {
      reply.U32(static_cast<uint32_t>(state.dwEventState));
      reply.Bytes(state.rgbAtr, std::min<size_t>(state.cbAtr, sizeof state.rgbAtr));
    }
    return true;
  }

  // Meaningful only while hasContext_ is true.
  SCARDCONTEXT context_ = 0;
  bool hasContext_ = false;
  std::map<uint32_t, SCARDHANDLE> cards_;
};

// Strictly one reply for each request, in turn. The session is local, so its destructor releases
// cards and context however the loop ends.
void Serve(int fd) {
  int one = 1;
  // Replies are small and the client waits for each, so they should not be held back to be merged
  // with later data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Session session;
  std::vector<uint8_t> request;
  while (ReadFrame(fd, request)) {
    Writer reply;
    if (!session.Handle(request, reply) || !WriteFrame(fd, reply)) break;
  }
  close(fd);
}

// sin_port stays 0, which lets the system choose a free port; getsockname reads back which one.
// port is set only on success, and -1 is returned otherwise.
int Listen(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  int lifetimeS = 120;
  if (argc == 3 && std::strcmp(argv[1], "--lifetime") == 0) {
    lifetimeS = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: mirva_scard_relay [--lifetime SECONDS]\n");
    return 2;
  }
  uint16_t port = 0;
  int listener = Listen(port);
  if (listener < 0) {
    std::perror("mirva_scard_relay: listen");
    return 1;
  }
  std::printf("mirva_scard_relay: listening on 127.0.0.1:%u\n", port);
  // Into a pipe or file stdout is block-buffered, and whoever waits for the port would not see the
  // line.
  std::fflush(stdout);
  // The connection threads are detached: the process ends with its lifetime.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeS);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiter{listener, POLLIN, 0};
    // Wakes at least every 200 ms, so the deadline is noticed even when no client comes.
    if (poll(&waiter, 1, 200) <= 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) std::thread(Serve, fd).detach();
  }
  close(listener);
  return 0;
}
