/*
 * Loads the whole mailbox into memory and walks it line by line, cutting out the bytes between one
 * separator and the next. Each cut goes to AddMessage, which undoes the mailbox quoting and
 * appends one part in file order. Text ahead of the first separator is dropped, and parts added
 * before a failure stay in the content.
 */
#include "converter/mail/Mailbox.h"

#include "platform/fs.h"
#include "platform/mime.h"

namespace mail {

namespace {

void AddMessage(std::string message, MailContent& content) {
  // Lines that the mailbox quoted (">From ") are the message's own "From ".
  std::string unquoted;
  unquoted.reserve(message.size());
  size_t pos = 0;
  while (pos < message.size()) {
    size_t end = message.find('\n', pos);
    end = end == std::string::npos ? message.size() : end + 1;
    std::string_view line(message.data() + pos, end - pos);
    size_t gt = 0;
    while (gt < line.size() && line[gt] == '>') ++gt;
    // One '>' goes per line, so ">>From " becomes ">From ".
    if (gt > 0 && line.substr(gt, 5) == "From ") line.remove_prefix(1);
    unquoted += line;
    pos = end;
  }
  MailPart part;
  std::string error;
  auto parsed = platform::mime::ParseMessage(unquoted, &error);
  const std::string subject = parsed ? parsed->Subject() : std::string();
  // Parsing serves the name alone: an unparsable message is still kept, as "message 3.eml" when
  // two parts precede it.
  part.name = (subject.empty() ? "message " + std::to_string(content.parts.size() + 1) : subject) + ".eml";
  part.mimeType = "message/rfc822";
  part.data = std::move(unquoted);
  content.parts.push_back(std::move(part));
}

}  // namespace

bool ReadMailbox(const std::string& path, const ReadOptions& options, MailContent& content, std::string& error) {
  auto bytes = platform::fs::ReadFile(path, options.limits.maxMessageBytes, &error);
  if (!bytes) return false;
  const std::string& s = *bytes;
  size_t start = std::string::npos;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find('\n', pos);
    end = end == std::string::npos ? s.size() : end + 1;
    // The line separates only at the start of the file or after an empty line (LF or CRLF), so a
    // paragraph line starting with "From " does not cut a message.
    if (s.compare(pos, 5, "From ") == 0 && (pos == 0 || (pos >= 2 && s[pos - 2] == '\n') ||
                                            (pos >= 3 && s.compare(pos - 3, 3, "\n\r\n") == 0))) {
      if (start != std::string::npos) AddMessage(s.substr(start, pos - start), content);
      start = end;  // the separator line is not part of the message
      if (content.parts.size() > options.limits.maxParts) {
        error = "the mailbox has more than " + std::to_string(options.limits.maxParts) + " messages";
        return false;
      }
    }
    pos = end;
  }
  if (start == std::string::npos) {
    error = "not a mailbox (no \"From \" line)";
    return false;
  }
  // A separator that ends the file adds no part.
  if (start < s.size()) AddMessage(s.substr(start), content);
  return true;
}

}  // namespace mail
