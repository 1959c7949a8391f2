/*
 * Builds PDF files as byte strings with computed offsets, has Ghostscript and qpdf make more, and
 * reads files back through command-line tools. Hand-made files run from StreamBody and PageContent
 * through MakePdf, which numbers the bodies and writes the table; AppendUpdate and WrongLengths
 * then rely on that exact layout. The PdfCorpus constructor ties this together in a fixed order:
 * qpdf needs the Ghostscript file, and the broken table needs qpdf's classic variant. What cannot
 * be made is left out of Files and named in Error. The query functions keep no state and start a
 * new process per call.
 */
#include "tests/support/PdfCorpus.h"

#include "tests/support/TestSupport.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tessatest {

std::string StreamBody(const std::string& dictEntries, const std::string& data) {
  // /Length counts data alone: the line break before endstream is not part of it. PageContent(1)
  // is 37 bytes, so its body says /Length 37.
  return "<<" + dictEntries + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

namespace {

// WrongLengths searches for the length of this text, so pages 1 and 2 must give equally long
// content. They do, as both numbers have one digit.
std::string PageContent(int page) {
  return "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(page) + ") Tj ET";
}

// The digits after the last startxref, kept as text because they go straight into a /Prev entry.
// The last one counts, since each update of a PDF appends its own. Empty when the keyword or the
// digits are missing.
std::string LastStartXref(const std::string& pdf) {
  const size_t p = pdf.rfind("startxref");
  if (p == std::string::npos) return {};
  // 9 is the length of the keyword itself.
  size_t a = p + 9;
  while (a < pdf.size() && (pdf[a] == '\r' || pdf[a] == '\n' || pdf[a] == ' ')) ++a;
  size_t b = a;
  while (b < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf[b]))) ++b;
  return pdf.substr(a, b - a);
}

// An update of a classic three-page file that drops the last page and
// renames the document.
std::string AppendUpdate(const std::string& base) {
  // The base bytes stay untouched in front, so the offsets in its own table still hold and the new
  // ones simply count on from its end.
  std::string out = base;
  const std::string prev = LastStartXref(base);
  const size_t off2 = out.size();
  // In the three-page base the pages are objects 4, 6 and 8. Object 8 and its content 9 stay in
  // the file, but the tree no longer names them.
  out += "2 0 obj\n<</Type/Pages/Kids[4 0 R 6 0 R]/Count 2>>\nendobj\n";
  const size_t off3 = out.size();
  out += "3 0 obj\n<</Title(Updated title)/Author(Update Author)>>\nendobj\n";
  const size_t xref = out.size();
  char line[64];
  // One subsection of two entries starting at object 2. All other objects are looked up through
  // /Prev in the base's table.
  out += "xref\n2 2\n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", off2);
  out += line;
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", off3);
  out += line;
  // /Size 10 is the base's objects 1 to 9 plus the free object 0; the update adds no new number. A
  // base with another page count would need other values here and in /Kids.
  out += "trailer\n<</Size 10/Root 1 0 R/Info 3 0 R/Prev " + prev + ">>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Classic table for objects 1-3, 5 and 6; object 4 (the second page) lives
// in object stream 5 and only the cross-reference stream 6 says so.
std::string MakeHybrid() {
  std::string t = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  // Indexed by object number. Slot 4 stays 0 and is not written to the table, because object 4 has
  // no offset of its own.
  size_t off[7] = {};
  auto obj = [&](int n, const std::string& body) {
    off[n] = t.size();
    t += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
  obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
  // The leading "4 0 " is the object stream's index: object 4 begins at offset 0 after the index.
  // Those 4 bytes are what /First 4 skips, so both must change together.
  const std::string inner = "4 0 <</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]>>";
  obj(5, "<</Type/ObjStm/N 1/First 4/Length " + std::to_string(inner.size()) + ">>\nstream\n" +
             inner + "\nendstream");
  // One entry in the widths of /W[1 4 2]: type 2 (compressed), object stream 5, index 0 within it.
  // The length 7 is given because the zero bytes would otherwise end the string early.
  const std::string entry = std::string("\x02\x00\x00\x00\x05\x00\x00", 7);
  obj(6, "<</Type/XRef/Size 7/W[1 4 2]/Index[4 1]/Length 7>>\nstream\n" + entry + "\nendstream");
  const size_t xref = t.size();
  char line[64];
  // The first subsection covers objects 0 to 3 and the next one 5 and 6. The gap at 4 is
  // deliberate: a reader that ignores /XRefStm does not find the second page.
  t += "xref\n0 4\n0000000000 65535 f \n";
  for (int n = 1; n <= 3; ++n) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
    t += line;
  }
  t += "5 2\n";
  for (int n = 5; n <= 6; ++n) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
    t += line;
  }
  t += "trailer\n<</Size 7/Root 1 0 R/XRefStm " + std::to_string(off[6]) + ">>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return t;
}

