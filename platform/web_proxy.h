#pragma once
// The gate every page's own connections pass. Request interception sees a
// page's requests but not its WebSockets, and the browser resolves a name
// again after our check; a browser context that goes through this proxy
// reaches only the addresses the proxy itself resolved and checked.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::web_proxy {

// This machine's own addresses and the link-local ranges: loopback,
// "this network" and 169.254/16, also inside IPv4-mapped IPv6.
bool IsLocalIPv4(uint32_t hostOrder);
bool IsLocalIPv6(const in6_addr& a);

// The addresses of `host` (a name or a literal without brackets); empty
// when it does not resolve. `local` is set when any of them is local.
struct Resolved {
  std::vector<sockaddr_storage> addresses;
  bool local = false;
};
Resolved Resolve(const std::string& host, uint16_t port);

// "http://127.0.0.1:PORT" of the shared proxy: `allowNetwork` false gives
// the listener that refuses every connection, true the one that refuses
// local addresses only. Empty when the proxy cannot listen; the caller then
// refuses to render rather than render unguarded.
std::string ProxyAddress(bool allowNetwork);

}  // namespace platform::web_proxy
