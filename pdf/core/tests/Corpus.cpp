/*
 * Makes the PDF files the tests read and asks qpdf and pdfinfo for the values to compare with.
 * Ghostscript turns a short PostScript text into a three-page file, and qpdf derives the variants
 * from it, so that file has to come first. The hand-made files are built as strings whose byte
 * offsets are noted while objects are appended. Failures raise nothing here: they collect in
 * Error, and a file that is absent or empty is left out of Files.
 */
#include "Corpus.h"
#include "tests/support/PdfCorpus.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pdfcore::testcorpus {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are; a translated one would shift the offsets written in the
// file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// Collects objects and writes a classic cross-reference table after them.
class ClassicWriter {
public:
  explicit ClassicWriter(std::string header) : text_(std::move(header)) {}
  void Object(int num, const std::string& body) {
    // Numbers may come in any order and leave gaps; a gap keeps offset 0, which Finish writes as a
    // free entry.
    if (int(offsets_.size()) <= num) offsets_.resize(size_t(num) + 1, 0);
    offsets_[size_t(num)] = text_.size();
    text_ += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  // /Length counts the data alone, without the line break before "endstream".
  static std::string Stream(const std::string& dict, const std::string& data) {
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
           "\nendstream";
  }
  std::string Finish(const std::string& trailerExtra) {
    const size_t xref = text_.size();
    text_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n";
    char line[32];
    for (size_t n = 0; n < offsets_.size(); ++n) {
      // An entry is 20 bytes, as the format demands: 10 digits, a space, 5 digits, a space, the
      // letter, then a space and a newline. Offset 0 can mark a gap because the header sits there.
      if (n == 0 || offsets_[n] == 0)
        snprintf(line, sizeof line, "%010d %05d f \n", 0, 65535);
      else
        snprintf(line, sizeof line, "%010zu %05d n \n", offsets_[n], 0);
      text_ += line;
    }
    text_ += "trailer\n<</Size " + std::to_string(offsets_.size()) + trailerExtra +
             ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text_;
  }

private:
  std::string text_;
  std::vector<size_t> offsets_;
};

// The text is 37 bytes for pages 1 to 9, so their streams share one /Length; WrongLengths relies
// on this.
std::string PageContent(int i) {
  return "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i) + ") Tj ET";
}

// Takes the last "startxref", the one in force after updates, and skips the keyword's 9 characters
// to reach the digits. The text must contain the keyword.
std::string LastStartXref(const std::string& pdf) {
  const size_t p = pdf.rfind("startxref");
  size_t a = p + 9;
  while (a < pdf.size() && (pdf[a] == '\r' || pdf[a] == '\n' || pdf[a] == ' ')) ++a;
  size_t b = a;
  while (b < pdf.size() && isdigit(static_cast<unsigned char>(pdf[b]))) ++b;
  return pdf.substr(a, b - a);
}

// Three more pages are not needed: an update that drops the last page and
// renames the document.
std::string AppendUpdate(const std::string& base) {
  // The base must be a three-page MakeClassicPdf file: its pages are objects 4, 6 and 8, so the
  // new /Kids drops 8, and /Size 10 covers objects 0 to 9.
  std::string out = base;
  const std::string prev = LastStartXref(base);
  const size_t off2 = out.size();
  out += "2 0 obj\n<</Type/Pages/Kids[4 0 R 6 0 R]/Count 2>>\nendobj\n";
  const size_t off3 = out.size();
  out += "3 0 obj\n<</Title(Updated title)/Author(Update Author)>>\nendobj\n";
  const size_t xref = out.size();
  char line[64];
  // The section starts at object 2 and has two entries; the other objects are found through /Prev
  // in the base's table.
  out += "xref\n2 2\n";
  snprintf(line, sizeof line, "%010zu 00000 n \n", off2);
  out += line;
  snprintf(line, sizeof line, "%010zu 00000 n \n", off3);
  out += line;
  out += "trailer\n<</Size 10/Root 1 0 R/Info 3 0 R/Prev " + prev + ">>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Classic table for objects 1-3, 5 and 6; object 4 (the second page) lives
// in object stream 5 and only the cross-reference stream 6 says so.
std::string MakeHybrid() {
  std::string t = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  // Indexed by object number; places 0 and 4 stay unused, since object 4 has no offset of its own.
  size_t off[7] = {};
  auto obj = [&](int n, const std::string& body) {
    off[n] = t.size();
    t += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
  obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
  // The leading "4 0 " says that object 4 starts at offset 0 of the data; it is 4 bytes long,
  // which is the /First below.
  const std::string inner = "4 0 <</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]>>";
  obj(5, "<</Type/ObjStm/N 1/First 4/Length " + std::to_string(inner.size()) + ">>\nstream\n" +
             inner + "\nendstream");
  // With /W[1 4 2] the seven bytes read as type 2 (in an object stream), stream number 5, index 0.
  // The length is given because the text holds zero bytes.
  const std::string entry = std::string("\x02\x00\x00\x00\x05\x00\x00", 7);
  obj(6, "<</Type/XRef/Size 7/W[1 4 2]/Index[4 1]/Length 7>>\nstream\n" + entry + "\nendstream");
  const size_t xref = t.size();
  char line[64];
  // This section covers objects 0 to 3 and the next one 5 and 6, so a reader that ignores /XRefStm
  // does not find the second page.
  t += "xref\n0 4\n0000000000 65535 f \n";
  for (int n = 1; n <= 3; ++n) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
    t += line;
  }
  t += "5 2\n";
  for (int n = 5; n <= 6; ++n) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
    t += line;
  }
  t += "trailer\n<</Size 7/Root 1 0 R/XRefStm " + std::to_string(off[6]) + ">>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return t;
}

