#include "platform/mail.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

namespace platform::mail {

namespace {

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name, an IPv4 address or a bare IPv6 address: nothing that could
// change the meaning of the address it is put into.
bool ValidHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
  });
}

std::string BaseUrl(const char* plain, const char* tls, const Server& s) {
  const std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
  return std::string(s.security == Security::Tls ? tls : plain) + "://" + host + ":" + std::to_string(s.port) + "/";
}

int Aborted(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

struct Handle {
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* recipients = nullptr;

  explicit Handle(const Server& s) {
    InitCurl();
    curl = curl_easy_init();
    if (!curl) return;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "pop3,pop3s,imap,imaps,smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.empty()) {
      // The named file is the whole set of trusted roots.
      curl_easy_setopt(curl, CURLOPT_CAINFO, s.caFile.c_str());
      curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (s.security == Security::StartTls) curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    const long ms = s.timeoutMs > 0 ? s.timeoutMs : 30000;
    const long seconds = std::max(1L, ms / 1000);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    if (s.abort) {
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, s.abort);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Aborted);
    }
    if (!s.user.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, s.user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
    }
  }
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
    if (recipients) curl_slist_free_all(recipients);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  std::string Message(CURLcode code) const {
    std::string m = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    return StripControls(m);
  }
};

// Collects at most cap bytes; the rest is read and passed over.
struct Capped {
  std::string data;
  size_t cap = kMaxHeaderBytes;
  static size_t Write(char* p, size_t size, size_t n, void* user) {
    auto* self = static_cast<Capped*>(user);
    const size_t len = size * n;
    if (self->data.size() < self->cap) self->data.append(p, std::min(len, self->cap - self->data.size()));
    return len;
  }
};

struct ToFile {
  int fd = -1;
  uint64_t written = 0;
  uint64_t maxBytes = 0;
  bool tooBig = false;
  std::string error;
  static size_t Write(char* p, size_t size, size_t n, void* user) {
    auto* self = static_cast<ToFile*>(user);
    const size_t len = size * n;
    if (self->maxBytes > 0 && self->written + len > self->maxBytes) {
      self->tooBig = true;
      return 0;
    }
    size_t done = 0;
    while (done < len) {
      const ssize_t w = ::write(self->fd, p + done, len - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        self->error = std::strerror(errno);
        return 0;
      }
      done += size_t(w);
    }
    self->written += len;
    return len;
  }
};

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// The literal of a message's IMAP FETCH response in the response lines
// ("* 3 FETCH (... {n}\r\n" then n bytes); announced: n. Less than n bytes
// means the response ended early. Nothing when the response has no literal.
std::optional<std::string> ImapLiteral(std::string_view lines, size_t number, size_t* announced) {
  const std::string head = "* " + std::to_string(number) + " FETCH (";
  size_t at = lines.rfind(head, 0) == 0 ? 0 : lines.find("\n" + head);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view response = lines.substr(at);
  const size_t lineEnd = response.find("\r\n");
  const size_t open = response.find('{');
  if (open == std::string_view::npos || open > lineEnd) return std::nullopt;
  const size_t close = response.find("}\r\n", open);
  if (close == std::string_view::npos) return std::nullopt;
  const auto n = text::TryStrToInt(response.substr(open + 1, close - open - 1));
  if (!n || *n < 0) return std::nullopt;
  *announced = size_t(*n);
  const size_t start = close + 3;
  return std::string(response.substr(start, std::min<size_t>(size_t(*n), response.size() - start)));
}

}  // namespace

// ---- mailboxes ------------------------------------------------------------------------------
struct Mailbox::Impl {
  Protocol protocol;
  Server server;
  std::unique_ptr<Handle> handle;
  std::string base;  // the address every request uses
  Impl(Protocol p, Server s) : protocol(p), server(std::move(s)), handle(std::make_unique<Handle>(server)) {}

