// The message side of platform/mail: header fields of fetched messages and
// the composition of outgoing ones, on GMime.
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/fs.h"
#include "platform/mail.h"
#include "platform/mime.h"
#include "platform/text.h"

namespace platform::mail {

namespace {

// Reads sender, subject, id and date out of a fetched message's header block, and builds an
// outgoing message as a GMime object tree that is written to a descriptor. For reading,
// ReadHeaderBlock cuts the block from a file and ParseHeaderFields takes the fields from it. For
// sending, ComposeMessage sets the headers, wraps body and attachments as parts, and serializes
// the tree only at the end. StripControls cleans header text in both directions, and
// RecipientAddresses supplies the composed To header. The functions keep no state between calls.
void InitGMime() { mime::Initialize(); }

// Holds one GObject reference and drops it on scope exit, so early returns leak nothing. GMime
// containers take their own reference to what is added, so a part outlives its GPtr once it is
// attached.
template <typename T>
struct GPtr {
  T* p = nullptr;
  explicit GPtr(T* v) : p(v) {}
  ~GPtr() {
    if (p) g_object_unref(p);
  }
  // A copy would drop the same reference twice.
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  T* get() const { return p; }
};

// Picks the MIME type by extension. The table's keys are lower case with the leading dot, so
// "Scan.PDF" is looked up as ".pdf"; an unlisted extension falls through to the generic binary
// type.
std::string ContentType(const std::string& path) {
  const std::string ext = text::LowerCase(fs::ExtractFileExt(path));
  static const std::pair<const char*, const char*> kTypes[] = {
      {".pdf", "application/pdf"}, {".png", "image/png"},   {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".tif", "image/tiff"},  {".tiff", "image/tiff"},
      {".bmp", "image/bmp"},       {".ps", "application/postscript"}, {".eps", "application/postscript"},
      {".txt", "text/plain"},      {".gif", "image/gif"}};
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

// LF only; the writer turns every line end into CR LF.
std::string UnixLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A CR counts as a line end by itself, and an LF right after it is swallowed: "a\r\nb\rc"
    // becomes "a\nb\nc".
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Works byte by byte; bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole. Without CR
// and LF a value can't start another header line: "Hi\r\nBcc: x" becomes "HiBcc: x".
std::string StripControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t')
      out += ' ';
    else if (u >= 0x20 && u != 0x7f)
      out += c;
  }
  return out;
}

HeaderFields ParseHeaderFields(std::string_view block) {
  HeaderFields f;
  std::string data(block.substr(0, std::min(block.size(), kMaxHeaderBytes)));
  // Ends the last header line and the block, since ReadHeaderBlock cuts its result before the
  // blank line.
  data += "\r\n\r\n";
  const auto message = mime::ParseMessage(data);
  // An unparsable block yields empty fields and no date, not an error.
  if (!message) return f;
  f.from = StripControls(message->RawHeader("From"));
  f.cc = StripControls(message->RawHeader("Cc"));
  f.messageId = text::Trim(StripControls(message->RawHeader("Message-ID")));
  f.subject = StripControls(message->Subject());
  f.date = StripControls(message->RawHeader("Date"));
  // Entries without an address are skipped, so the first usable one wins.
  for (const mime::Address& a : message->Addresses("From")) {
    if (a.address.empty()) continue;
    f.fromAddress = StripControls(a.address);
    break;
  }
  if (const auto date = message->DateUnix()) f.parsedDate = time_t(*date);
  return f;
}

std::optional<std::string> ReadHeaderBlock(const std::string& path, std::string* error) {
  const int fd = fs::OpenRegularFile(path, error);
  if (fd < 0) return std::nullopt;
  std::string data(kMaxHeaderBytes, '\0');
  size_t have = 0;
  while (have < data.size()) {
    const ssize_t r = ::read(fd, data.data() + have, data.size() - have);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    have += size_t(r);
  }
  ::close(fd);
  // A file shorter than the limit leaves zero bytes at the buffer's end; they are cut off here.
  data.resize(have);
  size_t end = data.find("\r\n\r\n");
  const size_t lf = data.find("\n\n");
  // The earlier of the two blank-line forms ends the header. In "A: 1\r\n\r\nx\n\ny" CR LF matches
  // at 4 and LF at 9, so "A: 1" remains. With neither form present, all that was read is returned.
  if (end == std::string::npos || (lf != std::string::npos && lf < end)) end = lf;
  if (end != std::string::npos) data.resize(end);
  return data;
}

std::vector<std::string> RecipientAddresses(std::string_view recipients) {
  std::string list = StripControls(recipients);
  for (char& c : list)
    if (c == ';') c = ',';
  std::vector<std::string> out;
  for (const mime::Address& a : mime::ParseAddressList(list)) {
    // The envelope takes plain addresses only.
    const std::string address = StripControls(a.address);
    // Entries with blanks, quotes or angle brackets in the address are dropped without an error,
    // so the result can be shorter than the input, or empty.
    if (!address.empty() && address.find_first_of("<>\" ") == std::string::npos) out.push_back(address);
  }
  return out;
}

bool ComposeMessage(const OutgoingMail& mail, int fd, std::string* error) {
  InitGMime();
  GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, StripControls(mail.fromName).c_str(),
                             StripControls(mail.fromAddress).c_str());
  // Only the bare addresses reach the To header; display names typed by the user are not carried
  // over.
  for (const std::string& to : RecipientAddresses(mail.recipients))
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.c_str());
  g_mime_message_set_subject(message.get(), StripControls(text::SanitizeUtf8(mail.subject)).c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  std::string domain = StripControls(mail.fromAddress);
  domain = domain.find('@') == std::string::npos ? "localhost" : domain.substr(domain.find('@') + 1);
  char* id = g_mime_utils_generate_message_id(domain.c_str());
  g_mime_message_set_message_id(message.get(), id);
  g_free(id);

  GPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
  // The text stays UTF-8 (the library's own setter may pick another charset).
  const std::string bodyText = UnixLines(text::SanitizeUtf8(mail.body));
  GPtr<GMimeStream> bodyStream(g_mime_stream_mem_new_with_buffer(bodyText.data(), bodyText.size()));
  // DEFAULT marks the stream's bytes as not yet encoded; the encoding set on the part below is
  // applied when the message is written.
  GPtr<GMimeDataWrapper> bodyContent(g_mime_data_wrapper_new_with_stream(bodyStream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(body.get()), bodyContent.get());
  g_mime_text_part_set_charset(body.get(), "utf-8");
  g_mime_part_set_content_encoding(GMIME_PART(body.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

  if (mail.attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));
  } else {
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(body.get()));
    for (const std::string& path : mail.attachments) {
      const int in = fs::OpenRegularFile(path, error);
      // Nothing has been written to fd yet, so an attachment that can't be opened leaves the
      // output untouched.
      if (in < 0) return false;
      GPtr<GMimeStream> stream(g_mime_stream_fs_new(in));  // owns the descriptor
      GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
      const std::string type = ContentType(path);
      // "application/pdf" splits at 11 into "application" and "pdf".
      const size_t slash = type.find('/');
      GPtr<GMimePart> part(g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str()));
      g_mime_part_set_content(part.get(), content.get());
      // Base64 also shields binary content from the CR LF conversion done on writing.
      g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
      g_mime_object_set_disposition(GMIME_OBJECT(part.get()), GMIME_DISPOSITION_ATTACHMENT);
      g_mime_part_set_filename(part.get(), text::SanitizeUtf8(fs::ExtractFileName(path)).c_str());
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }

  // The stream closes its descriptor when released; the duplicate keeps the caller's fd open. Both
  // share one file offset, so the caller's position moves with the writing.
  const int out = ::dup(fd);
  if (out < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  GPtr<GMimeStream> stream(g_mime_stream_fs_new(out));
  // The default options are shared by the whole process, so the line-end setting goes into a
  // private copy.
  GMimeFormatOptions* options = g_mime_format_options_clone(g_mime_format_options_get_default());
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, stream.get());
  g_mime_format_options_free(options);
  // Success needs both the write and the flush; after a failure, fd may already hold part of the
  // message.
  const bool ok = written >= 0 && g_mime_stream_flush(stream.get()) == 0;
  if (!ok && error) *error = "Unable to write the message";
  return ok;
}

}  // namespace platform::mail
