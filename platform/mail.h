#pragma once
// Mail transfer: a mailbox on a POP3 or IMAP server and the sending of one
// composed message over SMTP (libcurl), and the message texts themselves:
// the few header fields the converter reads of a fetched message and the
// composition of an outgoing one (GMime).
//
// TLS always checks the server's certificate and host name against the
// system's roots, or against the one file a caller names. Credentials go
// through the library's options, never into an address, and the library's
// verbose output stays off, so no password reaches a log. Every operation
// is bounded in time; header blocks are bounded in size.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mail {

enum class Security {
  None,      // plain connection
  Tls,       // TLS from the connection's start
  StartTls,  // plain, then STARTTLS, which the server must offer
};

struct Server {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  Security security = Security::None;
  std::string caFile;      // trusted roots; empty: the system's
  long timeoutMs = 30000;  // connecting, and any stall of an operation
  // Raised: a transfer under way ends at once (the program is ending).
  const std::atomic<bool>* abort = nullptr;
};

// Header blocks are read up to this size; the rest of an endless header is
// passed over.
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;

// ---- mailboxes ---------------------------------------------------------------------
enum class Protocol { Pop3, Imap };

struct MessageInfo {
  size_t number = 0;  // 1-based position in the mailbox
  uint64_t size = 0;  // bytes as the server counts them
  std::string uid;    // the server's unique id (UIDL; UIDVALIDITY "." UID); empty
                      // from a POP3 server without UIDL
};

// One connection to a mailbox, used for one pass: deletions take effect when
// the session ends cleanly (POP3 QUIT, IMAP CLOSE). A transfer error drops
// the connection; the session is then dead and every later call fails.
class Mailbox {
public:
  Mailbox(Protocol protocol, Server server);
  ~Mailbox();  // ends the session (a dead one quietly)
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Connects, logs in, selects "INBOX" (IMAP) and lists the messages.
  // error: the library's message; code: the library's code.
  bool Open(std::string* error, int* code = nullptr);
  const std::vector<MessageInfo>& Messages() const { return messages_; }
  // The header block of a message (at most kMaxHeaderBytes), nothing marked.
  std::optional<std::string> Headers(size_t number, std::string* error);
  // Streams the whole message to fd, nothing marked. maxBytes > 0 refuses a
  // larger message (the fetch ends there and the session with it).
  bool Fetch(size_t number, int fd, uint64_t maxBytes, std::string* error);
  // Marks the message for deletion at the clean end of the session.
  bool Remove(size_t number, std::string* error);
  // Ends the session cleanly (IMAP: CLOSE expunges the marked messages).
  bool Close(std::string* error);
  bool Alive() const { return alive_; }

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<MessageInfo> messages_;
  bool alive_ = false;
};

// ---- header fields of a fetched message ------------------------------------------------
struct HeaderFields {
  std::string from;          // raw "From"
  std::string fromAddress;   // the first sender's address as parsed
  std::string cc;            // raw "Cc"
  std::string messageId;     // raw "Message-ID", trimmed
  std::string subject;       // decoded (RFC 2047) to UTF-8
  std::string date;          // raw "Date"
  std::optional<time_t> parsedDate;  // the date as the mail library reads it
};
// Every text is valid UTF-8 without control characters (tabs become blanks).
HeaderFields ParseHeaderFields(std::string_view headerBlock);
// The header block at the start of a message file (at most kMaxHeaderBytes).
std::optional<std::string> ReadHeaderBlock(const std::string& path, std::string* error);
// Removes CR, LF, NUL and every other control character (a tab becomes a blank).
std::string StripControls(std::string_view text);

// ---- outgoing mail -------------------------------------------------------------------------
struct OutgoingMail {
  std::string fromName;
  std::string fromAddress;
  std::string recipients;  // addresses separated by "," or ";"
  std::string subject;     // UTF-8
  std::string body;        // UTF-8
  std::vector<std::string> attachments;  // file paths
};
// The message whole (headers, UTF-8 text, attachments in Base64 with RFC 2231
// names), lines ending in CR LF, written to fd.
bool ComposeMessage(const OutgoingMail& mail, int fd, std::string* error);
// The addresses of a recipients text (for the envelope).
std::vector<std::string> RecipientAddresses(std::string_view recipients);

// One SMTP delivery: Connect logs in (a user name is required to be used:
// a server that offers no AUTH then is an error), Send delivers.
class SmtpSession {
public:
  explicit SmtpSession(Server server);
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;
  // 0 on success, else the library's code; error holds its message.
  int Connect(std::string* error);
  int Send(const OutgoingMail& mail, const std::string& workFolder, std::string* error);

private:
  Server server_;
};

}  // namespace platform::mail
