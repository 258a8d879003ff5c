// A forwarding winscard.dll for the Windows build's PC/SC tests under Wine,
// whose own winscard.dll is stubs. TEST INFRASTRUCTURE, NEVER SHIPPED: it
// exports the SCard functions and g_rgSCard*Pci data that mirvapcsc.dll
// imports, and carries each call over loopback TCP to mirva_scard_relay
// (tests/pcsc/relay), which makes it with pcsc-lite. MIRVA_SCARD_RELAY names
// the relay ("127.0.0.1:PORT"). One connection per context; calls on one
// context are taken in turn, as pcsc-lite does.
//
// winscard.h is kept out (windows.h brings it in unless lean): its
// declarations import what this file defines. The types below are
// WinSCard's, for 32-bit Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay_protocol.h"

namespace {

using mirva::scardrelay::Op;
using mirva::scardrelay::Reader;
using mirva::scardrelay::Writer;

using ScardContext = ULONG_PTR;
using ScardHandle = ULONG_PTR;

// Turns each SCard call into one request and one reply on a TCP connection to the relay.
// SCardEstablishContext opens the connection and files it under a context number made up here;
// SCardConnectA files the same connection under the relay's card number, so that later card calls
// find it. Call does the exchange, and the exported functions then read the WinSCard status from
// the front of the reply. One lock covers the tables and another each connection; the table lock
// is not held while waiting for the relay.
struct IoRequest {
  DWORD dwProtocol;
  DWORD cbPciLength;
};

struct ReaderStateA {
  LPCSTR szReader;
  LPVOID pvUserData;
  DWORD dwCurrentState;
  DWORD dwEventState;
  DWORD cbAtr;
  BYTE rgbAtr[36];
};
// Callers pass these structures by pointer, so the layout must be theirs. With 32-bit pointers,
// five 4-byte fields and 36 ATR bytes make 56; with other pointer sizes the second check does not
// apply.
static_assert(sizeof(IoRequest) == 8);
static_assert(sizeof(void*) != 4 || sizeof(ReaderStateA) == 56);

constexpr LONG kSuccess = 0;
constexpr LONG kInvalidHandle = static_cast<LONG>(0x80100003u);
constexpr LONG kInvalidParameter = static_cast<LONG>(0x80100004u);
constexpr LONG kInsufficientBuffer = static_cast<LONG>(0x80100008u);
constexpr LONG kCommError = static_cast<LONG>(0x80100013u);
constexpr LONG kNoService = static_cast<LONG>(0x8010001Du);
constexpr DWORD kAutoAllocate = 0xFFFFFFFFu;

// One context: its connection to the relay.
struct Link {
  SOCKET socket = INVALID_SOCKET;
  // Held for a whole request and reply, so that two threads cannot mix their frames or take each
  // other's reply.
  std::mutex mutex;
  // Runs when the last shared pointer goes, which may be in a call that was still under way when
  // the context was released.
  ~Link() {
    if (socket != INVALID_SOCKET) closesocket(socket);
  }
};

struct Tables {
  std::mutex mutex;
  std::map<ScardContext, std::shared_ptr<Link>> contexts;
  // Several cards can share one connection. The keys are the relay's own card numbers and are sent
  // back to it in card calls.
  std::map<ScardHandle, std::shared_ptr<Link>> cards;
  // Context numbers exist only in this process. The relay is not sent them, since the connection
  // itself stands for the context.
  ScardContext nextContext = 0x1000;
};

Tables& State() {
  static Tables& tables = *new Tables;  // never destroyed: calls may come at detach
  return tables;
}

// Gives null for an unknown context. The caller gets its own shared pointer, so the connection
// outlives a release by another thread until the call is done.
std::shared_ptr<Link> ContextLink(ScardContext context) {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto found = State().contexts.find(context);
  return found == State().contexts.end() ? nullptr : found->second;
}

std::shared_ptr<Link> CardLink(ScardHandle card) {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto found = State().cards.find(card);
  return found == State().cards.end() ? nullptr : found->second;
}

// send may accept only part of the data, so the rest is offered again until all of it is taken.
bool SendAll(SOCKET socket, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int put = send(socket, reinterpret_cast<const char*>(bytes.data() + done),
                   static_cast<int>(bytes.size() - done), 0);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool ReadExact(SOCKET socket, uint8_t* data, size_t size) {
  while (size > 0) {
    int got = recv(socket, reinterpret_cast<char*>(data), static_cast<int>(size), 0);
    // 0 means that the relay closed the connection. It counts as failure like an error, so a frame
    // cut short is never taken for a whole one.
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// One request and its reply; the reply's status, or kCommError when the
// relay cannot be reached. reply is positioned after the status.
LONG Call(Link& link, const Writer& request, std::vector<uint8_t>& replyBytes) {
  // A call that waits in the relay keeps this lock, so other calls on the same context queue
  // behind it while other contexts carry on.
  std::lock_guard<std::mutex> lock(link.mutex);
  uint8_t header[4];
  if (!SendAll(link.socket, request.Frame()) || !ReadExact(link.socket, header, sizeof header)) {
    return kCommError;
  }
  uint32_t length = mirva::scardrelay::FrameLength(header);
  // A reply has at least the 4-byte status. The upper bound is checked before the resize, so a
  // damaged length cannot ask for a huge buffer.
  if (length < 4 || length > mirva::scardrelay::kMaxFrame) return kCommError;
  replyBytes.resize(length);
  if (!ReadExact(link.socket, replyBytes.data(), length)) return kCommError;
  // Says only that a reply arrived. The WinSCard status is still unread in the first four bytes of
  // replyBytes.
  return kSuccess;
}

// The relay's address from MIRVA_SCARD_RELAY ("127.0.0.1:PORT").
bool RelayAddress(sockaddr_in& address) {
  char text[64] = {};
  DWORD got = GetEnvironmentVariableA("MIRVA_SCARD_RELAY", text, sizeof text);
  // Windows returns 0 for an unset variable and the needed size, here above 64, for a value that
  // does not fit.
  if (got == 0 || got >= sizeof text) return false;
  char* colon = std::strrchr(text, ':');
  if (colon == nullptr) return false;
  *colon = '\0';
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(colon + 1)));
  // text now ends where the colon was, and inet_pton takes numeric addresses only, so a host name
  // is refused.
  return inet_pton(AF_INET, text, &address.sin_addr) == 1;
}

std::shared_ptr<Link> OpenLink() {
  // Winsock is started once, by the first thread to come here. The result is kept, so a failed
  // start is not tried again.
  static bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  sockaddr_in address;
  if (!started || !RelayAddress(address)) return nullptr;
  auto link = std::make_shared<Link>();
  link->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (link->socket == INVALID_SOCKET ||
      connect(link->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The socket needs no explicit close here: dropping link runs its destructor.
    return nullptr;
  }
  // The traffic is small frames that each wait for an answer, which send buffering could delay.
  // The result is ignored because the option affects speed only.
  BOOL one = TRUE;
  setsockopt(link->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
             sizeof one);
  return link;
}

// A call that returns only a status, on a card's link.
LONG CardCall(ScardHandle card, Op op, const DWORD* argument) {
  auto link = CardLink(card);
  if (!link) return kInvalidHandle;
  Writer request;
  request.Code(op).U32(static_cast<uint32_t>(card));
  // argument is null for operations that take nothing but the card, such as kBegin.
  if (argument != nullptr) request.U32(*argument);
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, request, bytes);
  // A transport error comes first, since without a reply there is no status to read.
  return rv != kSuccess ? rv : static_cast<LONG>(Reader(bytes).U32());
}

// Copies bytes to a caller's buffer of *capacity, WinSCard's way: a null
// buffer asks for the size; a small one gives kInsufficientBuffer.
LONG Deliver(const std::vector<uint8_t>& data, void* buffer, DWORD* capacity) {
  if (capacity == nullptr) return kInvalidParameter;
  if (*capacity == kAutoAllocate) return kInvalidParameter;  // not needed by the bridge
  const DWORD needed = static_cast<DWORD>(data.size());
  if (buffer == nullptr) {
    *capacity = needed;
    return kSuccess;
  }
  // For 10 bytes and a capacity of 4, the caller's buffer stays untouched, *capacity becomes 10
  // and the call can be repeated with enough room.
  if (*capacity < needed) {
    *capacity = needed;
    return kInsufficientBuffer;
  }
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  *capacity = needed;
  return kSuccess;
}

}  // namespace

extern "C" {

// The extern is needed: a const object at namespace scope otherwise has internal linkage in C++
// and could not be exported. SCardTransmit reads the protocol number from these structures and
// sends that, not the pointer.
__declspec(dllexport) extern const IoRequest g_rgSCardT0Pci = {1, sizeof(IoRequest)};
__declspec(dllexport) extern const IoRequest g_rgSCardT1Pci = {2, sizeof(IoRequest)};
__declspec(dllexport) extern const IoRequest g_rgSCardRawPci = {0x10000, sizeof(IoRequest)};

__declspec(dllexport) LONG WINAPI
    SCardEstablishContext(DWORD scope, LPCVOID, LPCVOID, ScardContext* context) {
  if (context == nullptr) return kInvalidParameter;
  auto link = OpenLink();
  if (!link) return kNoService;
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, Writer().Code(Op::kEstablish).U32(scope), bytes);
  if (rv == kSuccess) rv = static_cast<LONG>(Reader(bytes).U32());
  // Nothing has been entered in the tables yet, so a refusal just drops link and closes the
  // connection.
  if (rv != kSuccess) return rv;
  std::lock_guard<std::mutex> lock(State().mutex);
  *context = State().nextContext++;
  State().contexts[*context] = link;
  return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardReleaseContext(ScardContext context) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    auto found = State().contexts.find(context);
    if (found == State().contexts.end()) return kInvalidHandle;
    link = found->second;
    // The entries go before the relay is told, so new calls on this context or its cards get
    // kInvalidHandle at once. They stay gone even if the relay then reports an error.
    State().contexts.erase(found);
    for (auto card = State().cards.begin(); card != State().cards.end();) {
      // erase returns the following entry, which keeps the loop valid while it removes the cards
      // of this connection.
      card = card->second == link ? State().cards.erase(card) : std::next(card);
    }
  }
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, Writer().Code(Op::kRelease), bytes);
  return rv != kSuccess ? rv : static_cast<LONG>(Reader(bytes).U32());
}