// Every offset of the (single) classic table points at byte 1.
std::string BreakOffsets(std::string pdf) {
  // The line break in the pattern keeps the search from stopping at the "xref" inside "startxref",
  // which comes later in the file.
  const size_t p = pdf.rfind("\nxref");
  if (p == std::string::npos) return {};
  const size_t end = pdf.find("trailer", p);
  for (size_t i = p; i + 18 < end; ++i) {
    // An entry is 20 bytes: ten offset digits, " 00000 ", the letter n and two closing bytes. The
    // scan moves byte by byte until it meets one. The free entry of object 0 has generation 65535
    // and is left alone.
    if (pdf.compare(i + 10, 7, " 00000 ") == 0 && pdf[i + 17] == 'n') {
      // Ten digits replace ten, so nothing in the file moves and startxref still finds the table.
      // The step of 19 plus the loop's own 1 leads to the next entry.
      pdf.replace(i, 10, "0000000001");
      i += 19;
    }
  }
  return pdf;
}

// Writes a PDF hex string, which needs no escaping: the byte order mark FEFF, then four digits per
// UTF-16 unit. The "Ü" that opens kOutlinedTitle becomes 00DC; a character beyond the basic plane
// would give two units.
std::string Utf16BEHex(const std::string& utf8) {
  std::string hex = "<FEFF";
  char digits[8];
  for (char16_t c : platform::text::Utf8ToUtf16(utf8)) {
    std::snprintf(digits, sizeof digits, "%04X", unsigned(c));
    hex += digits;
  }
  return hex + ">";
}

// The first content stream says 3 bytes, the second 99.
std::string WrongLengths(std::string pdf) {
  // The closing ">>" belongs to the pattern so that a longer number starting with the same digits
  // does not match. For page 1 it reads "/Length 37>>".
  const std::string len = "/Length " + std::to_string(PageContent(1).size()) + ">>";
  size_t p = pdf.find(len);
  if (p == std::string::npos) return {};
  // Each replacement is as long as the original 12 characters, with a blank filling up the 3, so
  // the table's offsets stay right and only the lengths are wrong. The changed text no longer
  // matches, so the next search finds the second stream.
  pdf.replace(p, len.size(), "/Length 3 >>");
  p = pdf.find(len, p);
  if (p == std::string::npos) return {};
  pdf.replace(p, len.size(), "/Length 99>>");
  return pdf;
}

}  // namespace

// Object numbers are positions in bodies, and references inside the bodies must be written to
// match. trailerExtra directly follows the /Size number, so it has to begin with a slash or a
// blank, as in "/Size 4/Root 1 0 R".
std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra) {
  std::string text = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so that it points at the first digit of its number.
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = text.size();
  // The count and /Size are one more than the number of bodies because of the free object 0: three
  // bodies give "0 4".
  text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t offset : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    text += line;
  }
  text += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + trailerExtra +
          ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return text;
}

std::vector<std::pair<std::string, std::string>> CatalogLessPdfs() {
  // The page tree is object 1 here, where the other hand-made files have their catalog. No body
  // may be of type Catalog, or a reader scanning the file could find one.
  const std::vector<std::string> bodies{"<</Type/Pages/Kids[2 0 R]/Count 1>>",
                                        "<</Type/Page/Parent 1 0 R/MediaBox[0 0 612 792]/Contents 3 0 R>>",
                                        StreamBody("", PageContent(1))};
  std::string objectsOnly = "%PDF-1.4\n";
  for (size_t i = 0; i < bodies.size(); ++i)
    objectsOnly += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  return {{"no-root.pdf", MakePdf(bodies, "")},
          {"root-is-pages.pdf", MakePdf(bodies, "/Root 1 0 R")},
          {"no-trailer.pdf", objectsOnly + "%%EOF\n"}};
}

