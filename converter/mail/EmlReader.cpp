/*
 * Reads an Internet message through GMime into a MailContent, and renders a MailContent as HTML.
 * Both entry points parse and then share one path: a Walker copies the headers and goes depth
 * first through the MIME tree, where the first suitable text becomes the body and other leaves
 * become parts. Running counts of parts and bytes are checked against the limits, and the first
 * breach sets error and ends the walk with false. When embedded messages are to be rendered, a
 * nested Walker reads each one and the HTML made from it is stored as a single part of the outer
 * message.
 */
#include "converter/mail/EmlReader.h"

#include "converter/mail/Charsets.h"
#include "converter/mail/PartNames.h"
#include "platform/mime.h"
#include "platform/escape.h"
#include "platform/text.h"

#include <gmime/gmime.h>

namespace mail {

namespace text = platform::text;
namespace mime = platform::mime;

namespace {

// Null becomes an empty string, so a missing subtype matches none of the names it is compared
// with.
std::string Lower(const char* s) { return s ? text::LowerCase(s) : std::string(); }

// The decoded bytes of a leaf part.
std::string PartBytes(GMimePart* part) {
  std::string out;
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return out;
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, mem);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  if (bytes && bytes->len) out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  // The byte array belongs to the stream, so it has to be copied into out before this reference is
  // dropped.
  g_object_unref(mem);
  return out;
}

// The object written out whole, headers included and transfer encodings kept, unlike PartBytes,
// which gives decoded content only.
std::string ObjectBytes(GMimeObject* object) {
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(object, nullptr, mem);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out;
  if (bytes && bytes->len) out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(mem);
  return out;
}

// State for reading one message. The options and the content belong to the caller; parts and bytes
// only grow, and a false from any method means error is set and the walk must stop.
struct Walker {
  const ReadOptions& options;
  MailContent& content;
  std::string error;
  uint32_t parts = 0;
  uint64_t bytes = 0;

  // Adds before it compares, so a total of exactly maxBytesWritten still passes. Callers count a
  // body or part before storing it, so the one that breaks the limit is not kept.
  bool Count(uint64_t more) {
    bytes += more;
    if (bytes > options.limits.maxBytesWritten) {
      error = "the message's parts exceed " + std::to_string(options.limits.maxBytesWritten) + " bytes";
      return false;
    }
    return true;
  }

  // Decides whether a text part may still become the body. An empty text part leaves this false,
  // so a later one can take its place.
  bool HasBody() const { return !content.html.empty() || !content.text.empty() || !content.rtf.empty(); }

  // A text part as UTF-8; the folder's body encoding, when it sets one,
  // overrides what the body declares.
  std::string TextOf(GMimePart* part, bool body) {
    const std::string raw = PartBytes(part);
    std::string charset;
    if (body && !options.bodyEncoding.empty() && !text::SameText(options.bodyEncoding, "Default"))
      charset = options.bodyEncoding;
    else if (const char* cs = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"))
      charset = cs;
    // No charset and not UTF-8: the Windows code page such mail comes from.
    if (charset.empty() && !text::IsValidUtf8(raw)) return text::Cp1252ToUtf8(raw);
    // An empty charset at this point means raw is already valid UTF-8.
    return CharsetToUtf8(raw, charset);
  }

  // Scores an alternative: HTML first, then plain text.
  static int Score(GMimeObject* o) {
    // HTML gives 3, plain text 2 and any other leaf 0; a multipart takes the best score among its
    // first 64 children.
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    if (g_mime_content_type_is_type(ct, "text", "html")) return 3;
    if (GMIME_IS_MULTIPART(o)) {
      const int n = g_mime_multipart_get_count(GMIME_MULTIPART(o));
      int best = 0;
      for (int i = 0; i < n && i < 64; ++i) best = std::max(best, Score(g_mime_multipart_get_part(GMIME_MULTIPART(o), i)));
      // A multipart without any text still gets 1, so it is preferred to a leaf that scores 0,
      // such as a calendar part.
      return best == 0 ? 1 : best;
    }
    if (g_mime_content_type_is_type(ct, "text", "plain")) return 2;
    return 0;
  }

  // The root of a related group: the part its start parameter names by
  // Content-ID, else the first part of the type its type parameter names,
  // else its first part.
  static int RelatedRoot(GMimeMultipart* mp, int n) {
    GMimeObject* group = GMIME_OBJECT(mp);
    if (const char* start = g_mime_object_get_content_type_parameter(group, "start")) {
      std::string id = text::Trim(start);
      // Content-IDs are compared without their angle brackets, so a start value of "<a@b>" has to
      // become "a@b" to match.
      if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = text::Trim(id.substr(1, id.size() - 2));
      for (int i = 0; i < n && !id.empty(); ++i) {
        const char* cid = g_mime_object_get_content_id(g_mime_multipart_get_part(mp, i));
        if (cid && id == cid) return i;
      }
    }
    if (const char* type = g_mime_object_get_content_type_parameter(group, "type")) {
      const std::string wanted = text::LowerCase(text::Trim(type));
      for (int i = 0; i < n && !wanted.empty(); ++i) {
        // GMime allocates this string, so it is freed before the loop can return.
        char* mt = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(g_mime_multipart_get_part(mp, i)));
        const bool same = mt && text::LowerCase(mt) == wanted;
        g_free(mt);
        if (same) return i;
      }
    }
    return 0;
  }

