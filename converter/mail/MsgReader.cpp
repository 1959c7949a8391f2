/*
 * Turns a compound file of property streams into a MailContent by walking its storages. ReadMsg
 * opens the file and starts one Reader; Read takes the header fields, picks one body and hands the
 * attachment storages to Attachment. With renderEmbedded set, Attachment calls Read again for a
 * message inside the message and turns the outcome into one HTML part; otherwise it copies that
 * storage into a new file. The byte budget and the part count belong to the Reader, so nested
 * messages draw on the same limits.
 */
#include "converter/mail/MsgReader.h"

#include "converter/mail/Charsets.h"
#include "platform/docfile.h"
#include "converter/mail/RtfBody.h"
#include "converter/mail/TnefUtils.h"
#include "platform/mime.h"
#include "platform/text.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

namespace mail {

using namespace platform::docfile;

namespace text = platform::text;

namespace {

constexpr const char* kProperties = "__properties_version1.0";
constexpr const char* kAttachPrefix = "__attach_version1.0_#";
// The same identifier as kAttachData but with type 000D; this name belongs to a storage, not a
// stream.
constexpr const char* kEmbeddedMessage = "__substg1.0_3701000D";

// Property identifiers.
enum : uint16_t {
  kSubject = 0x0037,
  kClientSubmitTime = 0x0039,
  kSenderName = 0x0C1A,
  kSenderEmail = 0x0C1F,
  kDisplayCc = 0x0E03,
  kDisplayTo = 0x0E04,
  kDeliveryTime = 0x0E06,
  kBody = 0x1000,
  kRtfCompressed = 0x1009,
  kHtml = 0x1013,
  kDisplayName = 0x3001,
  kAttachData = 0x3701,
  kAttachFilename = 0x3704,
  kAttachLongFilename = 0x3707,
  kAttachMimeTag = 0x370E,
  kAttachContentId = 0x3712,
  kAttachContentLocation = 0x3713,
  kAttachMethod = 0x3705,
  kSmtpAddress = 0x5D01,
  kMessageCodePage = 0x3FFD,
  kInternetCodePage = 0x3FDE,
};

// value holds the entry's eight raw bytes, so check type first and then narrow: a 32-bit integer
// (0x0003) uses the low half only.
struct Fixed {
  uint16_t type = 0;
  uint64_t value = 0;
};

// Four upper-case hex digits each for identifier and type: the subject as Unicode text is
// "__substg1.0_0037001F".
std::string StreamName(uint16_t id, uint16_t type) {
  char name[32];
  std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", id, type);
  return name;
}

// Little-endian, built from the last byte down: 03 00 DE 3F gives 0x3FDE0003. The caller must make
// sure that at + n lies within b.
uint64_t Le(const std::string& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

struct Reader {
  const ReadOptions& options;
  std::string error;
  uint64_t budget;
  uint32_t parts = 0;

  // Entries of 16 bytes follow the header: the tag at 0, with the identifier in its high half and
  // the type in its low half, and the value at 8. A missing stream gives an empty map, a cut-off
  // last entry is ignored, and a repeated identifier keeps its last entry.
  std::map<uint16_t, Fixed> FixedProperties(TDocFileStorage& s, size_t headerSize) {
    std::map<uint16_t, Fixed> out;
    std::string bytes;
    if (!ReadStreamText(s, kProperties, bytes, budget)) return out;
    for (size_t at = headerSize; at + 16 <= bytes.size(); at += 16) {
      const uint32_t tag = uint32_t(Le(bytes, at, 4));
      out[uint16_t(tag >> 16)] = Fixed{uint16_t(tag & 0xFFFF), Le(bytes, at + 8, 8)};
    }
    return out;
  }

  std::optional<std::string> Raw(TDocFileStorage& s, uint16_t id, uint16_t type) {
    std::string bytes;
    if (!ReadStreamText(s, StreamName(id, type), bytes, budget)) return std::nullopt;
    return bytes;
  }

  // Unicode (0x001F) wins over the 8-bit form (0x001E), and only the latter needs the code page. A
  // missing property reads as empty, which callers use to fall back to another one.
  std::string String(TDocFileStorage& s, uint16_t id, uint32_t codePage) {
    if (auto w = Raw(s, id, 0x001F)) {
      // An odd last byte is half a UTF-16 unit and is cut off: 7 bytes decode as 6.
      std::string u = text::Utf16LeBytesToUtf8(w->substr(0, w->size() & ~size_t(1)));
      while (!u.empty() && u.back() == '\0') u.pop_back();
      return u;
    }
    if (auto a = Raw(s, id, 0x001E)) {
      while (!a->empty() && a->back() == '\0') a->pop_back();
      return CodePageToUtf8(*a, codePage);
    }
    return {};
  }

  // Empty when the time cannot be broken down into a calendar date. The value 116444736000000000
  // becomes 0 seconds, the first moment of 1970.
  static std::string FileTimeText(uint64_t fileTime) {
    // 100-ns steps since 1601 to seconds since 1970.
    const int64_t seconds = int64_t(fileTime / 10000000ull) - 11644473600ll;
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
  }

  bool Read(TDocFileStorage& s, bool topLevel, uint32_t depth, MailContent& c) {
    if (depth > options.limits.maxMimeDepth) {
      error = "embedded messages nest deeper than " + std::to_string(options.limits.maxMimeDepth) + " levels";
      return false;
    }
    // The entries start after 32 bytes in a top-level message but after 24 in an embedded one; the
    // wrong size would misread tags and values.
    const auto props = FixedProperties(s, topLevel ? 32 : 24);
    uint32_t codePage = 1252;
    // The first usable entry wins; a zero or an entry of another type is passed over, leaving 1252
    // if neither serves.
    for (uint16_t id : {kInternetCodePage, kMessageCodePage}) {
      auto it = props.find(id);
      if (it != props.end() && it->second.type == 0x0003 && uint32_t(it->second.value) != 0) {
        codePage = uint32_t(it->second.value);
        break;
      }
    }
    const bool overridden = !options.bodyEncoding.empty() && !text::SameText(options.bodyEncoding, "Default");
    c.subject = String(s, kSubject, codePage);
    platform::mime::Address sender{String(s, kSenderName, codePage), String(s, kSmtpAddress, codePage)};
    if (sender.address.empty()) sender.address = String(s, kSenderEmail, codePage);
    // An address without '@' is dropped when a name can stand for the sender; with no name it
    // stays.
    if (sender.address.find('@') == std::string::npos && !sender.name.empty()) sender.address.clear();
    c.from = platform::mime::FormatAddress(sender);
    c.to = String(s, kDisplayTo, codePage);
    c.cc = String(s, kDisplayCc, codePage);
    for (uint16_t id : {kClientSubmitTime, kDeliveryTime}) {
      auto it = props.find(id);
      if (it != props.end() && it->second.type == 0x0040) {
        c.date = FileTimeText(it->second.value);
        break;
      }
    }

    // One body: HTML, else the RTF body (unwrapped when it wraps HTML or
    // text), else plain text.
    const auto bodyText = [&](uint16_t id) -> std::string {
      // A chosen encoding needs undecoded bytes, so the 8-bit and binary streams are tried before
      // the Unicode one. The header fields keep using codePage.
      if (overridden) {
        if (auto a = Raw(s, id, 0x001E)) return CharsetToUtf8(a->substr(0, a->find('\0')), options.bodyEncoding);
        if (auto b = Raw(s, id, 0x0102)) return CharsetToUtf8(*b, options.bodyEncoding);
      }
      if (auto b = Raw(s, id, 0x0102)) return CodePageToUtf8(*b, codePage);
      return String(s, id, codePage);
    };
    c.html = bodyText(kHtml);
    if (c.html.empty()) {
      std::string rtf;
      try {
        if (ReadStreamText(s, kCompressedRtfStream, rtf, budget)) rtf = DecompressRtf(rtf, budget);
      } catch (const std::exception& e) {
        // A body that cannot be decompressed fails the whole message; the plain text is not tried
        // instead.
        error = std::string("the RTF body cannot be read: ") + e.what();
        return false;
      }
      if (!rtf.empty()) {
        std::string unwrapped;
        switch (DeEncapsulateRtf(rtf, unwrapped)) {
          case RtfBodyKind::Html: c.html = std::move(unwrapped); break;
          case RtfBodyKind::Text: c.text = std::move(unwrapped); break;
          case RtfBodyKind::Rtf: c.rtf = std::move(rtf); break;
        }
      }
    }
    // Also reached when the RTF unwrapped to nothing, so the plain body still gets its turn.
    if (c.html.empty() && c.rtf.empty() && c.text.empty()) c.text = bodyText(kBody);

    for (const TDocFileStorage::Entry& e : s.Children()) {
      if (!e.storage || e.name.rfind(kAttachPrefix, 0) != 0) continue;
      // Counted before the storage is opened, so attachments without data count too; with a limit
      // of 100 the 101st fails.
      if (++parts > options.limits.maxParts) {
        error = "the message has more than " + std::to_string(options.limits.maxParts) + " attachments";
        return false;
      }
      auto a = s.OpenStorage(e.name);
      if (!a) {
        error = "cannot open " + e.name + ": " + s.LastError();
        return false;
      }
      if (!Attachment(*a, codePage, depth, c)) return false;
    }
    return true;
  }

  // The object storage holds a message unless the attachment says it holds
  // an OLE object of another kind (method 6), which has nothing to convert.
  bool IsEmbeddedMessage(TDocFileStorage& a) {
    const auto props = FixedProperties(a, 8);
    auto it = props.find(kAttachMethod);
    // A missing method counts as a message, but one given as a 32-bit integer must be 5.
    return it == props.end() || it->second.type != 0x0003 || uint32_t(it->second.value) == 5;
  }

  bool Attachment(TDocFileStorage& a, uint32_t codePage, uint32_t depth, MailContent& c) {
    MailPart part;
    part.name = String(a, kAttachLongFilename, codePage);
    if (part.name.empty()) part.name = String(a, kAttachFilename, codePage);
    if (part.name.empty()) part.name = String(a, kDisplayName, codePage);
    part.mimeType = text::LowerCase(String(a, kAttachMimeTag, codePage));
    part.contentId = String(a, kAttachContentId, codePage);
    part.location = String(a, kAttachContentLocation, codePage);
    if (auto data = Raw(a, kAttachData, 0x0102)) {
      part.data = std::move(*data);
    } else if (auto inner = IsEmbeddedMessage(a) ? a.OpenStorage(kEmbeddedMessage) : nullptr) {
      MailContent nested;
      if (options.renderEmbedded) {
        // The inner message fills its own content, so its subject, body and parts do not mix with
        // the outer message's.
        if (!Read(*inner, false, depth + 1, nested)) return false;
        part.name = (nested.subject.empty() ? "message" : nested.subject) + ".html";
        part.mimeType = "text/html";
        part.renderedMessage = true;
        part.data = RenderMessageHtml(nested);
      } else {
        // A message of its own: the storage copied into a new compound
        // file, its property header grown to a top-level message's.
        CompoundNode tree;
        if (!ReadCompoundTree(*inner, tree, budget, options.limits.maxMimeDepth, error)) return false;
        // Eight zero bytes after the first 24 move the entries to offset 32, where a top-level
        // message has them. Only direct children are touched: messages nested deeper stay embedded
        // and keep their 24.
        for (CompoundNode& n : tree.children)
          if (!n.storage && n.name == kProperties && n.data.size() >= 24) n.data.insert(24, 8, '\0');
        if (!WriteCompoundFile(tree, part.data, error)) return false;
        const std::string subject = String(*inner, kSubject, codePage);
        part.name = (subject.empty() ? "message" : subject) + ".msg";
        part.mimeType = "application/vnd.ms-outlook";
      }
    } else {
      return true;  // a reference or an attachment without data: nothing to convert
    }
    // Compared before the subtraction, because the unsigned budget would otherwise wrap round to a
    // huge allowance.
    if (part.data.size() > budget) {
      error = "the message's parts exceed " + std::to_string(options.limits.maxBytesWritten) + " bytes";
      return false;
    }
    budget -= part.data.size();
    c.parts.push_back(std::move(part));
    return true;
  }
};

}  // namespace

bool ReadMsg(const std::string& path, const ReadOptions& options, MailContent& content, std::string& error) {
  auto storage = OpenCompoundFile(path, AccessMode::Read, &error);
  if (!storage) return false;
  if (storage->FileSize() > options.limits.maxMessageBytes) {
    error = "message file larger than " + std::to_string(options.limits.maxMessageBytes) + " bytes";
    return false;
  }
  content.renderEmbedded = options.renderEmbedded;
  // Filled by position, so the order of Reader's first three fields matters.
  Reader reader{options, {}, options.limits.maxBytesWritten};
  if (!reader.Read(*storage, true, 0, content)) {
    error = reader.error;
    return false;
  }
  return true;
}

}  // namespace mail
