#pragma once
// One mail message read into memory, whichever format it came in: the
// header lines shown above the body, at most one body, and the parts.
#include "platform/text.h"

#include <array>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

namespace mail {

struct MailLimits {
  uint64_t maxMessageBytes = 512ull << 20;  // a message file larger is refused
  uint64_t maxBytesWritten = 1ull << 30;    // all parts of one split together
  uint32_t maxParts = 10000;                // MIME parts or attachments walked
  uint32_t maxMimeDepth = 100;              // nested multiparts
  // Embedded messages below this many parts folders of one original
  // message become an HTML rendering instead of a message part (each
  // re-split costs a pass over the whole chain).
  uint32_t maxEmbeddedDepth = 8;
};

struct MailPart {
  std::string name;       // as the message gives it (cleaned on writing)
  std::string mimeType;   // lower case, may be empty
  std::string data;
  std::string contentId;  // without angle brackets
  std::string location;   // Content-Location
  bool inlined = false;   // shown inside the body (disposition inline)
  bool renderedMessage = false;  // an embedded message rendered as HTML
};

struct MailContent {
  // Header lines, UTF-8.
  std::string from, to, cc, date, subject;
  // The body: html and text UTF-8; rtf the RTF bytes. The reader fills at
  // most one of them.
  std::string html, text, rtf;
  std::vector<MailPart> parts;
  // Embedded messages too deep to split again, rendered as HTML.
  bool renderEmbedded = false;
};

// A header text shown in a body is cut to the longest line a message may
// carry, so no sender can make a block of endless lines.
inline constexpr size_t kMaxShownHeaderBytes = 998;

// The header lines shown above a body, in their order, each cut to
// kMaxShownHeaderBytes.
inline std::array<std::pair<const char*, std::string>, 5> HeaderRows(const MailContent& c) {
  auto shown = [](const std::string& v) { return platform::text::CutUtf8(v, kMaxShownHeaderBytes); };
  return {{{"From", shown(c.from)}, {"To", shown(c.to)}, {"Cc", shown(c.cc)}, {"Date", shown(c.date)},
           {"Subject", shown(c.subject)}}};
}

}  // namespace mail
