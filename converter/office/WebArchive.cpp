#include "converter/office/WebArchive.h"

#include "platform/text.h"

#include <cctype>
#include <vector>

namespace office {

namespace text = platform::text;

namespace {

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
    if (line.empty()) break;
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
  const std::string lower = text::LowerCase(header);
  size_t at = lower.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  if (at < header.size() && header[at] == '"') {
    const size_t end = header.find('"', at + 1);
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
      i += s[i + 1] == '\r' ? 2 : 1;  // a soft line break
    } else if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back('=');
    }
  }
  return out;
}

std::string Decode(const Part& p) {
  auto it = p.headers.find("content-transfer-encoding");
  const std::string encoding = it == p.headers.end() ? "" : text::LowerCase(it->second);
  if (encoding == "base64") {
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
    location = location.substr(0, location.find('#'));
    std::string mime = Header(p, "content-type");
    if (mime.empty()) mime = "text/plain";
    platform::browser::Resource res{200, mime, Decode(p)};
    const bool html = text::LowerCase(mime).rfind("text/html", 0) == 0;
    if (html && !firstHtml) firstHtml.emplace(location, res);
    if (html && !havePage && (snapshot.empty() || location == snapshot)) {
      archive.page = res;
      archive.mainLocation = location;
      havePage = true;
    }
    if (!location.empty()) archive.parts.emplace(location, std::move(res));
  }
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
