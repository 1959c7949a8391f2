#include "platform/web_proxy.h"

#include "platform/log.h"
#include "platform/text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform::web_proxy {

bool IsLocalIPv4(uint32_t a) {
  const uint32_t top = a >> 24;
  return top == 127 || top == 0 || (a >> 16) == 0xA9FE;  // 127/8, 0/8, 169.254/16
}

bool IsLocalIPv6(const in6_addr& a) {
  static const in6_addr any = IN6ADDR_ANY_INIT;
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || std::memcmp(&a, &any, sizeof a) == 0) return true;
  // An IPv4 address can be written inside an IPv6 one, as in ::ffff:127.0.0.1. Its last four bytes
  // are judged by the IPv4 rule, or that spelling would pass as a foreign address.
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
    uint32_t v4;
    std::memcpy(&v4, a.s6_addr + 12, 4);
    return IsLocalIPv4(ntohl(v4));
  }
  return false;
}

// One local address marks the whole result as local, even beside public ones. A failed lookup
// gives an empty list.
Resolved Resolve(const std::string& host, uint16_t port) {
  Resolved out;
  addrinfo hints{};
  // Without a socket type getaddrinfo lists the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET)
      out.local = out.local || IsLocalIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
    else if (a->ai_family == AF_INET6)
      out.local = out.local || IsLocalIPv6(reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
    else
      continue;
    // The list is freed below, so each address is copied into storage that fits either family.
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    out.addresses.push_back(s);
  }
  ::freeaddrinfo(list);
  return out;
}

namespace {

// Checked before each read, so the buffer may go over by up to one read of 4096 bytes.
constexpr size_t kHeadLimit = 32 * 1024;
constexpr int kHeadSeconds = 30;
constexpr int kIdleSeconds = 300;
constexpr int kConnectSeconds = 30;
constexpr int kMostConnections = 256;

std::atomic<int> gOpen{0};

// The limits apply to each single send or receive, not to the connection as a whole.
void SetTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
    // process. A send may take part of the data, hence the loop.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Answer(int fd, const char* status) {
  const std::string reply = std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  SendAll(fd, reply.data(), reply.size());
}

// The request head up to its blank line; what came after it stays in `rest`.
bool ReadHead(int fd, std::string* head, std::string* rest) {
  std::string got;
  char buf[4096];
  for (;;) {
    // The whole buffer is searched again after each read, so a blank line split over two reads is
    // found. The head keeps the line end of its last header, which lets Serve count on one after
    // each line.
    if (size_t end = got.find("\r\n\r\n"); end != std::string::npos) {
      *head = got.substr(0, end + 2);
      *rest = got.substr(end + 4);
      return true;
    }
    if (got.size() > kHeadLimit) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // closed, or the head took longer than its time
    got.append(buf, static_cast<size_t>(n));
  }
}

// "host:port" or "[v6]:port" into its parts; the port defaults when absent.
bool SplitAuthority(std::string authority, uint16_t defaultPort, std::string* host, uint16_t* port) {
  // Removes user information such as "name@" so that what follows, the real host, is the part that
  // gets checked.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    *host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portText = authority.substr(close + 2);
    }
  } else {
    // Cuts at the first colon, so an IPv6 address needs its brackets: a bare "::1" leaves an empty
    // host and is refused.
    const size_t colon = authority.find(':');
    *host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  while (!host->empty() && host->back() == '.') host->pop_back();  // "localhost." is localhost
  if (host->empty()) return false;
  if (portText.empty()) {
    *port = defaultPort;
    return true;
  }
  // Digits alone and at most five of them, so stoul cannot throw; the range is checked after it.
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(portText);
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// A connection to one of the host's own addresses, only when none of them is
// local: the browser never resolves the name itself, so a second answer of
// the name server cannot point it elsewhere.
int ConnectChecked(const std::string& host, uint16_t port, const char** refusal) {
  // The name is resolved once, and the addresses tested are the very ones dialled below. On
  // success the caller owns the returned socket and refusal is left untouched.
  const Resolved r = Resolve(host, port);
  if (r.addresses.empty()) {
    *refusal = "502 Bad Gateway";
    return -1;
  }
  if (r.local) {
    *refusal = "403 Forbidden";
    return -1;
  }
  for (const sockaddr_storage& a : r.addresses) {
    int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // On Linux the send timeout also bounds connect, so an address that does not respond gives way
    // to the next one.
    SetTimeouts(fd, kConnectSeconds);
    const socklen_t size = a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), size) == 0) {
      SetTimeouts(fd, kIdleSeconds);
      return fd;
    }
    ::close(fd);
  }
  *refusal = "502 Bad Gateway";
  return -1;
}

