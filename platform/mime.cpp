#include "platform/mime.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <mutex>

namespace platform::mime {

namespace {

GMimeParserOptions* g_options = nullptr;

// Options shared by every parse: lenient about the encoded words real mail
// gets wrong, and 8-bit header bytes without a charset read as UTF-8 first,
// else as the Windows code page most such mail comes from.
GMimeParserOptions* Options() {
  Initialize();
  return g_options;
}

std::string Take(char* s) {
  if (!s) return {};
  std::string out = text::SanitizeUtf8(s);
  g_free(s);
  return out;
}

std::string Unfolded(std::string_view raw) {
  std::string s(raw);
  char* unfolded = g_mime_utils_header_unfold(s.c_str());
  if (!unfolded) return {};
  std::string out(unfolded);
  g_free(unfolded);
  return out;
}

void Collect(InternetAddressList* list, std::vector<Address>& out, int depth) {
  if (!list || depth > 8) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      Collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, depth + 1);
      continue;
    }
    Address a;
    if (const char* name = internet_address_get_name(ia)) a.name = text::SanitizeUtf8(name);
    if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)))
        a.address = text::SanitizeUtf8(addr);
    }
    if (!a.name.empty() || !a.address.empty()) out.push_back(std::move(a));
  }
}

// Senders split long texts into several base64 words, each padded on its
// own ("w6k= w6k="). GMime joins adjacent words of one charset before
// decoding and then stops at the first padding, losing the rest; so runs of
// base64 words of one charset are joined here into one word first.
struct EncodedWord {
  size_t begin = 0, end = 0;
  std::string charset;
  char encoding = 0;
  std::string payload;
};

std::optional<EncodedWord> EncodedWordAt(std::string_view s, size_t pos) {
  if (s.compare(pos, 2, "=?") != 0) return std::nullopt;
  EncodedWord w;
  w.begin = pos;
  const size_t q1 = s.find('?', pos + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return std::nullopt;
  w.charset = std::string(s.substr(pos + 2, q1 - pos - 2));
  w.encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
  const size_t end = s.find("?=", q1 + 3);
  if (end == std::string_view::npos || w.charset.empty()) return std::nullopt;
  w.payload = std::string(s.substr(q1 + 3, end - q1 - 3));
  for (char c : w.charset + w.payload)
    if (c == ' ' || c == '\t' || c == '?') return std::nullopt;
  w.end = end + 2;
  return w;
}

std::string JoinBase64Runs(std::string_view s) {
  std::string out;
  std::string runCharset, runBytes;
  auto flush = [&] {
    if (runCharset.empty()) return;
    out += "=?" + runCharset + "?B?" + text::Base64Encode(runBytes) + "?=";
    runCharset.clear();
    runBytes.clear();
  };
  size_t pos = 0;
  while (pos < s.size()) {
    auto w = EncodedWordAt(s, pos);
    if (!w) {
      // Whitespace between two encoded words is not text; keep it only when
      // something other than a joinable word follows.
      size_t next = pos;
      while (next < s.size() && (s[next] == ' ' || s[next] == '\t')) ++next;
      if (next > pos && !runCharset.empty() && next < s.size()) {
        auto following = EncodedWordAt(s, next);
        if (following && following->encoding == 'B' && text::SameText(following->charset, runCharset)) {
          pos = next;
          continue;
        }
      }
      flush();
      out += s[pos++];
      continue;
    }
    std::optional<std::string> bytes;
    if (w->encoding == 'B') bytes = text::Base64Decode(w->payload);
    if (!bytes) {
      flush();
      out.append(s.substr(w->begin, w->end - w->begin));
    } else {
      if (!runCharset.empty() && !text::SameText(runCharset, w->charset)) {
        flush();
        out += ' ';
      }
      runCharset = w->charset;
      runBytes += *bytes;
    }
    pos = w->end;
  }
  flush();
  return out;
}

GMimeHeader* FindHeader(GMimeMessage* message, std::string_view name) {
  if (!message) return nullptr;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
  if (!list) return nullptr;
  const std::string n(name);
  return g_mime_header_list_get_header(list, n.c_str());
}

std::optional<Message> Construct(GMimeStream* stream, std::string* error) {
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  // The contents stay in the stream and are read when a part is written out.
  g_mime_parser_set_persist_stream(parser, TRUE);
  GMimeMessage* message = g_mime_parser_construct_message(parser, Options());
  g_object_unref(parser);
  if (!message) {
    if (error) *error = "not a mail message";
    return std::nullopt;
  }
  return Message(message);
}

}  // namespace

void Initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    g_options = g_mime_parser_options_new();
    static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(g_options, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(g_options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(g_options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(g_options, GMIME_RFC_COMPLIANCE_LOOSE);
  });
}

Message::Message(GMimeMessage* message) : message_(message) {}

Message::~Message() {
  if (message_) g_object_unref(message_);
}

Message::Message(Message&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }

Message& Message::operator=(Message&& other) noexcept {
  if (this != &other) {
    if (message_) g_object_unref(message_);
    message_ = other.message_;
    other.message_ = nullptr;
  }
  return *this;
}

std::string Message::RawHeader(std::string_view name) const {
  GMimeHeader* h = FindHeader(message_, name);
  if (!h) return {};
  const char* raw = g_mime_header_get_raw_value(h);
  return raw ? text::SanitizeUtf8(text::Trim(Unfolded(raw))) : std::string();
}

std::string Message::Header(std::string_view name) const {
  GMimeHeader* h = FindHeader(message_, name);
  if (!h) return {};
  const char* raw = g_mime_header_get_raw_value(h);
  return raw ? DecodeHeaderText(raw) : std::string();
}

std::vector<Address> Message::Addresses(std::string_view headerName) const {
  GMimeHeader* h = FindHeader(message_, headerName);
  if (!h) return {};
  const char* raw = g_mime_header_get_raw_value(h);
  return raw ? ParseAddressList(raw) : std::vector<Address>{};
}

std::optional<int64_t> Message::DateUnix() const {
  const std::string raw = RawHeader("Date");
  if (raw.empty()) return std::nullopt;
  GDateTime* dt = g_mime_utils_header_decode_date(raw.c_str());
  if (!dt) return std::nullopt;
  const int64_t t = g_date_time_to_unix(dt);
  g_date_time_unref(dt);
  return t;
}

std::optional<Message> ParseMessageFile(const std::string& path, size_t maxBytes, std::string* error) {
  Initialize();
  const int fd = fs::OpenRegularFile(path, error);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
    if (error) *error = "message file larger than " + std::to_string(maxBytes) + " bytes: " + path;
    close(fd);
    return std::nullopt;
  }
  // The stream owns the descriptor from here on; its end is fixed at the
  // size seen now, so a file growing meanwhile is not read past it.
  GMimeStream* stream = g_mime_stream_fs_new_with_bounds(fd, 0, st.st_size);
  return Construct(stream, error);
}

std::optional<Message> ParseMessage(std::string_view bytes, std::string* error) {
  Initialize();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  return Construct(stream, error);
}

std::string DecodeHeaderText(std::string_view raw) {
  std::string unfolded = Unfolded(raw);
  // Undeclared 8-bit bytes that are not UTF-8: the Windows code page (the
  // encoded words themselves are ASCII and stay as they are).
  if (!text::IsValidUtf8(unfolded)) unfolded = text::Cp1252ToUtf8(unfolded);
  unfolded = JoinBase64Runs(unfolded);
  char* decoded = g_mime_utils_header_decode_text(Options(), unfolded.c_str());
  return text::Trim(Take(decoded));
}

std::vector<Address> ParseAddressList(std::string_view raw) {
  const std::string s(raw);
  std::vector<Address> out;
  InternetAddressList* list = internet_address_list_parse(Options(), s.c_str());
  if (!list) return out;
  Collect(list, out, 0);
  g_object_unref(list);
  return out;
}

std::string FormatAddress(const Address& address) {
  if (address.name.empty()) return address.address;
  if (address.address.empty()) return address.name;
  return address.name + " <" + address.address + ">";
}

std::string FormatAddressList(const std::vector<Address>& addresses) {
  std::string out;
  for (const Address& a : addresses) {
    if (!out.empty()) out += ", ";
    out += FormatAddress(a);
  }
  return out;
}

}  // namespace platform::mime
