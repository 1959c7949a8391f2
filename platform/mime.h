#pragma once
// Reading mail messages (RFC 5322 / MIME) on GMime. Everything this unit
// returns is UTF-8: encoded words (RFC 2047), parameter continuations and
// charsets (RFC 2231) and undeclared 8-bit header bytes (read as UTF-8, else
// Windows-1252) are decoded here, and what still is not valid UTF-8 has its
// bad bytes replaced by U+FFFD. Messages come from outside: a file is read
// only up to a size bound, and nothing a message says can crash the reader.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GMimeMessage GMimeMessage;

namespace platform::mime {

// Initialises GMime once per process (every function below calls it; callers
// that use GMime directly call it first).
void Initialize();

struct Address {
  std::string name;     // display name, decoded; may be empty
  std::string address;  // "local@domain"; may be empty for a bare name
};

// One parsed message. Move-only; owns its GMime object and the open file
// the message's part contents are read from.
class Message {
public:
  Message() = default;
  explicit Message(GMimeMessage* message);  // takes over the reference
  ~Message();
  Message(Message&& other) noexcept;
  Message& operator=(Message&& other) noexcept;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // The header's value, decoded and unfolded; "" when absent. With several
  // headers of that name, the first.
  std::string Header(std::string_view name) const;
  // The header's value as it stands in the message (unfolded, not decoded).
  std::string RawHeader(std::string_view name) const;

  std::string Subject() const { return Header("Subject"); }
  // Address headers ("From", "To", "Cc", "Bcc", "Reply-To", "Sender"...):
  // groups are flattened into their members.
  std::vector<Address> Addresses(std::string_view headerName) const;
  // The "Date" header as seconds since 1970 (UTC), nullopt when absent or
  // unreadable.
  std::optional<int64_t> DateUnix() const;

  // The GMime object for walks this unit does not offer (borrowed; valid
  // while this Message lives).
  GMimeMessage* Get() const { return message_; }

private:
  GMimeMessage* message_ = nullptr;
};

// Parses the message in a file of at most maxBytes bytes (a larger file is
// an error, not a partial read). Part contents stay in the file and are read
// when asked for, so memory does not grow with attachments. Returns nullopt
// with the reason in error.
std::optional<Message> ParseMessageFile(const std::string& path, size_t maxBytes,
                                        std::string* error = nullptr);
// Parses a message held in memory (copied).
std::optional<Message> ParseMessage(std::string_view bytes, std::string* error = nullptr);

// An unstructured header value (such as a Subject) with its encoded words
// decoded.
std::string DecodeHeaderText(std::string_view raw);
// An address-list header value ("To" and the like), decoded.
std::vector<Address> ParseAddressList(std::string_view raw);
// "Name <address>", or the bare address, or the bare name.
std::string FormatAddress(const Address& address);
// Addresses joined by ", ".
std::string FormatAddressList(const std::vector<Address>& addresses);

}  // namespace platform::mime
