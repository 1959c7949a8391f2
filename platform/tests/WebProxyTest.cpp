// The pages' proxy over real sockets: a small server on this machine's own
// network address stands for a site elsewhere, loopback for what pages must
// not reach.
#include "platform/web_proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using namespace platform::web_proxy;

// The first IPv4 address of an interface other than loopback, "" when none.
std::string NetworkAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    // IsLocalIPv4 gets the address in host byte order, while sockaddr_in holds it in network
    // order.
    if (IsLocalIPv4(ntohl(a->sin_addr.s_addr))) continue;
    char text[INET_ADDRSTRLEN];
    found = ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
  }
  ::freeifaddrs(list);
  return found;
}

// Accepts one connection on `address`, records what it read until the
// peer's end or a blank line, answers `reply`.
class OneShotServer {
public:
  // Listens before the constructor returns, so a client may connect at once and wait in the
  // backlog until the thread accepts. If binding or listening fails, no thread starts and the port
  // stays 0.
  explicit OneShotServer(const std::string& address, std::string reply = "HTTP/1.1 200 OK\r\n\r\nbody") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below reads back
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
    // The thread uses this object's members, so the object must stay in place until the thread is
    // joined. The reply is captured by value because the parameter is gone once the constructor
    // returns.
    thread_ = std::thread([this, reply] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      // A request can arrive in several pieces, so the blank line is looked for in all that was
      // received so far, not in the last piece.
      for (ssize_t n; received_.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
        received_.append(buf, static_cast<size_t>(n));
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // Shutting the listening socket down wakes a thread still blocked in accept, as happens when the
  // proxy refused and nobody connected. Without that the join would wait forever.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }
  // Read after the exchange ended.
  const std::string& Received() {
    // Joining first makes the thread's writes visible here and ensures that nothing is appended
    // afterwards. It waits for a client, so call it only after one has connected.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

private:
  int fd_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

// Sends `request` to the proxy at "http://127.0.0.1:PORT" and returns all it
// answered until it closed (after `then` when the tunnel opened).
std::string Exchange(const std::string& proxy, const std::string& request, const std::string& then = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is what follows the last colon; the host is not read, since the connection goes to
  // loopback in any case.
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1))));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    // This text matches no expected answer, so a proxy that is not listening fails the comparison.
    return "no connection";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  bool sentThen = then.empty();
  // The loop ends when the proxy closes or the connection fails; there is no time limit here.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    got.append(buf, static_cast<size_t>(n));
    // The payload must wait for the end of the proxy's answer head, because the tunnel is open
    // only from then on.
    if (!sentThen && got.find("\r\n\r\n") != std::string::npos) {
      ::send(fd, then.data(), then.size(), MSG_NOSIGNAL);
      sentThen = true;
    }
  }
  ::close(fd);
  return got;
}

TEST(WebProxy, RefusesThisMachinesAddressesMalformedRequestsAndEverythingOffline) {
  const std::string online = ProxyAddress(true), offline = ProxyAddress(false);
  ASSERT_FALSE(online.empty());
  ASSERT_FALSE(offline.empty());
  // A real listener on loopback: without the proxy's check these requests would reach it, so a 403
  // shows a refusal and not just a dead port.
  OneShotServer loop("127.0.0.1");
  const std::string port = std::to_string(loop.Port());
  const struct {
    std::string proxy, request, status;
  } cases[] = {
      {online, "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n\r\n", "403"},
      {online, "CONNECT localhost.:" + port + " HTTP/1.1\r\n\r\n", "403"},
      {online, "CONNECT [::1]:" + port + " HTTP/1.1\r\n\r\n", "403"},
      {online, "CONNECT [::ffff:127.0.0.1]:" + port + " HTTP/1.1\r\n\r\n", "403"},
      {online, "GET http://127.1:" + port + "/ HTTP/1.1\r\n\r\n", "403"},
      {online, "GET http://169.254.169.254/latest HTTP/1.1\r\n\r\n", "403"},
      {online, "GET http://0.0.0.0:" + port + "/ HTTP/1.1\r\n\r\n", "403"},
      {online, "GET /relative HTTP/1.1\r\n\r\n", "400"},
      {online, "CONNECT host.invalid:99999 HTTP/1.1\r\n\r\n", "400"},
      {online, "GET ftp://example.invalid/ HTTP/1.1\r\n\r\n", "400"},
      {online, "CONNECT name.invalid:443 HTTP/1.1\r\n\r\n", "502"},
      {online, std::string(40000, 'A'), ""},  // a head without end: closed unanswered
      {offline, "CONNECT 192.0.2.1:443 HTTP/1.1\r\n\r\n", "403"},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(c.proxy, c.request);
    // The first 12 characters are "HTTP/1.1 " (9) and the three-digit status. A row without a
    // status expects an empty answer.
    EXPECT_EQ(answer.substr(0, std::min<size_t>(answer.size(), 12)),
              c.status.empty() ? answer.substr(0, 0) : "HTTP/1.1 " + c.status)
        << c.request.substr(0, 60);
  }
}

TEST(WebProxy, ForwardsRequestsAndTunnelsToOtherAddressesOneRequestPerConnection) {
  const std::string address = NetworkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no network address but loopback";
  const std::string proxy = ProxyAddress(true);
  {
    // Each block has its own server, as one serves a single connection, and its thread has ended
    // when the block closes.
    OneShotServer site(address);
    const std::string answer =
        Exchange(proxy, "GET http://" + address + ":" + std::to_string(site.Port()) +
                            "/page?q=1 HTTP/1.1\r\nHost: x\r\nProxy-Connection: keep-alive\r\n"
                            "Proxy-Authorization: Basic eDp5\r\n\r\n");
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\nbody");
    // The site sees only the path instead of the full URL. Both Proxy- headers are gone, Host is
    // kept, and Connection: close is added so that the connection ends after one answer.
    EXPECT_EQ(site.Received(), "GET /page?q=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  }
  {
    OneShotServer site(address, "tunnelled");
    const std::string answer = Exchange(
        proxy, "CONNECT " + address + ":" + std::to_string(site.Port()) + " HTTP/1.1\r\n\r\n", "hello\r\n\r\n");
    EXPECT_EQ(answer, "HTTP/1.1 200 Connection Established\r\n\r\ntunnelled");
    // The tunnel passes bytes through untouched. The payload ends in a blank line because the
    // server stops reading and answers only then.
    EXPECT_EQ(site.Received(), "hello\r\n\r\n");
  }
}

}  // namespace
