#pragma once
// Shared helpers of the vrimg tests: a private folder, running programs and
// reading what they print, and a small hand-made PDF with the corpus that
// qpdf derives from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace vrimgtest {

struct RunOutcome {
  int32_t result = 0;       // through the result channel when the program gave one
  bool fromChannel = false;
  std::string output;       // stdout and stderr
};

// Runs argv to its end (no shell); extraEnvironment entries are "NAME=value".
RunOutcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
               bool resultChannel = true, const std::string& workFolder = {});
// vrimg with the given arguments (argv[0] added).
RunOutcome Vrimg(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {},
                 bool resultChannel = true, const std::string& workFolder = {});

// One vrimg run of a batch.
struct VrimgJob {
  std::vector<std::string> args;
  std::vector<std::string> environment;
};
// Runs the jobs a few at a time; the outcomes come in the jobs' order.
std::vector<RunOutcome> VrimgAll(const std::vector<VrimgJob>& jobs);

class TempFolder;
// Runs Code over Input once per option list ("Code Input out<i>.pdf
// options... end" in Folder), a few at a time; every run must give 0 and an
// output that qpdf --check passes without warnings. The output names, in
// order.
std::vector<std::string> VrimgCleanOutputs(const std::string& code, const std::string& input,
                                           const TempFolder& folder,
                                           const std::vector<std::vector<std::string>>& optionLists);

// The independent judges' views, shared by every test program.
using tessatest::PdfInfo;
using tessatest::QpdfPageCount;

// A folder of its own for one test, removed afterwards.
class TempFolder : public tessatest::TempFolder {
public:
  TempFolder() : tessatest::TempFolder("vrimg-test") {}
  std::string Path(const std::string& name) const { return *this / name; }
  std::filesystem::path Root() const { return path(); }
};

// Title of the hand-made file (outside Latin-1, stored as UTF-16BE).
inline const std::string kTitle = "\xC3\x9C" "berblick \xE2\x80\x93 \xCE\xA9mega";
inline const std::string kAuthor = "Jane Doe";
inline const std::string kProducer = "Hand Press 1.0";
inline constexpr int kPages = 3;

// Three pages, Info, outlines, viewer preferences, one shared Helvetica.
void WriteHandMadePDF(const std::string& file);

struct CorpusFile {
  std::string name;
  std::string path;
  std::string password;  // opens it ("" when none is needed)
  int revision = 0;      // 0 when not encrypted
};
// The hand-made file and what qpdf makes of it (classic and compressed
// cross-references, object streams, linearized, RC4 40 and 128, AES-128,
// AES-256 R5 and R6, an empty user password).
std::vector<CorpusFile> BuildCorpus(const TempFolder& folder);
// One corpus per test program, built on first use and removed at exit.
const std::vector<CorpusFile>& SharedCorpus();

// Pages of 300 x 300 points whose text is Tag + page number.
std::string TaggedPdf(const std::string& tag, int pages);
// qpdf --check passes without a warning.
void ExpectClean(const std::string& file, const std::string& password = "");
// The text of one page (pdftotext), without trailing blanks.
std::string PageText(const std::string& file, int page, const std::string& password = "");

// Three files of tagged pages in a private folder: a.pdf (A1, A2), b.PDF
// (B1) and c.pdf (C1 to C4).
class TaggedFiles : public ::testing::Test {
protected:
  TempFolder dir;
  std::string a = dir.Path("a.pdf"), b = dir.Path("b.PDF"), c = dir.Path("c.pdf");
  void SetUp() override;
};

}  // namespace vrimgtest
