#pragma once
// The PDF corpus of the tests, made at test time (nothing binary is kept in
// the source tree): hand-made files written from object bodies, a file made
// by Ghostscript, and what qpdf derives from a source file (object streams,
// linearized, encrypted with each method). Also the independent judges'
// views of a file (qpdf's page count and permissions, pdfinfo's fields).
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessatest {

struct CorpusFile {
  std::string name;      // short name, also the file's stem
  std::string path;
  std::string password;  // user password, empty when none
  std::string owner;     // owner password, empty when none
  std::string method;    // "", "40", "rc4", "aes" or "aes256"
  int revision = 0;      // /R of the Encrypt dictionary, 0 when none
  // The corpus file whose report pdfinfo gives for this one, where pdfinfo
  // cannot read this one whole (a damaged table); empty: the file itself.
  std::string infoFrom;
};

// A classic PDF of the given object bodies (object n is bodies[n - 1]) with
// a cross-reference table and the trailer entries given (besides /Size).
std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra);
// Object 1 catalog, 2 page tree, 3 Info (Title, Author), then per page a
// page object and its content stream ("Page <n>" in /F1).
std::string MakeClassicPdf(int pages, const std::string& title, const std::string& author);
// PDFs whose catalog cannot be found, not even by a scan of the file: a page
// tree and a page with its content, and no catalog. "no-root.pdf" has a
// cross-reference table and a trailer without /Root; in "root-is-pages.pdf"
// the trailer's /Root names the page tree; "no-trailer.pdf" has neither
// table nor trailer. Name and bytes.
std::vector<std::pair<std::string, std::string>> CatalogLessPdfs();
// A stream object's body with the right /Length.
std::string StreamBody(const std::string& dictEntries, const std::string& data);

// Three pages of 612 x 792 sharing one Helvetica (the third turned by 90
// degrees, without content), an outline of one item "Chapter", page layout
// TwoColumnLeft, page mode UseOutlines, viewer preferences, and an Info
// whose Title lies outside Latin-1 (stored as UTF-16BE).
std::string MakeOutlinedPdf();
inline const std::string kOutlinedTitle = "\xC3\x9C" "berblick \xE2\x80\x93 \xCE\xA9mega";
inline const std::string kOutlinedAuthor = "Jane Doe";
inline constexpr int kOutlinedPages = 3;

// Ghostscript's PDF of the PostScript text; records a failure when it fails.
bool MakeGhostscriptPdf(const std::string& postscript, const std::string& pdfPath);

// The variants qpdf makes of source, written to folder as <name>.pdf:
// classic, objstm, linearized, rc4-40, rc4-128, rc4-128-noprint, aes-128,
// aes-128-objstm, aes-128-clearmeta, aes-256-r5, aes-256-r6 and
// aes-256-nouser (user passwords "u", owner "o"); only those named in `only`
// when it is not empty. A variant qpdf fails to make records a failure and
// is left out.
std::vector<CorpusFile> DeriveWithQpdf(const std::string& source, const std::string& folder,
                                       const std::vector<std::string>& only = {});

// The whole corpus, built once per process on first use in a temporary
// folder: Ghostscript's three-page file ("gs", Title "Corpus Title", Author
// "Corpus Author"), qpdf's variants of it, and by hand a classic three-page
// file ("hand"), an incremental update of it ("incremental"), a hybrid
// table ("hybrid"), wrong stream lengths ("wrong-length") and a table whose
// offsets are all wrong ("broken-xref"), and MakeOutlinedPdf's file
// ("outlined") with qpdf's "objstm" and "aes-256-r6" variants of it
// ("outlined-objstm", "outlined-aes-256-r6"). Files the tools could not make
// are left out, and Error says which.
class PdfCorpus {
public:
  static const PdfCorpus& Get();
  std::vector<CorpusFile> Files;
  std::string Error;
  const CorpusFile* Find(const std::string& name) const;

private:
  PdfCorpus();
  TempFolder folder_{"pdfcorpus"};
};

// The page count qpdf reports, -1 when it cannot open the file.
int QpdfPageCount(const std::string& path, const std::string& password = {});
// The pages of qpdf's page list (which walks the tree, where the count above
// is the root's /Count), -1 when qpdf finds no list.
int QpdfListedPages(const std::string& path);
// pdfinfo's "Key: value" lines (opened with the user password).
std::map<std::string, std::string> PdfInfo(const std::string& path, const std::string& password = {});
// pdfinfo's fields of a corpus file (of its infoFrom file where it has one).
std::map<std::string, std::string> PdfInfo(const CorpusFile& file);
// /P as qpdf shows it (opened with the user password), 0 when it shows none.
int32_t QpdfPermissions(const std::string& path, const std::string& password = {});
// qpdf --check passes the file (opened with the password) without a warning.
void ExpectQpdfClean(const std::string& path, const std::string& password = {});
// pdftotext's text of one page (opened with the user password), without
// trailing blanks.
std::string PdfPageText(const std::string& path, int page, const std::string& password = {});
// Width and height of the first page in points by pdfinfo; a failure is
// recorded and {0, 0} returned when it shows none.
std::pair<double, double> PdfPageSize(const std::string& path);

}  // namespace tessatest