__declspec(dllexport) LONG WINAPI SCardIsValidContext(ScardContext context) {
  auto link = ContextLink(context);
  // An unknown number is refused without asking. For a known one the relay still decides.
  if (!link) return kInvalidHandle;
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, Writer().Code(Op::kIsValid), bytes);
  return rv != kSuccess ? rv : static_cast<LONG>(Reader(bytes).U32());
}

__declspec(dllexport) LONG WINAPI
    SCardListReadersA(ScardContext context, LPCSTR, LPSTR readers, DWORD* length) {
  auto link = ContextLink(context);
  if (!link) return kInvalidHandle;
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, Writer().Code(Op::kListReaders), bytes);
  if (rv != kSuccess) return rv;
  Reader reply(bytes);
  rv = static_cast<LONG>(reply.U32());
  std::vector<uint8_t> text = reply.Bytes();
  // The relay sends the full list each time; Deliver works out whether the caller wanted the size
  // or the text. A size query followed by a fetch is therefore two exchanges.
  return rv != kSuccess ? rv : Deliver(text, readers, length);
}

__declspec(dllexport) LONG WINAPI SCardConnectA(ScardContext context, LPCSTR reader, DWORD share,
                                                DWORD protocols, ScardHandle* card, DWORD* active) {
  auto link = ContextLink(context);
  if (!link) return kInvalidHandle;
  // Checked before the request goes out; otherwise the relay could connect a card whose number has
  // nowhere to go.
  if (reader == nullptr || card == nullptr || active == nullptr) return kInvalidParameter;
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, Writer().Code(Op::kConnect).Text(reader).U32(share).U32(protocols), bytes);
  if (rv != kSuccess) return rv;
  Reader reply(bytes);
  rv = static_cast<LONG>(reply.U32());
  // Read before the status is looked at. If a failed reply has no such fields, the reader yields 0
  // and the values are not used.
  const uint32_t number = reply.U32();
  const uint32_t protocol = reply.U32();
  if (rv != kSuccess) return rv;
  std::lock_guard<std::mutex> lock(State().mutex);
  *card = number;
  *active = protocol;
  State().cards[number] = link;
  return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(ScardHandle card, DWORD disposition) {
  LONG rv = CardCall(card, Op::kDisconnect, &disposition);
  // After a failure the card stays in the table, so the caller can still use its handle or try
  // again.
  if (rv == kSuccess) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().cards.erase(card);
  }
  return rv;
}

