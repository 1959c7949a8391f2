/*
 * Turns the text of an Internet shortcut into either an address to load or a reason for refusing
 * it. ReadInternetShortcut fetches the raw address and ParseWebAddress sorts it: share names are
 * refused first, local paths and file: addresses are then held against the watched folder, and
 * what remains must be about:blank, http or https. Split cuts up the address for both
 * ParseWebAddress and OriginOf. Nothing is kept between calls, and a refusal comes back in the
 * error field of the result.
 */
#include "converter/office/WebAddress.h"

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace office {

namespace fs = platform::fs;
namespace text = platform::text;

std::string ReadInternetShortcut(const std::string& file) {
  try {
    // A shortcut is a few lines; anything large is not one.
    platform::ini::TIniFile ini(file, false, 64 * 1024);
    return ini.ReadString("InternetShortcut", "URL", "about:blank");
  } catch (...) {
    // An empty string makes ParseWebAddress refuse the shortcut, whereas the default above passes
    // as a blank page.
    return "";
  }
}

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" and "%zz" fail the whole decode, while "%41"
    // gives "A".
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return std::nullopt;
    out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::SameText(s.substr(0, prefix.size()), prefix);
}

// Scheme, authority and the rest of a hierarchical address.
struct Parts {
  std::string scheme, authority, rest;
};

std::optional<Parts> Split(const std::string& address) {
  size_t colon = address.find("://");
  if (colon == std::string::npos) return std::nullopt;
  Parts p;
  p.scheme = text::LowerCase(address.substr(0, colon));
  size_t start = colon + 3;
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string::npos) end = address.size();
  p.authority = address.substr(start, end - start);
  p.rest = address.substr(end);
  return p;
}

}  // namespace

std::string OriginOf(const std::string& address) {
  auto p = Split(address);
  if (!p) return "";
  std::string host = p->authority.substr(p->authority.rfind('@') == std::string::npos ? 0 : p->authority.rfind('@') + 1);
  host = text::LowerCase(host);
  // An IPv6 literal keeps its brackets; the port follows the last colon after them.
  size_t portAt = host.rfind(':');
  // In "[::1]" a bracket follows the last colon, so nothing is cut; "[::1]:443" under https
  // becomes "[::1]".
  if (portAt != std::string::npos && host.find(']', portAt) == std::string::npos) {
    const std::string port = host.substr(portAt + 1);
    if ((p->scheme == "http" && port == "80") || (p->scheme == "https" && port == "443") || port.empty())
      host.erase(portAt);
  }
  return p->scheme + "://" + host;
}

bool InsideFolder(const std::string& path, const std::string& folder) {
  const std::string f = fs::ResolvedPath(path, /*mustExist=*/true);
  if (f.empty()) return false;
  const std::string root = fs::ResolvedPath(folder, /*mustExist=*/true);
  if (root.empty()) return false;
  // The closing slash keeps "/data/in2" from passing as inside "/data/in". The folder itself does
  // not count as inside.
  const std::string r = root == "/" ? "/" : root + "/";
  return f.compare(0, r.size(), r) == 0;
}

WebAddress ParseWebAddress(const std::string& address, const std::string& watchedRoot) {
  WebAddress out;
  out.url = address;
  out.masked = address;
  if (address.empty()) {
    out.error = "the shortcut holds no readable address";
    return out;
  }
  // This has to come before the single-slash test below, which would take "//server/share" for a
  // local path.
  if (address.rfind("\\\\", 0) == 0 || address.rfind("//", 0) == 0 || StartsWithNoCase(address, "file://///") ||
      StartsWithNoCase(address, "file:////")) {
    out.error = "a share name is not loaded";
    return out;
  }
  std::string path;
  if (address[0] == '/') {
    path = address;
  } else if (StartsWithNoCase(address, "file:")) {
    std::string rest = address.substr(5);
    if (rest.rfind("//", 0) == 0) {
      // file://host/path: only the local host.
      size_t slash = rest.find('/', 2);
      std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      if (!host.empty() && !text::SameText(host, "localhost")) {
        out.error = "a file address of another computer is not loaded";
        return out;
      }
      rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    // Query and fragment go before decoding, so an escaped "%23" stays part of the file name. A
    // malformed escape gives an empty path, which is refused below.
    path = PercentDecode(rest.substr(0, rest.find_first_of("?#"))).value_or("");
  }
  if (!path.empty() || StartsWithNoCase(address, "file:")) {
    if (path.empty() || path[0] != '/' || watchedRoot.empty() || !InsideFolder(path, watchedRoot) ||
        !fs::FileExists(path)) {
      out.error = "a local page outside the watched folder is not loaded";
      return out;
    }
    out.url = fs::ResolvedPath(path, /*mustExist=*/true);
    out.masked = out.url;
    out.local = true;
    return out;
  }
  if (address == "about:blank") return out;
  auto parts = Split(address);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->authority.empty()) {
    out.error = "only http, https and about:blank addresses are loaded";
    return out;
  }
  // Splitting at the last '@' lets the user information contain one itself.
  size_t at = parts->authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = parts->authority.substr(0, at);
    const std::string host = parts->authority.substr(at + 1);
    size_t colon = userInfo.find(':');
    platform::browser::Credentials c;
    // Without a colon the whole text is the user name. A malformed escape leaves the text as
    // written instead of dropping it.
    c.user = PercentDecode(userInfo.substr(0, colon)).value_or(userInfo.substr(0, colon));
    if (colon != std::string::npos) {
      std::string pass = userInfo.substr(colon + 1);
      pass.erase(0, pass.find_first_not_of(' '));
      c.password = PercentDecode(pass).value_or(pass);
    }
    out.url = parts->scheme + "://" + host + parts->rest;
    c.origin = OriginOf(out.url);
    out.masked = parts->scheme + "://***@" + host + parts->rest;
    if (!c.user.empty() || !c.password.empty()) out.credentials = std::move(c);
  }
  return out;
}

}  // namespace office
