#pragma once
// Shared helpers of the vrimg tests: a private folder, running vrimg and
// reading what it reports, and small files of tagged pages. The PDF corpus
// and the independent judges come from tests/support.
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
using tessatest::ExpectQpdfClean;
using tessatest::PdfInfo;
using tessatest::PdfPageText;
using tessatest::QpdfPageCount;

// A folder of its own for one test, removed afterwards.
class TempFolder : public tessatest::TempFolder {
public:
  TempFolder() : tessatest::TempFolder("vrimg-test") {}
  std::string Path(const std::string& name) const { return *this / name; }
  std::filesystem::path Root() const { return path(); }
};

// Pages of 300 x 300 points whose text is Tag + page number.
std::string TaggedPdf(const std::string& tag, int pages);

// Three files of tagged pages in a private folder: a.pdf (A1, A2), b.PDF
// (B1) and c.pdf (C1 to C4).
class TaggedFiles : public ::testing::Test {
protected:
  TempFolder dir;
  std::string a = dir.Path("a.pdf"), b = dir.Path("b.PDF"), c = dir.Path("c.pdf");
  void SetUp() override;
};

}  // namespace vrimgtest