// Every offset of the (single) classic table points at byte 1.
std::string BreakOffsets(std::string pdf) {
  // The newline in the search keeps it from matching the end of "startxref".
  size_t p = pdf.rfind("\nxref");
  if (p == std::string::npos) return {};
  const size_t end = pdf.find("trailer", p);
  for (size_t i = p; i + 18 < end; ++i) {
    // An entry has its offset in the first 10 bytes, " 00000 " in the next 7 and "n" at 17; free
    // entries do not match and stay as they are.
    if (pdf.compare(i + 10, 7, " 00000 ") == 0 && pdf[i + 17] == 'n') {
      pdf.replace(i, 10, "0000000001");
      // With the loop's own step this moves on 20 bytes, one whole entry.
      i += 19;
    }
  }
  return pdf;
}

// The first content stream says 3 bytes, the second 99.
std::string WrongLengths(std::string pdf) {
  // For 37 bytes this is "/Length 37>>", 12 characters. Both replacements are 12 long as well, the
  // first thanks to its extra space, so the offsets in the table stay right.
  const std::string len = "/Length " + std::to_string(PageContent(1).size()) + ">>";
  size_t p = pdf.find(len);
  if (p == std::string::npos) return {};
  pdf.replace(p, len.size(), "/Length 3 >>");
  // The first place no longer matches, so the search from there finds the second stream.
  p = pdf.find(len, p);
  if (p == std::string::npos) return {};
  pdf.replace(p, len.size(), "/Length 99>>");
  return pdf;
}

}  // namespace

