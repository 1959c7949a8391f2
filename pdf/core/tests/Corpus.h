#pragma once
// A corpus of PDF files made at test time in a temporary folder: by
// Ghostscript, by qpdf (object streams, linearized, encrypted) and by hand
// (a hybrid file, an incremental update, a broken table, a wrong /Length).
// Shared by every test program that reads PDFs; nothing binary is kept in
// the source tree.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace pdfcore::testcorpus {

struct CorpusFile {
  std::string name;      // short name, also the file's stem
  std::string path;
  std::string password;  // user password, empty when none
  std::string owner;     // owner password, empty when none
  std::string method;    // "" or the reader's EncryptionMethod
  int revision = 0;      // /R of the Encrypt dictionary, 0 when none
  // The corpus file whose report pdfinfo gives for this one, where pdfinfo
  // cannot read this one whole (a damaged table); empty: the file itself.
  std::string infoFrom;
};

// Output and exit code of a program run with an argv vector (never a
// shell), with a time limit.
using ToolResult = tessatest::RunResult;
inline ToolResult RunTool(const std::vector<std::string>& argv) { return tessatest::Run(argv); }

// A fresh temporary folder, removed by the destructor.
class TempFolder : public tessatest::TempFolder {
public:
  TempFolder() : tessatest::TempFolder("pdfcore") {}
  // The folder, with a trailing "/".
  const std::string& Path() const { return path(); }
  std::string File(const std::string& name) const { return *this / name; }
};

// Built once per process on first use. Files the tools could not make are
// left out, and Error says why.
class Corpus {
public:
  static const Corpus& Get();
  std::vector<CorpusFile> Files;
  std::string Error;
  const CorpusFile* Find(const std::string& name) const;
  const std::string& Folder() const { return folder_.Path(); }

private:
  Corpus();
  TempFolder folder_;
};

// The page count qpdf reports, -1 when it cannot open the file.
int QpdfPageCount(const CorpusFile& file);
// /P as qpdf shows it (opened with the user password).
int32_t QpdfPermissions(const CorpusFile& file);
// One "Key: value" line of pdfinfo's report (opened with the user password).
std::string PdfInfoField(const CorpusFile& file, const std::string& key);

// Helpers for hand-made files.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// A classic PDF: object 1 catalog, 2 page tree, 3 Info (Title, Author), then
// per page a page object and its content stream.
std::string MakeClassicPdf(int pages, const std::string& title, const std::string& author);
// A classic PDF of the given object bodies (object n is bodies[n - 1]) with
// the trailer entries given (besides /Size).
std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra);

}  // namespace pdfcore::testcorpus
