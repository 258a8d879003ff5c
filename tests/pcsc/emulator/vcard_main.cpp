// mirva_vcard: the virtual card, plugged into vpcd over TCP.
//
//   mirva_vcard [--host 127.0.0.1] [--port 35963] [--lifetime SECONDS]
//               [--eject-pause MS]
//   mirva_vcard --free-port 127.0.0.1
//
// Connects to vpcd (retrying while it is not there), answers its messages,
// and connects again whenever the link ends; an EJECT command pulls the card
// for --eject-pause ms. Exits after --lifetime seconds (60 by default) so that
// a forgotten emulator never outlives its test. --free-port prints a port P
// such that P and P+1 (vpcd's two readers) are free on that address, and
// exits. Native only: test infrastructure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "virtual_card.h"

namespace {

using Clock = std::chrono::steady_clock;
using mirva::vcard::Bytes;

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 35963;
  int lifetimeS = 60;
  int ejectPauseMs = 1000;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--host") {
      options.host = value;
    } else if (name == "--port") {
      options.port = static_cast<uint16_t>(std::atoi(value));
    } else if (name == "--lifetime") {
      options.lifetimeS = std::atoi(value);
    } else if (name == "--eject-pause") {
      options.ejectPauseMs = std::atoi(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int ConnectTo(const Options& options) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// vpcd writes a message's length and its body in two sends: unless the first
// is acknowledged at once, its Nagle holds the body back until our delayed
// ACK fires, about 40 ms for every message. The flag does not stick, so it
// is set again after every read.
void AckAtOnce(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// A socket bound to host:port (port 0: any free one), or -1.
int BindTo(const std::string& host, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Prints a port P with P and P+1 both free on host; 0 when none was found.
int PrintFreePortPair(const std::string& host) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Socket first(BindTo(host, 0));
    if (first.fd() < 0) break;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(first.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) break;
    uint16_t port = ntohs(address.sin_port);
    if (port == 0xFFFF) continue;
    Socket second(BindTo(host, static_cast<uint16_t>(port + 1)));
    if (second.fd() < 0) continue;
    std::printf("%u\n", port);
    return 0;
  }
  std::fprintf(stderr, "mirva_vcard: no free port pair on %s\n", host.c_str());
  return 1;
}

// Reads exactly size bytes, giving up at the deadline or when the link ends.
bool ReadExact(int fd, uint8_t* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiter{fd, POLLIN, 0};
    int ready = poll(&waiter, 1, static_cast<int>(std::min<long>(left.count(), 500)));
    if (ready < 0) return false;
    if (ready == 0) continue;
    ssize_t got = read(fd, data, size);
    if (got <= 0) return false;
    AckAtOnce(fd);
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const Bytes& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t put = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Serves one vpcd connection; true when it ended with an EJECT.
bool Serve(int fd, Clock::time_point deadline) {
  mirva::vcard::VirtualCard card;
  for (;;) {
    uint8_t header[2];
    if (!ReadExact(fd, header, sizeof header, deadline)) return false;
    Bytes message(mirva::vcard::FrameLength(header));
    if (!message.empty() && !ReadExact(fd, message.data(), message.size(), deadline)) {
      return false;
    }
    mirva::vcard::Answer answer = mirva::vcard::Handle(card, message);
    if (answer.reply && !WriteAll(fd, mirva::vcard::Frame(*answer.reply))) return false;
    if (answer.eject) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--free-port") == 0) return PrintFreePortPair(argv[2]);
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: mirva_vcard [--host H] [--port N] [--lifetime S] [--eject-pause MS]\n");
    return 2;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(options.lifetimeS);
  bool announced = false;
  while (Clock::now() < deadline) {
    Socket link(ConnectTo(options));
    if (link.fd() < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!announced) {
      std::printf("mirva_vcard: connected to %s:%u\n", options.host.c_str(), options.port);
      std::fflush(stdout);
      announced = true;
    }
    if (Serve(link.fd(), deadline)) {
      // Pulled out: closing the link is what vpcd sees as a removed card.
      shutdown(link.fd(), SHUT_RDWR);
      std::this_thread::sleep_for(std::chrono::milliseconds(options.ejectPauseMs));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return 0;
}