  // Visits one object and what lies below it. Multiparts count towards maxParts as well as leaves.
  // inlineResource marks a direct sibling of a related root: such a leaf never becomes the body
  // and is stored as inlined.
  bool Walk(GMimeObject* o, uint32_t depth, bool inlineResource) {
    if (++parts > options.limits.maxParts) {
      error = "the message has more than " + std::to_string(options.limits.maxParts) + " parts";
      return false;
    }
    if (depth > options.limits.maxMimeDepth) {
      error = "the message nests deeper than " + std::to_string(options.limits.maxMimeDepth) + " levels";
      return false;
    }
    if (GMIME_IS_MULTIPART(o)) {
      GMimeMultipart* mp = GMIME_MULTIPART(o);
      const std::string sub = Lower(g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(o)));
      const int n = g_mime_multipart_get_count(mp);
      // Once there is a body, an alternative group is walked like any other multipart below, so
      // its versions are kept as parts.
      if (sub == "alternative" && !HasBody()) {
        int best = -1, bestScore = 0;
        for (int i = 0; i < n; ++i) {
          const int s = Score(g_mime_multipart_get_part(mp, i));
          // On equal scores the later child wins, as alternatives are ordered from plainest to
          // richest. With plain text, HTML and a calendar part the scores are 2, 3 and 0, so index
          // 1 is chosen.
          if (s >= bestScore && s > 0) best = i, bestScore = s;
        }
        // Only the chosen version is walked; its siblings are dropped and do not count towards the
        // limits.
        if (best >= 0) return Walk(g_mime_multipart_get_part(mp, best), depth + 1, false);
      }
      if (sub == "related") {
        // The root first, as the body; the other parts are what it shows.
        const int root = RelatedRoot(mp, n);
        // Going first lets the root claim the body before its siblings are seen: with root 2 of
        // four parts the order is 2, 0, 1, 3. RelatedRoot returns 0 for an empty group too, hence
        // the check on n.
        if (n > 0 && !Walk(g_mime_multipart_get_part(mp, root), depth + 1, false)) return false;
        for (int i = 0; i < n; ++i)
          if (i != root && !Walk(g_mime_multipart_get_part(mp, i), depth + 1, true)) return false;
        return true;
      }
      for (int i = 0; i < n; ++i)
        if (!Walk(g_mime_multipart_get_part(mp, i), depth + 1, false)) return false;
      return true;
    }
    if (GMIME_IS_MESSAGE_PART(o)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
      if (!inner) return true;
      MailPart part;
      const char* subject = g_mime_message_get_subject(inner);
      part.name = subject && *subject ? text::SanitizeUtf8(subject) : "message";
      if (options.renderEmbedded) {
        MailContent rendered;
        // Starts from this walker's counts, so deeper messages cannot begin again with fresh
        // limits.
        Walker nested{options, rendered, {}, parts, bytes};
        if (!nested.ReadMessage(inner, depth + 1)) {
          error = nested.error;
          return false;
        }
        // Only parts is taken back. The nested byte count is dropped because just the rendered
        // HTML is kept, and its size is counted below.
        parts = nested.parts;
        part.name += ".html";
        part.mimeType = "text/html";
        part.renderedMessage = true;
        part.data = RenderMessageHtml(rendered);
      } else {
        part.name += ".eml";
        part.mimeType = "message/rfc822";
        // The inner message is stored unread, so the parts inside it are not counted here.
        part.data = ObjectBytes(GMIME_OBJECT(inner));
      }
      if (!Count(part.data.size())) return false;
      content.parts.push_back(std::move(part));
      return true;
    }
    if (!GMIME_IS_PART(o)) return true;
    GMimePart* leaf = GMIME_PART(o);
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(o);
    const bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
    // The first non-empty HTML or plain text leaf that is neither an attachment nor an inline
    // resource becomes the body; later ones fall through and are stored as parts.
    if (!attachment && !inlineResource && !HasBody() &&
        (g_mime_content_type_is_type(ct, "text", "html") || g_mime_content_type_is_type(ct, "text", "plain"))) {
      std::string body = TextOf(leaf, true);
      if (!Count(body.size())) return false;
      if (g_mime_content_type_is_type(ct, "text", "html"))
        content.html = std::move(body);
      else
        content.text = std::move(body);
      return true;
    }
    MailPart part;
    if (const char* name = g_mime_part_get_filename(leaf)) part.name = text::SanitizeUtf8(name);
    char* mt = g_mime_content_type_get_mime_type(ct);
    if (mt) {
      part.mimeType = text::LowerCase(mt);
      g_free(mt);
    }
    if (const char* id = g_mime_object_get_content_id(o)) part.contentId = id;
    if (const char* loc = g_mime_part_get_content_location(leaf)) part.location = loc;
    // Any disposition other than attachment counts as inline; with none at all, only a sibling of
    // a related root does.
    part.inlined = inlineResource || (disposition && !attachment);
    // A nameless report or text part is named as text (from its type, when
    // it is split) and so is written as the text helper reads it.
    part.data = part.name.empty() && IsTextLikeType(part.mimeType) ? TextOf(leaf, false) : PartBytes(leaf);
    if (!Count(part.data.size())) return false;
    content.parts.push_back(std::move(part));
    return true;
  }

