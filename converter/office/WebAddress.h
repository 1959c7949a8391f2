#pragma once
// What a web-page job loads: the page itself, or the address an Internet
// shortcut (".url") names, checked before the browser ever sees it.
//
// Web addresses are http, https and "about:blank" only. A local path or a
// file: address is accepted only inside the job's watched folder tree (a
// share name never). Credentials in the authority of an http or https
// address leave the address and travel apart, for that origin only.
#include "platform/browser.h"

#include <optional>
#include <string_view>
#include <string>

namespace office {

// The "URL" value of section "InternetShortcut"; "about:blank" when the file
// holds none, empty when the file cannot be read.
std::string ReadInternetShortcut(const std::string& file);

struct WebAddress {
  std::string url;        // what the browser loads (local: the file's path)
  bool local = false;     // a file inside the watched tree
  std::string masked;     // for the log: the credentials as "***"
  std::optional<platform::browser::Credentials> credentials;
  std::string error;      // not empty: the address is refused
};

// Sorts out one shortcut's address. watchedRoot: the job's watched folder.
WebAddress ParseWebAddress(const std::string& address, const std::string& watchedRoot);

// "scheme://host[:port]" as the browser names an origin (default ports and
// the letter case of scheme and host dropped), empty when address has none.
std::string OriginOf(const std::string& address);

// "%XX" escapes decoded; nullopt when one is malformed.
std::optional<std::string> PercentDecode(std::string_view s);

// True when path (resolved, links followed) lies inside folder (resolved).
bool InsideFolder(const std::string& path, const std::string& folder);

}  // namespace office