__declspec(dllexport) LONG WINAPI SCardBeginTransaction(ScardHandle card) {
  // May wait in the relay while another client has its transaction. The connection's lock is held
  // all that time, so other calls on the same context wait too.
  return CardCall(card, Op::kBegin, nullptr);
}

__declspec(dllexport) LONG WINAPI SCardEndTransaction(ScardHandle card, DWORD disposition) {
  return CardCall(card, Op::kEnd, &disposition);
}

__declspec(dllexport) LONG WINAPI
    SCardTransmit(ScardHandle card, const IoRequest* sendPci, const BYTE* send, DWORD sendLength,
                  IoRequest*, BYTE* reply, DWORD* replyLength) {
  auto link = CardLink(card);
  if (!link) return kInvalidHandle;
  // reply may be null: Deliver then reports the size in *replyLength.
  if (sendPci == nullptr || send == nullptr || replyLength == nullptr) return kInvalidParameter;
  std::vector<uint8_t> bytes;
  // The caller's capacity goes along as the last field, so the relay knows how much room there is
  // for the response.
  LONG rv = Call(*link,
                 Writer()
                     .Code(Op::kTransmit)
                     .U32(static_cast<uint32_t>(card))
                     .U32(sendPci->dwProtocol)
                     .Bytes(send, sendLength)
                     .U32(*replyLength),
                 bytes);
  if (rv != kSuccess) return rv;
  Reader in(bytes);
  rv = static_cast<LONG>(in.U32());
  const uint32_t length = in.U32();
  std::vector<uint8_t> response = in.Bytes();
  if (rv != kSuccess) {
    // The needed size comes as a field of its own, apart from the response bytes. Other errors
    // leave *replyLength unchanged.
    if (rv == kInsufficientBuffer) *replyLength = length;
    return rv;
  }
  return Deliver(response, reply, replyLength);
}

