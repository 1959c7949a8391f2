/*
 * Builds the XMP packet as one string of hand-assembled XML and stores it in the writer's metadata
 * stream. BuildMetadataStream drives the work: BuildXMPPacket reads the Info dictionary and the
 * writer's settings, and the small XMLWriter steps append the tags in document order to one shared
 * string. Text from the document has to be escaped exactly once before it reaches the raw output
 * steps, since those check nothing. PDF dates are turned into XMP dates on the way, with the
 * current date standing in for a missing one. Two blocks appear only when WriteOutputIntent is
 * set.
 */
#include "pdf/core/PDFMetadata_unit.h"

#include <ctime>

#include "pdf/core/PDFEncryptionWrite_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/escape.h"

namespace pdfcore {

namespace escape = platform::escape;

namespace {

// XML compares namespace names character by character, so these strings are identifiers: changing
// one character makes readers see a different, unknown namespace.
constexpr const char* kRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kPDFAID = "http://www.aiim.org/pdfa/ns/id/";
constexpr const char* kPDF = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* kXAP = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kDC = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXAPMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char* kExtension = "http://www.aiim.org/pdfa/ns/extension/";
constexpr const char* kSchema = "http://www.aiim.org/pdfa/ns/schema#";
constexpr const char* kProperty = "http://www.aiim.org/pdfa/ns/property#";

// The small XML output steps the packet is made of.
struct XMLWriter {
  // Held by reference, so the string must outlive the writer. Nothing here tracks open tags: the
  // caller has to close each one in the right order.
  std::string& out;
  void TagStart(std::string_view name) { out += '<'; out += name; }
  void TagEnd() { out += '>'; }
  void StartTag(std::string_view name) { out += '<'; out += name; out += '>'; }
  void EndTag(std::string_view name) { out += "</"; out += name; out += '>'; }
  // Only the value is escaped; the name goes out as given. TagStart leaves the tag open, so
  // attributes belong between it and the closing of the tag.
  void Attribute(std::string_view name, std::string_view value) {
    out += ' '; out += name; out += "='"; escape::AppendEscapedMarkup(out, value, escape::kXmlAscii); out += '\'';
  }
  void LineFeed() { out += '\n'; }
  void Raw(std::string_view t) { out += t; }
};

// Sets the dashes from right to left, so that one insertion does not shift the positions still to
// come. Thirty-two hex digits come out in groups of 8, 4, 4, 4 and 12. The text needs at least 20
// digits, because insert throws when the position lies past the end.
std::string FormatUUID(const std::string& id) {
  std::string hex = BytesToHex(id, 0);
  for (int at : {20, 16, 12, 8}) hex.insert(size_t(at), "-");
  return hex;
}

// A time that cannot be decoded is replaced by the current one. With the time the result reads
// like 2024-03-07T14:05:09, without it like 2024-03-07. No zone is added here.
std::string FormatXMP(TDateTime t, bool withTime) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(t, y, mo, d, h, mi, s, ms)) DecodeDateTime(NowDateTime(), y, mo, d, h, mi, s, ms);
  char buf[40];
  if (withTime)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  return buf;
}

// "m/d/yyyy[ h:nn[:ss]]", the United States form of the user locale.
bool ParseLocaleDate(std::string_view s, TDateTime& out) {
  int mo = 0, d = 0, y = 0, h = 0, mi = 0, sec = 0;
  char tail[8] = {};
  const std::string str(s);
  // The count tells how far the text matched: three numbers are enough, and time parts not reached
  // keep their zero. 3/7/2024 2:05 gives n = 5 and sec = 0. The width 7 leaves room for the
  // closing zero byte in tail.
  const int n = std::sscanf(str.c_str(), "%d/%d/%d %d:%d:%d%7s", &mo, &d, &y, &h, &mi, &sec, tail);
  if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || y > 9999 || h > 23 || mi > 59 || sec > 59)
    return false;
  // Twelve PM is already hour 12, so only smaller hours move: 2:05:09 PM becomes 14:05:09.
  if (std::string_view(tail) == "PM" && h < 12) h += 12;
  out = EncodeDateTime(y, mo, d, h, mi, sec);
  return true;
}

// The content goes out raw, so callers pass fixed text or text that is already escaped. A second
// escape would escape the ampersands of the first.
void Element(XMLWriter& w, std::string_view name, const std::string& escapedContent) {
  w.StartTag(name);
  w.Raw(escapedContent);
  w.EndTag(name);
}

std::string Escaped(std::string_view t) { return escape::EscapeMarkup(t, escape::kXmlAscii); }

}  // namespace