  // One request on the session's connection.
  CURLcode Run(const std::string& url, const char* custom, bool noBody, curl_write_callback bodyFn, void* body,
               curl_write_callback headerFn = nullptr, void* header = nullptr) {
    CURL* c = handle->curl;
    handle->errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, custom);
    curl_easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, bodyFn ? bodyFn : &Capped::Write);
    Capped sink;
    curl_easy_setopt(c, CURLOPT_WRITEDATA, bodyFn ? body : &sink);
    Capped headerSink;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerFn ? headerFn : &Capped::Write);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, headerFn ? header : &headerSink);
    return curl_easy_perform(c);
  }

  // The whole message as a peek, so its flags stay as they were (the
  // library's own fetch marks it seen). It comes in pieces no larger than
  // the header bound, so no line of it can outgrow the library's line
  // buffer; a piece shorter than the server announced means the response
  // ended inside it, and the message is not taken.
  CURLcode PeekMessage(size_t number, ToFile& sink) {
    constexpr size_t kPiece = kMaxHeaderBytes;
    for (uint64_t offset = 0;;) {
      Capped lines;
      lines.cap = kPiece + 4096;
      const std::string command = "FETCH " + std::to_string(number) + " BODY.PEEK[]<" + std::to_string(offset) + "." +
                                  std::to_string(kPiece) + ">";
      CURLcode c = Run(base, command.c_str(), false, nullptr, nullptr, &Capped::Write, &lines);
      if (c != CURLE_OK) return c;
      size_t announced = 0;
      const std::optional<std::string> piece = ImapLiteral(lines.data, number, &announced);
      // Past the end a server may answer with an empty string instead.
      if (!piece && offset == 0) {
        sink.error = "The server sent no message";
        return CURLE_PARTIAL_FILE;
      }
      if (!piece || piece->empty()) return CURLE_OK;
      if (piece->size() < announced) {
        sink.error = "The server's response ended inside the message";
        return CURLE_PARTIAL_FILE;
      }
      if (ToFile::Write(const_cast<char*>(piece->data()), 1, piece->size(), &sink) != piece->size())
        return CURLE_WRITE_ERROR;
      offset += piece->size();
      if (piece->size() < kPiece) return CURLE_OK;
    }
  }
};

Mailbox::Mailbox(Protocol protocol, Server server) : impl_(std::make_unique<Impl>(protocol, std::move(server))) {
  // The library cuts a run without line break longer than half its buffer;
  // a literal asked for is at most kMaxHeaderBytes, so nothing is ever cut.
  if (protocol == Protocol::Imap && impl_->handle->curl)
    curl_easy_setopt(impl_->handle->curl, CURLOPT_BUFFERSIZE, long(4 * kMaxHeaderBytes));
  impl_->base = protocol == Protocol::Imap ? BaseUrl("imap", "imaps", impl_->server) + "INBOX"
                                           : BaseUrl("pop3", "pop3s", impl_->server);
}

Mailbox::~Mailbox() = default;  // the handle's cleanup sends QUIT or LOGOUT on a live connection