__declspec(dllexport) LONG WINAPI
    SCardStatusA(ScardHandle card, LPSTR readerName, DWORD* readerLength, DWORD* state,
                 DWORD* protocol, BYTE* atr, DWORD* atrLength) {
  auto link = CardLink(card);
  if (!link) return kInvalidHandle;
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, Writer().Code(Op::kStatus).U32(static_cast<uint32_t>(card)), bytes);
  if (rv != kSuccess) return rv;
  Reader in(bytes);
  rv = static_cast<LONG>(in.U32());
  std::string name = in.Text();
  const uint32_t cardState = in.U32();
  const uint32_t cardProtocol = in.U32();
  std::vector<uint8_t> atrBytes = in.Bytes();
  if (rv != kSuccess) return rv;
  if (state != nullptr) *state = cardState;
  if (protocol != nullptr) *protocol = cardProtocol;
  if (readerLength != nullptr) {
    // The name is returned as a multi-string, with one zero to end it and one to end the list: a
    // name of 17 characters needs 19 bytes.
    std::vector<uint8_t> multi(name.begin(), name.end());
    multi.push_back(0);
    multi.push_back(0);
    rv = Deliver(multi, readerName, readerLength);
    // A name buffer that is too small ends the call before the ATR, though *state and *protocol
    // are already set.
    if (rv != kSuccess) return rv;
  }
  return atrLength != nullptr ? Deliver(atrBytes, atr, atrLength) : kSuccess;
}

__declspec(dllexport) LONG WINAPI
    SCardGetStatusChangeA(ScardContext context, DWORD timeout, ReaderStateA* states, DWORD count) {
  auto link = ContextLink(context);
  if (!link) return kInvalidHandle;
  if (states == nullptr && count > 0) return kInvalidParameter;
  Writer request;
  request.Code(Op::kGetStatusChange).U32(timeout).U32(count);
  for (DWORD i = 0; i < count; ++i) {
    // A null name is sent as an empty text, so that each state keeps its place and the reply can
    // be matched by position.
    request.Text(states[i].szReader != nullptr ? states[i].szReader : "");
    request.U32(states[i].dwCurrentState);
  }
  std::vector<uint8_t> bytes;
  LONG rv = Call(*link, request, bytes);
  if (rv != kSuccess) return rv;
  Reader in(bytes);
  rv = static_cast<LONG>(in.U32());
  // The states are read whatever the status is, so a caller can see them after a failed call too.
  // Reading stops at the first sign of a short reply.
  for (DWORD i = 0; i < count && in.ok(); ++i) {
    states[i].dwEventState = in.U32();
    std::vector<uint8_t> atr = in.Bytes();
    // The copy is limited to the 36 bytes of rgbAtr, however long the ATR in the reply is.
    states[i].cbAtr = static_cast<DWORD>(std::min(atr.size(), sizeof states[i].rgbAtr));
    std::memcpy(states[i].rgbAtr, atr.data(), states[i].cbAtr);
  }
  // A short reply overrides its own status, even a success. States read before the break may
  // already have been updated.
  return in.ok() ? rv : kCommError;
}

}  // extern "C"