// A slash marks the locale form; other text is taken as a PDF date. In D:20240307140509+01'00' the
// sign is at index 16 of 23 characters, so six characters are taken, +01'00, and the apostrophe
// becomes a colon: +01:00. The last character is left off, being the closing apostrophe in this
// form. Without a sign, as in a date ending in Z, the zone stays empty.
std::string PDFDateToXMPDate(std::string_view pdfDate) {
  std::string zone;
  TDateTime t;
  if (pdfDate.find('/') == std::string_view::npos) {
    size_t sign = pdfDate.find('+');
    if (sign == std::string_view::npos) sign = pdfDate.find('-');
    if (sign != std::string_view::npos && pdfDate.size() >= 1 && sign < pdfDate.size() - 1) {
      zone = std::string(pdfDate.substr(sign, pdfDate.size() - 1 - sign));
      for (char& c : zone)
        if (c == '\'') c = ':';
    }
    t = PDFDateToDateTime(pdfDate);
  } else if (!ParseLocaleDate(pdfDate, t)) {
    t = NowDateTime();
  }
  return FormatXMP(t, true) + zone;
}

std::string TodayXMPDate() { return FormatXMP(NowDateTime(), false); }
std::string NewDocumentUUID() { return FormatUUID(MakeFileID()); }
std::string NewInstanceUUID() { return FormatUUID(MakeFileID()); }

// The text is cleared first, so a missing Info dictionary or an unsuitable value cannot leave the
// caller with old content.
size_t GetInfoTextUTF8(TPDFWriter& writer, std::string_view key, std::string& out) {
  out.clear();
  if (!writer.Info) return 0;
  TPDFObject* v = writer.Info->GetValue(key);
  if (v && v->IsReference()) v = writer.GetObject(v);
  if (v && v->IsString()) out = DecodePDFTextString(static_cast<TPDFString*>(v)->Value);
  return out.size();
}

// Appends to out rather than replacing it. Value and default both go through the escaper, so
// neither may be escaped beforehand.
void WriteInfoValue(TPDFWriter& writer, std::string& out, std::string_view key, std::string_view def) {
  std::string value;
  GetInfoTextUTF8(writer, key, value);
  escape::AppendEscapedMarkup(out, value.empty() ? def : std::string_view(value), escape::kXmlAscii);
}