// Bytes both ways until both sides are done or the line stays idle.
void Relay(int a, int b) {
  char buf[65536];
  bool open[2] = {true, true};
  const int fds[2] = {a, b};
  while (open[0] || open[1]) {
    pollfd p[2] = {{a, static_cast<short>(open[0] ? POLLIN : 0), 0}, {b, static_cast<short>(open[1] ? POLLIN : 0), 0}};
    const int r = ::poll(p, 2, kIdleSeconds * 1000);
    if (r < 0 && errno == EINTR) continue;
    // Zero means nothing arrived from either side within the idle limit. The sockets stay open
    // here, as the callers close them.
    if (r <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error is also taken to recv, which hands over data still waiting before it
      // reports the end.
      if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        if (!SendAll(fds[1 - i], buf, static_cast<size_t>(n))) return;
        continue;
      }
      if (n < 0) return;
      // One side has finished sending. Passing on just that half of the close lets the other side
      // go on with its answer.
      open[i] = false;
      ::shutdown(fds[1 - i], SHUT_WR);
    }
  }
}

// These headers concern the line between client and proxy, not the target. Serve writes its own
// Connection header in place of the one dropped. A line without a colon is compared whole.
bool DropsHeader(const std::string& line) {
  const std::string name = text::LowerCase(text::Trim(line.substr(0, line.find(':'))));
  return name == "proxy-connection" || name == "connection" || name == "keep-alive" ||
         name == "proxy-authorization";
}

void Serve(int client, bool allowNetwork) {
  SetTimeouts(client, kHeadSeconds);
  std::string head, rest;
  if (!ReadHead(client, &head, &rest)) return;
  SetTimeouts(client, kIdleSeconds);
  // Refused after the head has been read, so the client gets a proper answer to its request.
  if (!allowNetwork) return Answer(client, "403 Forbidden");
  const size_t eol = head.find("\r\n");
  const std::string requestLine = head.substr(0, eol);
  // First and last blank of the request line. With one blank both are the same position, and the
  // line lacks a part.
  const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return Answer(client, "400 Bad Request");
  const std::string method = requestLine.substr(0, s1);
  const std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  const std::string version = requestLine.substr(s2 + 1);
  std::string host;
  uint16_t port = 0;
  // The answer for a target that cannot be parsed; ConnectChecked replaces it when the lookup, the
  // check or the connection fails.
  const char* refusal = "400 Bad Request";
  int upstream = -1;
  if (method == "CONNECT") {
    if (!SplitAuthority(target, 443, &host, &port)) return Answer(client, refusal);
    upstream = ConnectChecked(host, port, &refusal);
    if (upstream < 0) return Answer(client, refusal);
    // Tells the client that the tunnel stands. From here on the bytes pass through unread, and the
    // terminating null is not sent.
    static const char kEstablished[] = "HTTP/1.1 200 Connection Established\r\n\r\n";
    if (!SendAll(client, kEstablished, sizeof kEstablished - 1)) {
      ::close(upstream);
      return;
    }
  } else {
    if (text::LowerCase(target.substr(0, 7)) != "http://") return Answer(client, refusal);
    const size_t slash = target.find('/', 7);
    const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    if (!SplitAuthority(target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7), 80, &host,
                        &port))
      return Answer(client, refusal);
    upstream = ConnectChecked(host, port, &refusal);
    if (upstream < 0) return Answer(client, refusal);
    // One request per connection: the browser may send its next request
    // over the same line to another host, which must be checked anew.
    std::string out = method + " " + path + " " + version + "\r\n";
    for (size_t at = eol + 2; at < head.size();) {
      const size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      if (!DropsHeader(line)) out += line + "\r\n";
      at = end + 2;
    }
    out += "Connection: close\r\n\r\n";
    if (!SendAll(upstream, out.data(), out.size())) {
      ::close(upstream);
      return Answer(client, "502 Bad Gateway");
    }
  }
  // Bytes that arrived together with the head, such as the start of a body, must go out first or
  // the stream would be out of order.
  if (rest.empty() || SendAll(upstream, rest.data(), rest.size())) Relay(client, upstream);
  ::close(upstream);
}

// One loopback listener; its address, empty when it cannot listen.
std::string Listen(bool allowNetwork) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  // The port stays 0, so the system picks a free one; getsockname then reads it back for the
  // address returned below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(fd);
    log::Error("The pages' proxy cannot listen: " + std::string(std::strerror(errno)));
    return "";
  }
  // Lives as long as the process, like the browser it serves.
  std::thread([fd, allowNetwork] {
    for (;;) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
          // Out of descriptors, accept would fail again at once. The pause gives running
          // connections time to close instead of spinning.
          if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        return;
      }
      // fetch_add returns the count before this client, so 256 may be open and the next one is
      // dropped, with its increment taken back.
      if (gOpen.fetch_add(1) >= kMostConnections) {
        --gOpen;
        ::close(client);
        continue;
      }
      std::thread([client, allowNetwork] {
        Serve(client, allowNetwork);
        ::close(client);
        // Released after the socket is closed, so the count does not fall while the descriptor is
        // still in use.
        --gOpen;
      }).detach();
    }
  }).detach();
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// Callers arriving together wait for the first to finish. The outcome is kept for good: a listener
// that could not start leaves an empty address and is not tried again.
std::string ProxyAddress(bool allowNetwork) {
  static std::once_flag once;
  static std::string addresses[2];
  std::call_once(once, [] {
    addresses[0] = Listen(false);
    addresses[1] = Listen(true);
  });
  return addresses[allowNetwork ? 1 : 0];
}

}  // namespace platform::web_proxy