bool Mailbox::Open(std::string* error, int* code) {
  auto fail = [&](CURLcode c) {
    alive_ = false;
    if (error) *error = impl_->handle->Message(c);
    if (code) *code = int(c);
    return false;
  };
  if (!impl_->handle || !impl_->handle->curl) return fail(CURLE_FAILED_INIT);
  if (!ValidHost(impl_->server.host)) {
    if (error) *error = "Invalid mail server name: " + StripControls(impl_->server.host);
    if (code) *code = int(CURLE_URL_MALFORMAT);
    return false;
  }
  messages_.clear();
  Capped list;
  list.cap = 64 * 1024 * 1024;
  if (impl_->protocol == Protocol::Pop3) {
    // Unique ids are optional to the protocol: a server that refuses UIDL is
    // still polled, its messages without ids. The refusal drops the
    // connection, so the listing that follows opens the session's own.
    Capped uidl;
    uidl.cap = 64 * 1024 * 1024;
    CURLcode c = impl_->Run(impl_->base, "UIDL", false, &Capped::Write, &uidl);
    if (c != CURLE_OK && c != CURLE_WEIRD_SERVER_REPLY) return fail(c);
    const bool haveUids = c == CURLE_OK;
    c = impl_->Run(impl_->base, nullptr, false, &Capped::Write, &list);
    if (c != CURLE_OK) return fail(c);
    for (const std::string& line : Lines(list.data)) {
      const size_t blank = line.find(' ');
      const auto n = text::TryStrToInt(line.substr(0, blank));
      const auto size = blank == std::string::npos ? std::nullopt : text::TryStrToInt(line.substr(blank + 1));
      if (n && size && *n > 0 && *size >= 0) messages_.push_back({size_t(*n), uint64_t(*size), {}});
    }
    // A mailbox can hold many thousands of messages: ids are matched by number
    // through one index, not by a scan per line.
    std::unordered_map<size_t, MessageInfo*> byNumber;
    byNumber.reserve(messages_.size());
    for (MessageInfo& m : messages_) byNumber[m.number] = &m;
    for (const std::string& line : Lines(haveUids ? uidl.data : std::string())) {
      const size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      const auto n = text::TryStrToInt(line.substr(0, blank));
      if (!n || *n <= 0) continue;
      const auto found = byNumber.find(size_t(*n));
      if (found != byNumber.end()) found->second->uid = StripControls(line.substr(blank + 1));
    }
  } else {
    // The library selects the mailbox first; the untagged lines of our own
    // SELECT then carry the count and the UID validity.
    Capped status;
    CURLcode c = impl_->Run(impl_->base, "SELECT INBOX", false, &Capped::Write, &status);
    if (c != CURLE_OK) return fail(c);
    size_t count = 0;
    std::string validity;
    for (const std::string& line : Lines(status.data)) {
      if (text::EndsText(" EXISTS", line) && line.size() > 9)
        count = size_t(std::max<int64_t>(0, text::StrToIntDef(line.substr(2, line.size() - 2 - 7), 0)));
      const size_t v = line.find("[UIDVALIDITY ");
      if (v != std::string::npos) validity = line.substr(v + 13, line.find(']', v) - v - 13);
    }
    if (count > 0) {
      c = impl_->Run(impl_->base, "FETCH 1:* (UID RFC822.SIZE)", false, &Capped::Write, &list);
      if (c != CURLE_OK) return fail(c);
      for (const std::string& line : Lines(list.data)) {
        // "* 3 FETCH (UID 7 RFC822.SIZE 523)"
        if (line.rfind("* ", 0) != 0) continue;
        const size_t fetch = line.find(" FETCH (");
        if (fetch == std::string::npos) continue;
        const auto n = text::TryStrToInt(line.substr(2, fetch - 2));
        const size_t u = line.find("UID ");
        const size_t z = line.find("RFC822.SIZE ");
        if (!n || *n <= 0 || u == std::string::npos || z == std::string::npos) continue;
        MessageInfo m;
        m.number = size_t(*n);
        m.uid = validity + "." + std::to_string(text::StrToIntDef(line.substr(u + 4, line.find_first_of(" )", u + 4) - u - 4), 0));
        m.size = uint64_t(std::max<int64_t>(0, text::StrToIntDef(line.substr(z + 12, line.find_first_of(" )", z + 12) - z - 12), 0)));
        messages_.push_back(std::move(m));
      }
    }
  }
  std::sort(messages_.begin(), messages_.end(), [](const MessageInfo& a, const MessageInfo& b) { return a.number < b.number; });
  alive_ = true;
  return true;
}