  // Headers are filled before the walk, so a message without a MIME part still succeeds, with
  // headers alone.
  bool ReadMessage(GMimeMessage* message, uint32_t depth) {
    mime::Message view(message);
    g_object_ref(message);  // the view drops one reference when it goes
    content.from = mime::FormatAddressList(view.Addresses("From"));
    content.to = mime::FormatAddressList(view.Addresses("To"));
    content.cc = mime::FormatAddressList(view.Addresses("Cc"));
    content.date = view.Header("Date");
    content.subject = view.Subject();
    GMimeObject* root = g_mime_message_get_mime_part(message);
    return !root || Walk(root, depth, false);
  }
};

// Holds the parsed message by value so that its tree outlives the walk. No message means the parse
// failed, and error is left as the parser set it. After a failed walk content may be partly
// filled.
bool ReadParsed(std::optional<mime::Message> message, const ReadOptions& options, MailContent& content,
                std::string& error) {
  if (!message) return false;
  content.renderEmbedded = options.renderEmbedded;
  Walker walker{options, content, {}, 0, 0};
  if (!walker.ReadMessage(message->Get(), 0)) {
    error = walker.error;
    return false;
  }
  return true;
}

}  // namespace

bool ReadEml(const std::string& path, const ReadOptions& options, MailContent& content, std::string& error) {
  return ReadParsed(mime::ParseMessageFile(path, options.limits.maxMessageBytes, &error), options, content, error);
}

bool ReadEmlBytes(const std::string& bytes, const ReadOptions& options, MailContent& content, std::string& error) {
  return ReadParsed(mime::ParseMessage(bytes, &error), options, content, error);
}

std::string EscapeHtml(std::string_view s) { return platform::escape::EscapeMarkup(s, platform::escape::kHtmlText); }

std::string HeaderBlockHtml(const MailContent& c) {
  std::string out = "<table class=\"message-headers\" style=\"font-family:sans-serif;font-size:10pt;margin-bottom:1em\">\n";
  for (auto [label, value] : HeaderRows(c)) {
    if (value.empty()) continue;
    // HeaderRows has already cut the value, so escaping comes last and the cut cannot split an
    // entity.
    out += "<tr><td style=\"font-weight:bold;padding-right:1em;vertical-align:top\">" + std::string(label) +
           ":</td><td>" + EscapeHtml(value) + "</td></tr>\n";
  }
  out += "</table><hr>\n";
  return out;
}

// Builds a complete document: headers, then the HTML body or else the text, then embedded
// messages, then the names of the other parts.
std::string RenderMessageHtml(const MailContent& c) {
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                    EscapeHtml(text::CutUtf8(c.subject, kMaxShownHeaderBytes)) + "</title></head><body>\n" +
                    HeaderBlockHtml(c);
  if (!c.html.empty()) {
    // Only what the body's own <body> holds; scripts never run in the
    // converter's renderer, but the outer document must stay one document.
    out += "<div>" + c.html + "</div>";
  } else if (!c.text.empty()) {
    out += "<pre style=\"white-space:pre-wrap\">" + EscapeHtml(c.text) + "</pre>";
  }
  // Messages inside it are shown in place; other parts by name only.
  std::string names;
  for (const MailPart& p : c.parts) {
    // The data of a rendered message is already HTML from this same function, so it goes in
    // unescaped. Names are collected apart so that their list follows all the quoted messages.
    if (p.renderedMessage)
      out += "\n<blockquote style=\"border-left:2px solid #888;padding-left:1em\">" + p.data + "</blockquote>";
    else
      names += "<li>" + EscapeHtml(p.name.empty() ? NameFromMimeType(p.mimeType) : p.name) + "</li>\n";
  }
  if (!names.empty()) out += "\n<hr><p>Attachments:</p><ul>\n" + names + "</ul>";
  out += "\n</body></html>\n";
  return out;
}

}  // namespace mail
