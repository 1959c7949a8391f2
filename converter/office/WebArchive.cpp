/*
 * Takes a saved web archive apart into its page and a map of resources keyed by address.
 * ParseWebArchive reads the outer headers with ReadPart, cuts the body at the boundary, and runs
 * each piece through ReadPart and Decode. References by Content-ID are handled from both sides:
 * ContentIdAddress names the part, and RewriteContentIdReferences puts the same address into HTML
 * and CSS, so a look-up in the map finds it. The page is the part the snapshot header names, or
 * else the first HTML part.
 */
#include "converter/office/WebArchive.h"

#include "converter/office/WebAddress.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace office {

namespace text = platform::text;

namespace {

// One message or one section of it, as ReadPart leaves it: the body is still transfer-encoded
// until Decode is called.
struct Part {
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Splits "headers CRLF CRLF body"; folded header lines are joined.
Part ReadPart(std::string_view s) {
  Part p;
  size_t at = 0;
  std::string name;
  while (at < s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    // The first blank line ends the headers. By now the position is already past it, so the body
    // starts right after. Text without a blank line is all headers and leaves the body empty.
    if (line.empty()) break;
    // A line starting with a blank continues the last header named, so a boundary on its own
    // folded line still ends up in the Content-Type value.
    if ((line[0] == ' ' || line[0] == '\t') && !name.empty()) {
      p.headers[name] += " " + text::Trim(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    name = text::LowerCase(text::Trim(line.substr(0, colon)));
    p.headers[name] = text::Trim(line.substr(colon + 1));
  }
  if (at < s.size()) p.body = std::string(s.substr(at));
  return p;
}

// The value of a parameter of a header ("boundary" of a Content-Type).
std::string Parameter(const std::string& header, const std::string& name) {
  // The search runs on a lower-case copy, so the name must be passed in lower case. The value is
  // cut from the original, because a boundary has to match the body letter for letter.
  const std::string lower = text::LowerCase(header);
  size_t at = lower.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  if (at < header.size() && header[at] == '"') {
    const size_t end = header.find('"', at + 1);
    // A missing closing quote takes everything to the end of the header.
    return header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  const size_t end = header.find_first_of("; \t", at);
  return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string DecodeQuotedPrintable(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') {
      out.push_back(s[i]);
    } else if (i + 1 < s.size() && (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n'))) {
      // The loop's own step skips the '=', so this adds only the line break: two for CR LF, one
      // for a bare LF.
      i += s[i + 1] == '\r' ? 2 : 1;  // a soft line break
    } else if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      // An '=' that starts neither a line break nor two hex digits is kept as text, so "a=b"
      // survives, while "=3D" has become "=" above.
      out.push_back('=');
    }
  }
  return out;
}

std::string Decode(const Part& p) {
  auto it = p.headers.find("content-transfer-encoding");
  const std::string encoding = it == p.headers.end() ? "" : text::LowerCase(it->second);
  if (encoding == "base64") {
    // Base64 in mail is wrapped into lines, so white space is dropped before decoding. Data that
    // cannot be decoded gives an empty body, not a failed archive.
    std::string compact;
    for (char c : p.body)
      if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);
    return text::Base64Decode(compact).value_or("");
  }
  if (encoding == "quoted-printable") return DecodeQuotedPrintable(p.body);
  return p.body;
}

std::string Header(const Part& p, const std::string& name) {
  auto it = p.headers.find(name);
  return it == p.headers.end() ? "" : it->second;
}

// The browser fetches only web addresses, so a part named by its Content-ID
// ("cid:" in the page) gets one under the job's own origin; the id travels
// as hex digits, free of any character an address would alter.
std::string ContentIdAddress(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string address = std::string(platform::browser::kLocalOrigin) + "cid/";
  // Each byte becomes two digits, so different ids cannot share an address: "a@b" ends in
  // "cid/614062". The unsigned type keeps the shift within 0 to 15 for bytes above 127.
  for (unsigned char c : id) {
    address.push_back(kHex[c >> 4]);
    address.push_back(kHex[c & 15]);
  }
  return address;
}

// Points every "cid:" reference of a page or style sheet (an attribute value
// or a url(...)) at its part's address.
std::string RewriteContentIdReferences(const std::string& body) {
  std::string out;
  size_t copied = 0;
  // Letter case of the scheme ignored byte by byte: the text need not be
  // valid UTF-8.
  auto next = [&body](size_t from) {
    for (size_t i = from; i + 4 <= body.size(); ++i)
      if ((body[i] | 0x20) == 'c' && (body[i + 1] | 0x20) == 'i' && (body[i + 2] | 0x20) == 'd' && body[i + 3] == ':')
        return i;
    return std::string::npos;
  };
  size_t at = next(0);
  while (at != std::string::npos) {
    const char before = at > 0 ? body[at - 1] : ' ';
    const size_t start = at + 4;
    const size_t end = std::min(body.find_first_of("\"')> \t\r\n", start), body.size());
    // The character before must be able to open a value, so the "cid:" within "placid:x" is left
    // alone. The start of the text counts as a blank, and an empty id is not rewritten.
    if (std::string_view("\"'(= \t\r\n").find(before) != std::string_view::npos && end > start) {
      const std::string ref = body.substr(start, end - start);
      out.append(body, copied, at - copied);
      // References may be escaped where the header is not: "cid:a%40b" has to give the same
      // address as the Content-ID "<a@b>".
      out += ContentIdAddress(PercentDecode(ref).value_or(ref));
      copied = end;
    }
    at = next(start);
  }
  out.append(body, copied, std::string::npos);
  return out;
}

}  // namespace

std::optional<WebArchive> ParseWebArchive(const std::string& source, std::string* error) {
  const Part top = ReadPart(source);
  const std::string type = Header(top, "content-type");
  const std::string boundary = Parameter(type, "boundary");
  if (text::LowerCase(type).rfind("multipart/", 0) != 0 || boundary.empty()) {
    *error = "the web archive holds no multipart body";
    return std::nullopt;
  }
  const std::string snapshot = Header(top, "snapshot-content-location");
  // Each part starts after a line "--boundary"; "--boundary--" ends them.
  const std::string delimiter = "--" + boundary;
  // These are views into the body of the outer part, which must therefore stay alive and unchanged
  // until the last one is read.
  std::vector<std::string_view> bodies;
  std::string_view rest(top.body);
  size_t at = rest.find(delimiter);
  while (at != std::string_view::npos) {
    size_t start = at + delimiter.size();
    if (rest.compare(start, 2, "--") == 0) break;
    start = rest.find('\n', start);
    if (start == std::string_view::npos) break;
    ++start;
    size_t next = rest.find(delimiter, start);
    // Without a closing delimiter the last part runs to the end of the text.
    size_t end = next == std::string_view::npos ? rest.size() : next;
    // The line break before the delimiter belongs to it.
    if (end > start && rest[end - 1] == '\n') --end;
    if (end > start && rest[end - 1] == '\r') --end;
    bodies.push_back(rest.substr(start, end - start));
    at = next;
  }
  WebArchive archive;
  bool havePage = false;
  std::optional<std::pair<std::string, platform::browser::Resource>> firstHtml;
  for (std::string_view b : bodies) {
    const Part p = ReadPart(b);
    std::string location = Header(p, "content-location");
    // The browser's requests are looked up with their fragment cut off, so the keys must not have
    // one either.
    location = location.substr(0, location.find('#'));
    std::string mime = Header(p, "content-type");
    if (mime.empty()) mime = "text/plain";
    platform::browser::Resource res{200, mime, Decode(p)};
    // The type may carry parameters, as in "text/html; charset=utf-8", so only its beginning is
    // compared.
    const bool html = text::LowerCase(mime).rfind("text/html", 0) == 0;
    // This works on the decoded text, since quoted-printable could split a reference across lines.
    // It comes before the copies below, so all of them hold the rewritten body.
    if (html || text::LowerCase(mime).rfind("text/css", 0) == 0) res.body = RewriteContentIdReferences(res.body);
    std::string id = Header(p, "content-id");
    // The header writes the id in angle brackets, while a "cid:" reference names it without them.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    if (!id.empty()) archive.parts.emplace(ContentIdAddress(id), res);
    if (html && !firstHtml) firstHtml.emplace(location, res);
    if (html && !havePage && (snapshot.empty() || location == snapshot)) {
      archive.page = res;
      archive.mainLocation = location;
      havePage = true;
    }
    // The resource is moved away here, so every copy must be taken before. Of two parts with the
    // same address, emplace keeps the first.
    if (!location.empty()) archive.parts.emplace(location, std::move(res));
  }
  // The snapshot header named an address that no HTML part has, so the first HTML part stands in
  // as the page.
  if (!havePage && firstHtml) {
    archive.mainLocation = firstHtml->first;
    archive.page = firstHtml->second;
    havePage = true;
  }
  if (!havePage) {
    *error = "the web archive holds no page";
    return std::nullopt;
  }
  return archive;
}

}  // namespace office