// Page i, counted from 0, is object 4 + 2i and its content 5 + 2i, so three pages take objects 4
// to 9. AppendUpdate relies on this numbering. Title and author go unescaped into literal strings,
// so they must not hold backslashes or unbalanced parentheses.
std::string MakeClassicPdf(int pages, const std::string& title, const std::string& author) {
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  bodies.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  bodies.push_back("<</Title(" + title + ")/Author(" + author + ")>>");
  for (int i = 0; i < pages; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " +
                     std::to_string(5 + 2 * i) + " 0 R>>");
    bodies.push_back(StreamBody("", PageContent(i + 1)));
  }
  return MakePdf(bodies, "/Root 1 0 R/Info 3 0 R");
}

// The bodies refer to each other by position, so one put in between shifts every later number.
// Both upright pages share font 6 and content 7, and all three inherit the MediaBox from object 2.
std::string MakeOutlinedPdf() {
  return MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /PageLayout /TwoColumnLeft /PageMode "
       "/UseOutlines /ViewerPreferences << /HideToolbar true /CenterWindow false >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Rotate 90 /Resources << >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       StreamBody("", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET"),
       "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
       "<< /Title (Chapter) /Parent 8 0 R /Dest [3 0 R /Fit] >>",
       "<< /Title " + Utf16BEHex(kOutlinedTitle) + " /Author (" + kOutlinedAuthor +
           ") /Producer (Hand Press 1.0) /Creator (corpus) /Subject (Corpus) /Keywords (one two) "
           "/CreationDate (D:20240102030405Z) >>"},
      "/Root 1 0 R/Info 10 0 R");
}

bool MakeGhostscriptPdf(const std::string& postscript, const std::string& pdfPath) {
  TempFolder folder("tessagsps");
  const std::string ps = folder / "source.ps";
  WriteWholeFile(ps, postscript);
  const RunResult r = Run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + pdfPath, ps});
  // ADD_FAILURE does not end the test, so the caller has to look at the result before using
  // pdfPath.
  if (r.code != 0) ADD_FAILURE() << "gs failed: " << r.output;
  return r.code == 0;
}