std::string BuildXMPPacket(TPDFWriter& writer) {
  std::string out;
  out.reserve(4096);
  XMLWriter w{out};
  // Both identifiers are made anew on each call. The instance one is used again in each rdf:about,
  // which ties the separate descriptions to one resource.
  const std::string instance = NewInstanceUUID(), document = NewDocumentUUID();
  std::string created, modified;
  GetInfoTextUTF8(writer, "CreationDate", created);
  GetInfoTextUTF8(writer, "ModDate", modified);
  const std::string c = created.empty() ? TodayXMPDate() : PDFDateToXMPDate(created);
  const std::string m = modified.empty() ? TodayXMPDate() : PDFDateToXMPDate(modified);
  auto info = [&](std::string_view key) {
    std::string s;
    WriteInfoValue(writer, s, key, "");
    return s;
  };
  // Leaves the start tag open, so that the caller can add further attributes and end it as a start
  // tag or as an empty element.
  auto description = [&](const char* prefix, const char* ns) {
    w.TagStart("rdf:Description");
    w.Attribute("rdf:about", instance);
    w.Attribute(std::string("xmlns:") + prefix, ns);
  };

  w.Raw("<?xpacket");
  // The byte order mark is written raw because Attribute would send it through the escaper, and
  // readers look for these very bytes to tell the encoding.
  w.Raw(" begin='\xEF\xBB\xBF'");
  w.Attribute("id", "W5M0MpCehiHzreSzNTczkc9d");
  w.Raw("?>");
  w.LineFeed();
  w.Raw("<?adobe-xap-filters esc=\"CRLF\"?>");
  w.LineFeed();
  w.Raw("<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='3.1-702'>");
  w.LineFeed();
  w.Raw(std::string("<rdf:RDF xmlns:rdf='") + kRDF + "'>");
  w.LineFeed();
  if (writer.WriteOutputIntent) {
    description("pdfaid", kPDFAID);
    w.Attribute("pdfaid:part", "1");
    w.Attribute("pdfaid:conformance", "B");
    w.Raw("/>");
  }
  description("pdf", kPDF);
  w.TagEnd();
  Element(w, "pdf:Keywords", info("Keywords"));
  Element(w, "pdf:Producer", Escaped(DecodePDFTextString(writer.DocInfo.Producer)));
  w.EndTag("rdf:Description");
  w.LineFeed();
  description("xap", kXAP);
  w.TagEnd();
  Element(w, "xap:ModifyDate", Escaped(m));
  Element(w, "xap:CreateDate", Escaped(c));
  Element(w, "xap:MetadataDate", Escaped(c));
  Element(w, "xap:CreatorTool", info("Creator"));
  w.EndTag("rdf:Description");
  w.LineFeed();
  description("dc", kDC);
  w.TagEnd();
  Element(w, "dc:format", "application/pdf");
  // XMP defines title and description as language alternatives, so even a single text needs the
  // rdf:Alt list with an x-default item; authors form an ordered list and use rdf:Seq instead.
  auto alt = [&](const char* name, std::string_view key) {
    w.StartTag(name);
    w.StartTag("rdf:Alt");
    w.TagStart("rdf:li");
    w.Attribute("xml:lang", "x-default");
    w.TagEnd();
    w.Raw(info(key));
    w.EndTag("rdf:li");
    w.EndTag("rdf:Alt");
    w.EndTag(name);
  };
  alt("dc:description", "Subject");
  w.StartTag("dc:creator");
  w.StartTag("rdf:Seq");
  Element(w, "rdf:li", info("Author"));
  w.EndTag("rdf:Seq");
  w.EndTag("dc:creator");
  alt("dc:title", "Title");
  w.EndTag("rdf:Description");
  w.LineFeed();
  description("xapMM", kXAPMM);
  w.TagEnd();
  Element(w, "xapMM:DocumentID", "uuid:" + document);
  Element(w, "xapMM:InstanceID", "uuid:" + instance);
  w.EndTag("rdf:Description");
  w.LineFeed();
  if (writer.WriteOutputIntent) {
    // Indentation here is spaces without line breaks, so the whole extension block is one long
    // line of the packet.
    auto ind = [](int n) { return std::string(size_t(n), ' '); };
    std::string x = "<rdf:Description rdf:about=\"" + instance + "\"" + ind(12) + "xmlns:pdfaExtension=\"" +
                    kExtension + "\"" + ind(12) + "xmlns:pdfaSchema=\"" + kSchema + "\"" + ind(12) +
                    "xmlns:pdfaProperty=\"" + kProperty + "\">" + ind(9) + "<pdfaExtension:schemas>" +
                    ind(12) + "<rdf:Bag>";
    auto property = [&](const char* name, const char* desc, const char* type) {
      return ind(24) + "<rdf:li rdf:parseType=\"Resource\">" + ind(27) +
             "<pdfaProperty:category>internal</pdfaProperty:category>" + ind(27) +
             "<pdfaProperty:description>" + desc + "</pdfaProperty:description>" + ind(27) +
             "<pdfaProperty:name>" + name + "</pdfaProperty:name>" + ind(27) + "<pdfaProperty:valueType>" +
             type + "</pdfaProperty:valueType>" + ind(24) + "</rdf:li>";
    };
    auto schema = [&](const char* uri, const char* prefix, const char* title, const std::string& props) {
      return ind(15) + "<rdf:li rdf:parseType=\"Resource\">" + ind(18) + "<pdfaSchema:namespaceURI>" + uri +
             "</pdfaSchema:namespaceURI>" + ind(18) + "<pdfaSchema:prefix>" + prefix + "</pdfaSchema:prefix>" +
             ind(18) + "<pdfaSchema:schema>" + title + "</pdfaSchema:schema>" + ind(18) +
             "<pdfaSchema:property>" + ind(21) + "<rdf:Seq>" + props + ind(21) + "</rdf:Seq>" + ind(18) +
             "</pdfaSchema:property>" + ind(15) + "</rdf:li>";
    };
    x += schema(kXAPMM, "xmpMM", "XMP Media Management Schema",
                property("InstanceID", "UUID based identifier for specific incarnation of a document", "URI"));
    x += schema(kPDFAID, "pdfaid", "PDF/A ID Schema",
                property("part", "Part of PDF/A standard", "Integer") +
                    property("amd", "Amendment of PDF/A standard", "Text") +
                    property("conformance", "Conformance level of PDF/A standard", "Text"));
    x += ind(12) + "</rdf:Bag>" + ind(9) + "</pdfaExtension:schemas>" + ind(6) + "</rdf:Description>";
    w.Raw(x);
  }
  w.LineFeed();
  w.Raw("</rdf:RDF>");
  w.LineFeed();
  w.Raw("</x:xmpmeta>");
  w.LineFeed();
  // Two lines of padding, 146 bytes in all, let a tool edit the packet in place without moving
  // what follows. The end='w' below declares that such editing is allowed.
  for (int i = 0; i < 2; ++i) {
    w.Raw(std::string(72, ' '));
    w.LineFeed();
  }
  w.Raw("<?xpacket end='w'?>");
  return out;
}

int BuildMetadataStream(TPDFWriter& writer) {
  const std::string packet = BuildXMPPacket(writer);
  // A stream object that is already there is filled again rather than replaced, so whatever points
  // to it sees the new packet.
  if (!writer.MetadataStream) writer.MetadataStream = MakePDFObject<TPDFStream>();
  TPDFStream* s = writer.MetadataStream.get();
  s->SetStreamContent(packet);
  s->Dictionary->SetName("Type", "Metadata");
  s->Dictionary->SetName("Subtype", "XML");
  // The packet is stored as plain text, so a filter name left from earlier content would make
  // readers try to decode it.
  s->Dictionary->Remove("Filter");
  return 0;
}

}  // namespace pdfcore