std::optional<std::string> Mailbox::Headers(size_t number, std::string* error) {
  if (!alive_) {
    if (error) *error = "Not connected";
    return std::nullopt;
  }
  Capped out;
  CURLcode c;
  if (impl_->protocol == Protocol::Pop3) {
    c = impl_->Run(impl_->base, ("TOP " + std::to_string(number) + " 0").c_str(), false, &Capped::Write, &out);
  } else {
    // The literal of a custom FETCH comes with the response lines.
    Capped lines;
    lines.cap = kMaxHeaderBytes + 4096;
    // At most the header bound is asked for, so no response line can outgrow
    // the library's line buffer.
    c = impl_->Run(impl_->base,
                   ("FETCH " + std::to_string(number) + " BODY.PEEK[HEADER]<0." + std::to_string(kMaxHeaderBytes) + ">").c_str(),
                   false,
                   &Capped::Write, &out, &Capped::Write, &lines);
    size_t announced = 0;
    out.data = ImapLiteral(lines.data, number, &announced).value_or(std::string());
    if (c == CURLE_OK && out.data.size() < announced) c = CURLE_PARTIAL_FILE;
    if (out.data.size() > kMaxHeaderBytes) out.data.resize(kMaxHeaderBytes);
  }
  if (c != CURLE_OK) {
    alive_ = false;
    if (error) *error = impl_->handle->Message(c);
    return std::nullopt;
  }
  return out.data;
}

bool Mailbox::Fetch(size_t number, int fd, uint64_t maxBytes, std::string* error) {
  if (!alive_) {
    if (error) *error = "Not connected";
    return false;
  }
  ToFile sink;
  sink.fd = fd;
  sink.maxBytes = maxBytes;
  CURLcode c;
  if (impl_->protocol == Protocol::Pop3) {
    c = impl_->Run(impl_->base + std::to_string(number), nullptr, false, &ToFile::Write, &sink);
  } else {
    c = impl_->PeekMessage(number, sink);
  }
  if (c != CURLE_OK) {
    alive_ = false;
    if (error)
      *error = sink.tooBig ? "Message larger than " + std::to_string(maxBytes) + " bytes"
               : !sink.error.empty() ? sink.error
                                     : impl_->handle->Message(c);
    return false;
  }
  // A connection that closed during the message may look like its end to
  // the library: only a session that still answers vouches for the message.
  c = impl_->protocol == Protocol::Pop3 ? impl_->Run(impl_->base, "NOOP", true, nullptr, nullptr)
                                        : impl_->Run(impl_->base, "NOOP", false, nullptr, nullptr);
  if (c != CURLE_OK) {
    alive_ = false;
    if (error) *error = "The connection ended during the message (" + impl_->handle->Message(c) + ")";
    return false;
  }
  return true;
}

bool Mailbox::Remove(size_t number, std::string* error) {
  if (!alive_) {
    if (error) *error = "Not connected";
    return false;
  }
  CURLcode c;
  if (impl_->protocol == Protocol::Pop3)
    c = impl_->Run(impl_->base + std::to_string(number), "DELE", true, nullptr, nullptr);
  else
    c = impl_->Run(impl_->base, ("STORE " + std::to_string(number) + " +FLAGS.SILENT (\\Deleted)").c_str(), false,
                   nullptr, nullptr);
  if (c != CURLE_OK) {
    alive_ = false;
    if (error) *error = impl_->handle->Message(c);
    return false;
  }
  return true;
}

bool Mailbox::Close(std::string* error) {
  if (!alive_) return true;
  CURLcode c = CURLE_OK;
  if (impl_->protocol == Protocol::Imap) c = impl_->Run(impl_->base, "CLOSE", false, nullptr, nullptr);
  alive_ = false;
  // The cleanup ends the session (QUIT commits POP3 deletions).
  impl_->handle.reset();
  if (c != CURLE_OK) {
    if (error) *error = curl_easy_strerror(c);
    return false;
  }
  return true;
}

// ---- SMTP ---------------------------------------------------------------------------------------
SmtpSession::SmtpSession(Server server) : server_(std::move(server)) {}
SmtpSession::~SmtpSession() = default;