std::vector<CorpusFile> DeriveWithQpdf(const std::string& source, const std::string& folder,
                                       const std::vector<std::string>& only) {
  struct Variant {
    const char* name;
    std::vector<std::string> options;
    const char* user;
    const char* method;
    int revision;
  };
  // Method and revision are not read from the result: they state what the options in the same row
  // lead to, so change them together. "--" ends the encryption options before the file names
  // follow.
  const std::vector<Variant> variants = {
      {"classic", {"--object-streams=disable"}, "", "", 0},
      {"objstm", {"--object-streams=generate"}, "", "", 0},
      {"linearized", {"--linearize"}, "", "", 0},
      {"rc4-40", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}, "u", "40", 2},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}, "u", "rc4", 3},
      {"rc4-128-noprint",
       {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--print=none", "--"}, "u", "rc4", 3},
      {"aes-128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}, "u", "aes", 4},
      {"aes-128-objstm",
       {"--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y", "--"}, "u", "aes", 4},
      {"aes-128-clearmeta",
       {"--encrypt", "u", "o", "128", "--use-aes=y", "--cleartext-metadata", "--"}, "u", "aes", 4},
      {"aes-256-r5", {"--encrypt", "u", "o", "256", "--force-R5", "--"}, "u", "aes256", 5},
      {"aes-256-r6", {"--encrypt", "u", "o", "256", "--"}, "u", "aes256", 6},
      {"aes-256-nouser", {"--encrypt", "", "o", "256", "--"}, "", "aes256", 6},
  };
  std::vector<std::vector<std::string>> argvs;
  std::vector<CorpusFile> files;
  for (const Variant& v : variants) {
    // A name in only that matches no variant is passed over without a failure.
    if (!only.empty() && std::find(only.begin(), only.end(), v.name) == only.end()) continue;
    CorpusFile f;
    f.name = v.name;
    f.path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + v.name + ".pdf";
    f.password = v.user;
    // Revision 0 marks a file without encryption. The encrypted variants share the owner password
    // "o", also aes-256-nouser, whose user password is empty.
    f.owner = v.revision ? "o" : "";
    f.method = v.method;
    f.revision = v.revision;
    std::vector<std::string> argv{"/usr/bin/qpdf"};
    argv.insert(argv.end(), v.options.begin(), v.options.end());
    argv.push_back(source);
    argv.push_back(f.path);
    argvs.push_back(std::move(argv));
    files.push_back(std::move(f));
  }
  // The commands are run as one batch. argvs and files grow together, so result i belongs to file
  // i.
  const std::vector<RunResult> results = RunAll(argvs);
  std::vector<CorpusFile> made;
  for (size_t i = 0; i < files.size(); ++i) {
    // Only exit code 0 counts. Code 3, qpdf's success with warnings, drops the variant here,
    // although QpdfPageCount accepts it.
    if (results[i].code == 0) made.push_back(files[i]);
    else ADD_FAILURE() << "qpdf did not make " << files[i].name << ": " << results[i].output;
  }
  return made;
}

PdfCorpus::PdfCorpus() {
  const std::string gs = folder_ / "gs.pdf";
  if (MakeGhostscriptPdf("[ /Title (Corpus Title) /Author (Corpus Author) /DOCINFO pdfmark\n"
                         "/Helvetica findfont 24 scalefont setfont\n"
                         "72 700 moveto (Page one) show showpage\n"
                         "72 700 moveto (Page two) show showpage\n"
                         "72 700 moveto (Page three) show showpage\n",
                         gs)) {
    CorpusFile f;
    f.name = "gs";
    f.path = gs;
    Files.push_back(f);
    for (CorpusFile& derived : DeriveWithQpdf(gs, folder_.path())) Files.push_back(std::move(derived));
  }
  // Empty bytes are how WrongLengths and BreakOffsets say that they did not find their pattern.
  // Such a file is noted in Error and stays out of Files.
  auto hand = [&](const std::string& name, const std::string& bytes, const std::string& infoFrom = {}) {
    CorpusFile f;
    f.name = name;
    f.path = folder_ / (name + ".pdf");
    // Must be copied before push_back: for broken-xref the argument refers to a path inside Files,
    // which push_back may move.
    f.infoFrom = infoFrom;
    WriteWholeFile(f.path, bytes);
    if (!bytes.empty()) Files.push_back(f);
    else Error += name + " not made; ";
  };
  const std::string base = MakeClassicPdf(3, "Hand Title", "Hand Author");
  hand("hand", base);
  hand("incremental", AppendUpdate(base));
  hand("hybrid", MakeHybrid());
  hand("wrong-length", WrongLengths(MakeClassicPdf(2, "Lengths", "Hand")));
  hand("outlined", MakeOutlinedPdf());
  if (Find("outlined")) {
    // qpdf's variants share their names with the ones above: a folder apart.
    const std::string variants = folder_ / "outlined";
    std::filesystem::create_directory(variants);
    for (CorpusFile& derived : DeriveWithQpdf(folder_ / "outlined.pdf", variants, {"objstm", "aes-256-r6"})) {
      // Find returns the first match, so without the prefix these would be hidden behind the
      // variants of the Ghostscript file. Only the name changes; the path stays
      // outlined/objstm.pdf.
      derived.name = "outlined-" + derived.name;
      Files.push_back(std::move(derived));
    }
  }
  // Starts from qpdf's variant without object streams, since BreakOffsets needs a classic table.
  // The undamaged file serves as infoFrom.
  if (const CorpusFile* classic = Find("classic"))
    hand("broken-xref", BreakOffsets(ReadWholeFile(classic->path)), classic->path);
  else
    Error += "broken-xref not made; ";
  // The files made by the tools are checked here by name, so a failed Ghostscript run also lists
  // every variant that depended on it. A new variant has to be added to this list too.
  for (const char* name : {"gs", "classic", "objstm", "linearized", "rc4-40", "rc4-128", "rc4-128-noprint",
                           "aes-128", "aes-128-objstm", "aes-128-clearmeta", "aes-256-r5", "aes-256-r6",
                           "aes-256-nouser", "outlined-objstm", "outlined-aes-256-r6"})
    if (!Find(name)) Error += std::string(name) + " not made; ";
}

const PdfCorpus& PdfCorpus::Get() {
  // Built by the first caller, in whose test any tool failure is recorded. It is not built again,
  // so a file missing then stays missing for the whole process.
  static const PdfCorpus corpus;
  return corpus;
}

// The pointer leads into Files. It stays good once the corpus is built, but not across a push_back
// in the constructor.
const CorpusFile* PdfCorpus::Find(const std::string& name) const {
  for (const CorpusFile& f : Files)
    if (f.name == name) return &f;
  return nullptr;
}

int QpdfPageCount(const std::string& path, const std::string& password) {
  std::vector<std::string> argv{"/usr/bin/qpdf", "--show-npages"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(path);
  const RunResult r = Run(argv);
  // 3 is qpdf's "done, with warnings" (a repaired table).
  if (r.code != 0 && r.code != 3) return -1;
  // Warnings share the output: the count is the line that is a number.
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      return std::stoi(line);
  return -1;
}

// Counts lines such as "page 1: ...". A run that succeeds without such a line gives 0, not -1. No
// password is passed, so a file that needs one to open gives -1.
int QpdfListedPages(const std::string& path) {
  const RunResult r = Run({"/usr/bin/qpdf", "--show-pages", path});
  if (r.code != 0 && r.code != 3) return -1;
  std::istringstream lines(r.output);
  std::string line;
  int pages = 0;
  while (std::getline(lines, line))
    if (line.rfind("page ", 0) == 0) ++pages;
  return pages;
}

std::map<std::string, std::string> PdfInfo(const std::string& path, const std::string& password) {
  std::vector<std::string> argv{"/usr/bin/pdfinfo"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(path);
  const RunResult r = Run(argv);
  std::map<std::string, std::string> fields;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first colon only, so times in a value stay whole: "Page size:   612 x 792 pts"
    // gives "Page size" and "612 x 792 pts". Of repeated keys the first is kept. The exit code is
    // not looked at, so a missing key may also mean that pdfinfo failed.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t a = colon + 1;
    while (a < line.size() && line[a] == ' ') ++a;
    fields.emplace(line.substr(0, colon), line.substr(a));
  }
  return fields;
}

// The password is the file's own even when infoFrom is read, so it must open that file as well.
std::map<std::string, std::string> PdfInfo(const CorpusFile& file) {
  return PdfInfo(file.infoFrom.empty() ? file.path : file.infoFrom, file.password);
}

int32_t QpdfPermissions(const std::string& path, const std::string& password) {
  const RunResult r = Run({"/usr/bin/qpdf", "--show-encryption", "--password=" + password, path});
  // The value is a signed 32-bit number, often negative: "P = -4" gives -4. The 4 added below
  // skips the label.
  const size_t p = r.output.find("P = ");
  return p == std::string::npos ? 0 : int32_t(std::stol(r.output.substr(p + 4)));
}

// Stricter than the page counts: exit code 3 fails here. Both checks are non-fatal, so the test
// goes on after them.
void ExpectQpdfClean(const std::string& path, const std::string& password) {
  const RunResult check = Run({"/usr/bin/qpdf", "--check", "--password=" + password, path});
  EXPECT_EQ(check.code, 0) << path << "\n" << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << path << "\n" << check.output;
}

std::string PdfPageText(const std::string& path, int page, const std::string& password) {
  const std::string n = std::to_string(page);
  // Pages count from 1, and the same number as first and last picks one page. -q keeps messages
  // out of the text, so an empty result can mean a blank page or a failed run.
  std::string text = Run({"/usr/bin/pdftotext", "-q", "-upw", password, "-f", n, "-l", n, path, "-"}).output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' ')) text.pop_back();
  return text;
}

std::pair<double, double> PdfPageSize(const std::string& path) {
  const auto info = PdfInfo(path);
  double w = 0, h = 0;
  const auto size = info.find("Page size");
  // Both numbers must be read: "612 x 792 pts (letter)" gives 612 and 792, and the rest is
  // ignored. No password is passed, so the file must open without one.
  if (size == info.end() || std::sscanf(size->second.c_str(), "%lf x %lf", &w, &h) != 2) {
    ADD_FAILURE() << "pdfinfo shows no page size of " << path;
    return {0, 0};
  }
  return {w, h};
}

}  // namespace tessatest
