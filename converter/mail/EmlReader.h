#pragma once
// Internet messages (".eml", RFC 5322 with MIME) read into a MailContent.
#include "converter/mail/MailContent.h"

#include <string>

namespace mail {

struct ReadOptions {
  MailLimits limits;
  // A charset name that overrides what the message declares for its body
  // text ("" or "Default": as declared).
  std::string bodyEncoding;
  // Embedded messages are rendered into HTML parts, not split again.
  bool renderEmbedded = false;
};

// False with the reason in error when the message cannot be read or breaks
// a limit.
bool ReadEml(const std::string& path, const ReadOptions& options, MailContent& content, std::string& error);
// A seam for the fuzz driver, which has the message in memory, not in a file.
bool ReadEmlBytes(const std::string& bytes, const ReadOptions& options, MailContent& content, std::string& error);

// The HTML rendering of a message part (header block and body), for
// embedded messages too deep to split again.
std::string RenderMessageHtml(const MailContent& content);
// The escaped header block (From, To, Cc, Date, Subject) as HTML.
std::string HeaderBlockHtml(const MailContent& content);
// Text escaped for HTML.
std::string EscapeHtml(std::string_view s);

}  // namespace mail