namespace {

// Response lines of the server, kept to see what its last greeting offered.
struct Responses {
  std::vector<std::string> lines;
  static size_t Write(char* p, size_t size, size_t n, void* user) {
    auto* self = static_cast<Responses*>(user);
    if (self->lines.size() < 1000) self->lines.emplace_back(p, size * n);
    return size * n;
  }
  // True when the last EHLO answer listed AUTH.
  bool OffersAuth() const {
    bool offered = false;
    for (const std::string& l : lines) {
      if (l.rfind("250-", 0) == 0 || l.rfind("250 ", 0) == 0) {
        if (text::StartsText("AUTH", text::Trim(l.substr(4)))) offered = true;
      } else if (l.rfind("220", 0) == 0) {
        offered = false;  // a new greeting (after STARTTLS) starts again
      }
    }
    return offered;
  }
};

struct FileReader {
  int fd = -1;
  static size_t Read(char* p, size_t size, size_t n, void* user) {
    auto* self = static_cast<FileReader*>(user);
    for (;;) {
      const ssize_t r = ::read(self->fd, p, size * n);
      if (r < 0 && errno == EINTR) continue;
      return r < 0 ? CURL_READFUNC_ABORT : size_t(r);
    }
  }
};

}  // namespace

int SmtpSession::Connect(std::string* error) {
  if (!ValidHost(server_.host)) {
    if (error) *error = "Invalid mail server name: " + StripControls(server_.host);
    return int(CURLE_URL_MALFORMAT);
  }
  Handle h(server_);
  if (!h.curl) return int(CURLE_FAILED_INIT);
  Responses responses;
  curl_easy_setopt(h.curl, CURLOPT_URL, BaseUrl("smtp", "smtps", server_).c_str());
  curl_easy_setopt(h.curl, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, &Responses::Write);
  curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &responses);
  const CURLcode c = curl_easy_perform(h.curl);
  if (c != CURLE_OK) {
    if (error) *error = h.Message(c);
    return int(c);
  }
  // The library logs in only when the server offers AUTH; a user name that
  // would go unused is a refused login, never a send without one.
  if (!server_.user.empty() && !responses.OffersAuth()) {
    if (error) *error = "The server offers no login (AUTH)";
    return int(CURLE_LOGIN_DENIED);
  }
  return 0;
}

int SmtpSession::Send(const OutgoingMail& mail, const std::string& workFolder, std::string* error) {
  const std::vector<std::string> to = RecipientAddresses(mail.recipients);
  if (to.empty()) {
    if (error) *error = "No recipient";
    return int(CURLE_SEND_ERROR);
  }
  std::string file;
  try {
    file = ids::MakeTempFile(workFolder, "mail", ".eml");
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return int(CURLE_WRITE_ERROR);
  }
  struct Remove {
    std::string path;
    ~Remove() { fs::DeleteTree(path); }
  } remove{file};
  const int fd = fs::OpenRegularFile(file, error);
  if (fd < 0) return int(CURLE_READ_ERROR);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeFd{fd};
  {
    const int out = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
      if (error) *error = std::strerror(errno);
      return int(CURLE_WRITE_ERROR);
    }
    const bool ok = ComposeMessage(mail, out, error);
    ::close(out);
    if (!ok) return int(CURLE_WRITE_ERROR);
  }
  Handle h(server_);
  if (!h.curl) return int(CURLE_FAILED_INIT);
  curl_easy_setopt(h.curl, CURLOPT_URL, BaseUrl("smtp", "smtps", server_).c_str());
  const std::string from = "<" + StripControls(mail.fromAddress) + ">";
  curl_easy_setopt(h.curl, CURLOPT_MAIL_FROM, from.c_str());
  for (const std::string& r : to) h.recipients = curl_slist_append(h.recipients, ("<" + r + ">").c_str());
  curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, h.recipients);
  FileReader reader{fd};
  curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, &FileReader::Read);
  curl_easy_setopt(h.curl, CURLOPT_READDATA, &reader);
  const CURLcode c = curl_easy_perform(h.curl);
  if (c != CURLE_OK) {
    if (error) *error = h.Message(c);
    return int(c);
  }
  return 0;
}

}  // namespace platform::mail