// Page i, counted from 0, is object 4 + 2i and its content 5 + 2i: three pages use 4, 6, 8 and 5,
// 7, 9. Title and author go into literal strings unescaped, so a lone parenthesis or a backslash
// would spoil them.
std::string MakeClassicPdf(int pages, const std::string& title, const std::string& author) {
  ClassicWriter w("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  w.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  w.Object(2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  w.Object(3, "<</Title(" + title + ")/Author(" + author + ")>>");
  for (int i = 0; i < pages; ++i) {
    w.Object(4 + 2 * i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " +
                            std::to_string(5 + 2 * i) + " 0 R>>");
    w.Object(5 + 2 * i, ClassicWriter::Stream("", PageContent(i + 1)));
  }
  return w.Finish("/Root 1 0 R/Info 3 0 R");
}

// Finish adds only /Size, so the trailer text must bring /Root itself.
std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra) {
  ClassicWriter w("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  for (size_t i = 0; i < bodies.size(); ++i) w.Object(int(i + 1), bodies[i]);
  return w.Finish(trailerExtra);
}

namespace {
// Name and path stay empty here; the qpdf lambda and add fill them in.
CorpusFile Encrypted(const std::string& user, const std::string& owner, const std::string& method,
                     int revision) {
  CorpusFile f;
  f.password = user;
  f.owner = owner;
  f.method = method;
  f.revision = revision;
  return f;
}

CorpusFile Named(const std::string& name) {
  CorpusFile f;
  f.name = name;
  return f;
}
}  // namespace

Corpus::Corpus() {
  const std::string dir = folder_.Path();
  auto add = [&](CorpusFile f) {
    f.path = dir + "/" + f.name + ".pdf";
    if (fs::exists(f.path) && fs::file_size(f.path) > 0)
      Files.push_back(f);
    else
      Error += f.name + " not made; ";
  };
  // A nonzero exit is only noted; whether the file is listed is for add to decide, so a tool that
  // complains but writes its output leaves both a file and an error.
  auto run = [&](std::vector<std::string> argv) {
    const ToolResult r = RunTool(argv);
    if (r.code != 0) Error += argv[0] + " failed: " + r.output + "; ";
  };
  const std::string ps = dir + "/source.ps";
  WriteFile(ps,
            "[ /Title (Corpus Title) /Author (Corpus Author) /DOCINFO pdfmark\n"
            "/Helvetica findfont 24 scalefont setfont\n"
            "72 700 moveto (Page one) show showpage\n"
            "72 700 moveto (Page two) show showpage\n"
            "72 700 moveto (Page three) show showpage\n");
  const std::string gs = dir + "/gs.pdf";
  run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + gs, ps});
  add(Named("gs"));
  auto qpdf = [&](const std::string& name, std::vector<std::string> opts, CorpusFile f) {
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.push_back(gs);
    argv.push_back(dir + "/" + name + ".pdf");
    run(argv);
    f.name = name;
    add(f);
  };
  qpdf("classic", {"--object-streams=disable"}, {});
  qpdf("objstm", {"--object-streams=generate"}, {});
  qpdf("linearized", {"--linearize"}, {});
  // The arguments after --encrypt are user password, owner password and key length, closed by
  // "--". The expected method and revision must match what these options make qpdf write.
  qpdf("rc4-40", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"},
       Encrypted("u", "o", "40", 2));
  qpdf("rc4-128", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"},
       Encrypted("u", "o", "rc4", 3));
  qpdf("aes-128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"},
       Encrypted("u", "o", "aes", 4));
  qpdf("aes-128-objstm",
       {"--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y", "--"},
       Encrypted("u", "o", "aes", 4));
  qpdf("aes-128-clearmeta", {"--encrypt", "u", "o", "128", "--use-aes=y", "--cleartext-metadata", "--"},
       Encrypted("u", "o", "aes", 4));
  qpdf("rc4-128-noprint",
       {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--print=none", "--"},
       Encrypted("u", "o", "rc4", 3));
  qpdf("aes-256-r5", {"--encrypt", "u", "o", "256", "--force-R5", "--"},
       Encrypted("u", "o", "aes256", 5));
  qpdf("aes-256-r6", {"--encrypt", "u", "o", "256", "--"}, Encrypted("u", "o", "aes256", 6));
  // Opens without a password, while the owner password still exists.
  qpdf("aes-256-nouser", {"--encrypt", "", "o", "256", "--"}, Encrypted("", "o", "aes256", 6));

  const std::string base = MakeClassicPdf(3, "Hand Title", "Hand Author");
  WriteFile(dir + "/hand.pdf", base);
  add(Named("hand"));
  WriteFile(dir + "/incremental.pdf", AppendUpdate(base));
  add(Named("incremental"));
  WriteFile(dir + "/hybrid.pdf", MakeHybrid());
  add(Named("hybrid"));
  WriteFile(dir + "/wrong-length.pdf", WrongLengths(MakeClassicPdf(2, "Lengths", "Hand")));
  add(Named("wrong-length"));
  // Needs the variant without object streams, as BreakOffsets works on a classic table. The
  // pointer leads into Files, which add may reallocate, so it is not used after the add below.
  if (const CorpusFile* classic = Find("classic")) {
    WriteFile(dir + "/broken-xref.pdf", BreakOffsets(ReadFile(classic->path)));
    CorpusFile broken = Named("broken-xref");
    broken.infoFrom = classic->path;
    add(broken);
  }
}

const Corpus& Corpus::Get() {
  // Built on the first call; the folder and its files go when the process ends.
  static const Corpus corpus;
  return corpus;
}

const CorpusFile* Corpus::Find(const std::string& name) const {
  for (const CorpusFile& f : Files)
    if (f.name == name) return &f;
  return nullptr;
}

int QpdfPageCount(const CorpusFile& file) { return tessatest::QpdfPageCount(file.path, file.password); }

// Gives 0 when the output has no "P = ". The value is a signed 32-bit number, and stol stops at
// the end of its digits.
int32_t QpdfPermissions(const CorpusFile& file) {
  const ToolResult r =
      RunTool({"qpdf", "--show-encryption", "--password=" + file.password, file.path});
  const size_t p = r.output.find("P = ");
  return p == std::string::npos ? 0 : int32_t(std::stol(r.output.substr(p + 4)));
}

std::string PdfInfoField(const CorpusFile& file, const std::string& key) {
  std::vector<std::string> argv{"pdfinfo"};
  if (!file.password.empty()) {
    argv.push_back("-upw");
    argv.push_back(file.password);
  }
  // Where another file stands in for the report, the password passed is still this file's.
  argv.push_back(file.infoFrom.empty() ? file.path : file.infoFrom);
  const ToolResult r = RunTool(argv);
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // The colon belongs to the comparison, so "Page" does not match a "Pages:" line.
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    size_t a = key.size() + 1;
    while (a < line.size() && line[a] == ' ') ++a;
    return line.substr(a);
  }
  // A missing line and an empty value both come back as "".
  return {};
}

}  // namespace pdfcore::testcorpus
