// vrimg over generated hostile and odd documents (shapes.py): every run ends
// on its own with a result (never a sanitizer report or a signal), page
// counts agree with qpdf's page list, and rewritten files pass qpdf --check
// without a warning the input did not have. These runs inherit the test's
// sanitizer allocation limit of 1 GiB; an unsanitized build runs them under
// an address-space limit of 1 GiB instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/tool/PDFInfoReport_unit.h"
#include "tests/support/TestSupport.h"

namespace {

using tessatest::RunOptions;
using tessatest::RunResult;

class HostileShapes : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<tessatest::TempFolder>("hostile");
    const RunResult made = tessatest::Run({"/usr/bin/python3", SHAPES_SCRIPT, "build", Folder()});
    ASSERT_TRUE(made.exited && made.code == 0) << made.output;
  }
  static void TearDownTestSuite() {
    folder_.reset();
  }
  static std::string Folder() { return folder_->path(); }
  static std::string File(const std::string& name) {
    const std::string path = Folder() + name;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << "missing fixture " << name;
    return path;
  }

  // vrimg with the arguments given; the result comes through the channel.
  static RunResult Vrimg(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    std::vector<std::string> argv;
    if (!HOSTILE_SANITIZED) argv = {"/usr/bin/prlimit", "--as=1073741824", "--"};
    argv.push_back(VRIMG_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.resultChannel = true;
    options.environment = std::move(environment);
    options.timeLimitSeconds = 120;
    RunResult r = tessatest::Run(argv, options);
    // A sanitizer report or a crash ends the program without a result.
    EXPECT_TRUE(r.exited && r.fromChannel) << args[0] << " " << args[1] << "\n" << r.output;
    return r;
  }

  static int QpdfPages(const std::string& file, const std::string& password) {
    const RunResult r = tessatest::Run({"/usr/bin/python3", SHAPES_SCRIPT, "pages", file, password});
    EXPECT_TRUE(r.exited && r.code == 0) << r.output;
    return std::atoi(r.output.c_str());
  }

  struct Check {
    int code = -1;
    int warnings = 0;
    std::string output;
  };
  static Check QpdfCheck(const std::string& file, const std::string& password) {
    std::vector<std::string> argv{"/usr/bin/qpdf", "--check"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(file);
    const RunResult r = tessatest::Run(argv);
    Check c;
    c.code = r.code;
    c.output = r.output;
    for (size_t at = r.output.find("WARNING"); at != std::string::npos; at = r.output.find("WARNING", at + 1))
      ++c.warnings;
    return c;
  }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

private:
  static std::unique_ptr<tessatest::TempFolder> folder_;
};

std::unique_ptr<tessatest::TempFolder> HostileShapes::folder_;

// Files qpdf reads: vrimg counts what qpdf's page list holds. For the others
// the count the file's structure gives is stated.
struct CountCase {
  const char* file;
  const char* password;
  int stated;  // -2: qpdf's page list is the judge
};
const CountCase kCounts[] = {
    {"version-2.0.pdf", "", -2},        {"deep-tree.pdf", "", -2},
    {"untyped-nodes.pdf", "", -2},      {"direct-kids.pdf", "", -2},
    {"page-twice.pdf", "", -2},         {"aes256-unsigned-p.pdf", "u", -2},
    {"rc4-length-41.pdf", "u", -2},     {"wrong-entry.pdf", "", -2},
    {"objstm-self.pdf", "", -2},        {"prev-mid-section.pdf", "", -2},
    {"objstm-many.pdf", "", -2},        {"page-listed-often.pdf", "", -2},
    // One damage kind each, repaired as qpdf repairs it.
    {"syntax-array-token.pdf", "", -2},        {"syntax-key-not-name.pdf", "", -2},
    {"syntax-duplicate-key.pdf", "", -2},      {"syntax-dict-cut-by-endobj.pdf", "", -2},
    {"syntax-dict-cut-by-stream.pdf", "", -2}, {"syntax-hex-string.pdf", "", -2},
    {"syntax-trailer.pdf", "", -2},            {"xref-prev-loop.pdf", "", -2},
    {"xref-prev-broken.pdf", "", -2},          {"xref-entry-other-object.pdf", "", -2},
    {"xref-objstm-not-one.pdf", "", -2},       {"xref-trailer-unparsable.pdf", "", -2},
    {"xref-no-header.pdf", "", -2},            {"xref-no-startxref.pdf", "", -2},
    {"xref-root-in-trailer.pdf", "", -2},
    // A loop in /Kids: the two pages reached stand.
    {"kids-loop.pdf", "", 2},
    // Cross-reference stream found only by the rebuild (qpdf's rebuild does
    // not look into object streams).
    {"xrefstm-bad-startxref.pdf", "", 1},
    // Object 7 lies in "object stream" 6, which is no stream: no page.
    {"objstm-chain.pdf", "", 0},
    // 2^40 leaves from a few KiB: refused, not walked.
    {"doubled-kids.pdf", "", -1},
    // Copies of its repeats far beyond the file's size: refused, not made.
    {"large-page-listed-often.pdf", "", -1},
    {"trailer-strings.pdf", "", -1},
    {"trailer-dicts.pdf", "", -1},
};

TEST_F(HostileShapes, PageCountsAgreeWithQpdfsPageList) {
  for (const CountCase& c : kCounts) {
    SCOPED_TRACE(c.file);
    const std::string file = File(c.file);
    std::vector<std::string> args{"f20", file};
    if (*c.password) args.insert(args.end(), {"-openpwd", c.password});
    args.push_back("end");
    const int expected = c.stated == -2 ? QpdfPages(file, c.password) : c.stated;
    EXPECT_EQ(Vrimg(args).code, expected);
  }
}

TEST_F(HostileShapes, RewrittenFilesPassQpdfCheckWithoutNewWarnings) {
  const char* const kFiles[][2] = {
      {"version-2.0.pdf", ""},     {"deep-tree.pdf", ""},       {"untyped-nodes.pdf", ""},
      {"direct-kids.pdf", ""},     {"page-twice.pdf", ""},      {"kids-loop.pdf", ""},
      {"wrong-entry.pdf", ""},     {"objstm-self.pdf", ""},     {"prev-mid-section.pdf", ""},
      {"aes256-unsigned-p.pdf", "u"}, {"rc4-length-41.pdf", "u"}, {"xrefstm-bad-startxref.pdf", ""},
      {"objstm-many.pdf", ""},
  };
  for (const auto& [name, password] : kFiles) {
    SCOPED_TRACE(name);
    const std::string input = File(name);
    const std::string output = Folder() + "out-" + name;
    std::vector<std::string> args{"f22", input, output};
    if (*password) args.insert(args.end(), {"-u", password});
    args.push_back("end");
    ASSERT_EQ(Vrimg(args).code, 0);
    const Check before = QpdfCheck(input, password);
    const Check after = QpdfCheck(output, "");
    EXPECT_LE(after.warnings, before.warnings) << after.output;
    if (before.code == 0) {
      EXPECT_EQ(after.code, 0) << after.output;
    }
    EXPECT_NE(after.code, 2) << after.output;
    const std::string which = name;
    if (which == "version-2.0.pdf") {
      EXPECT_EQ(tessatest::ReadWholeFile(output).substr(0, 8), "%PDF-2.0");
      EXPECT_NE(after.output.find("PDF Version: 2.0"), std::string::npos) << after.output;
    }
    if (which == "wrong-entry.pdf") {
      // The member of /Contents whose entry points at the other one is
      // found where it stands in the file: both drawings are in the copy.
      const RunResult json = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=pages", output});
      const size_t from = json.output.find("\"contents\": [");
      ASSERT_NE(from, std::string::npos) << json.output;
      const std::string contents = json.output.substr(from, json.output.find(']', from) - from);
      EXPECT_NE(contents.find(','), std::string::npos) << contents;
    }
  }
}

// What the reader repairs, every rewrite writes out whole: the copy of each
// damaged shape passes qpdf's check, and holds the pages qpdf finds.
TEST_F(HostileShapes, RepairedFilesRewriteClean) {
  for (const char* name :
       {"syntax-array-token.pdf", "syntax-key-not-name.pdf", "syntax-duplicate-key.pdf",
        "syntax-dict-cut-by-endobj.pdf", "syntax-dict-cut-by-stream.pdf", "syntax-hex-string.pdf",
        "syntax-trailer.pdf", "xref-prev-loop.pdf", "xref-prev-broken.pdf", "xref-entry-other-object.pdf",
        "xref-objstm-not-one.pdf", "xref-trailer-unparsable.pdf", "xref-no-header.pdf", "xref-no-startxref.pdf",
        "xref-root-in-trailer.pdf", "page-twice.pdf", "page-listed-often.pdf"}) {
    SCOPED_TRACE(name);
    const std::string input = File(name);
    const std::string output = Folder() + "repaired-" + name;
    const RunResult r = Vrimg({"f22", input, output, "end"});
    ASSERT_EQ(r.code, 0) << r.output;
    const Check after = QpdfCheck(output, "");
    EXPECT_EQ(after.code, 0) << after.output;
    EXPECT_EQ(QpdfPages(output, ""), QpdfPages(input, ""));
  }
}

TEST_F(HostileShapes, EveryCommandEndsOnItsOwn) {
  // f20, f21 and f22 on every shape: a result, whatever it is, within the
  // time limit, and no sanitizer report.
  for (const char* name : {"objstm-chain.pdf", "trailer-strings.pdf", "trailer-dicts.pdf", "doubled-kids.pdf",
                           "objstm-many.pdf", "jpeg-24000.pdf", "kids-loop.pdf", "large-page-listed-often.pdf"}) {
    SCOPED_TRACE(name);
    const std::string input = File(name);
    const std::string report = Folder() + "report-" + name + ".txt";
    const std::string output = Folder() + "all-" + name;
    const RunResult count = Vrimg({"f20", input, "end"});
    const RunResult info = Vrimg({"f21", input, report, "aaa"});
    const RunResult rewrite = Vrimg({"f22", input, output, "-i", "end"});
    EXPECT_GE(count.code, -1);
    // Whatever the result, a rewritten file that exists is whole.
    if (Exists(output)) {
      EXPECT_NE(QpdfCheck(output, "").code, 2);
    }
    (void)info;
    (void)rewrite;
    // The document commands too: a merge list, a split, an in-place rewrite
    // of a copy, which stays as it was when the rewrite fails. What they
    // write is whole (qpdf's check of the huge picture is left out: it
    // takes qpdf half a minute).
    if (std::string(name) == "objstm-many.pdf") continue;  // slow under the sanitizers, and no trap for them
    const std::string merged = Folder() + "merged-" + name, copy = Folder() + "copy-" + name;
    const std::string piece = Folder() + "piece-" + name;
    std::filesystem::copy_file(input, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string before = tessatest::ReadWholeFile(copy);
    const std::pair<int, std::string> written[] = {
        {Vrimg({"f5m", input + "+" + input, merged, "-newbkms", "True", "end"}).code, merged},
        {Vrimg({"f5s", input, piece, "-pages", "0", "end"}).code, piece},
        {Vrimg({"f2n", copy, "-lin", "True", "end"}).code, copy},
    };
    for (const auto& [code, file] : written) {
      if (code != 0) {
        EXPECT_TRUE(file != copy || tessatest::ReadWholeFile(copy) == before);
        continue;
      }
      if (std::string(name) != "jpeg-24000.pdf") {
        EXPECT_NE(QpdfCheck(file, "").code, 2) << file;
      }
    }
  }
}

TEST_F(HostileShapes, UseAfterFreeShapeReadsInProcess) {
  // Object 6 comes from an object stream and names a stream that is not
  // one; the catalog points at 6. Reading (or failing) must not touch freed
  // memory (ASan would stop the test).
  for (bool onDemand : {true, false}) {
    try {
      auto reader = pdfcore::TPDFReader::Create(File("objstm-chain.pdf"), "", onDemand, true);
      EXPECT_EQ(reader->GetPageCount(), 0);
      ASSERT_NE(reader->PagesRoot, nullptr);
      // The root reads whole, mended to the tree walked: its one kid reads
      // as null and leaves it.
      EXPECT_EQ(reader->PagesRoot->GetNumber("Count")->IntValue, 0);
      ASSERT_NE(reader->PagesRoot->GetArray("Kids"), nullptr);
      EXPECT_EQ(reader->PagesRoot->GetArray("Kids")->Count(), 0);
    } catch (const pdfbase::EPDFError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(HostileShapes, DecodedBudgetStopsTheRewrite) {
  const std::string input = File("flate-bombs.pdf");
  // Four streams of 6 MiB each against a budget of 16 MiB.
  const std::string refused = Folder() + "budget-refused.pdf";
  const RunResult r = Vrimg({"f22", input, refused, "end"}, {"VRIMG_DECODEDBUDGET=16777216"});
  EXPECT_EQ(r.code, -210);
  EXPECT_NE(r.output.find("exceeds the budget"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists(refused));
  // Within the default budget the large streams go through the spill file.
  const std::string kept = Folder() + "budget-kept.pdf";
  EXPECT_EQ(Vrimg({"f22", input, kept, "end"}).code, 0);
  EXPECT_EQ(QpdfCheck(kept, "").code, 0);
}

TEST_F(HostileShapes, EncryptedInputNeedsItsPassword) {
  const std::string input = File("aes256-unsigned-p.pdf");
  for (const char* password : {"", "wrong"}) {
    SCOPED_TRACE(password);
    const std::string output = Folder() + "enc-" + std::string(password) + ".pdf";
    std::vector<std::string> args{"f22", input, output};
    if (*password) args.insert(args.end(), {"-u", password});
    args.push_back("end");
    EXPECT_EQ(Vrimg(args).code, -200);
    EXPECT_FALSE(Exists(output)) << "no copy of undecryptable data";
  }
  // /P written unsigned reads as the same 32-bit pattern.
  auto reader = pdfcore::TPDFReader::Create(input, "u", true, true);
  const RunResult qpdf = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=u", input});
  const size_t at = qpdf.output.find("P = ");
  ASSERT_NE(at, std::string::npos) << qpdf.output;
  EXPECT_EQ(reader->Permissions, std::atoi(qpdf.output.c_str() + at + 4));
}

TEST_F(HostileShapes, ANonRegularInputFailsAtOnce) {
  const std::string fifo = Folder() + "input.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Vrimg({"f20", fifo, "end"}).code, -1);
  EXPECT_EQ(Vrimg({"f22", fifo, Folder() + "fifo-out.pdf", "end"}).code, -200);
  EXPECT_FALSE(Exists(Folder() + "fifo-out.pdf"));
}

// Whatever the reader mends to read a document, its information record
// says so; a document read as it stands says nothing.
TEST_F(HostileShapes, TheInformationRecordTellsEveryRepair) {
  struct Case {
    const char* file;
    const char* password;
    bool repaired;
  };
  const Case kCases[] = {
      {"version-2.0.pdf", "", false},       {"deep-tree.pdf", "", false},
      {"untyped-nodes.pdf", "", false},     {"objstm-many.pdf", "", false},
      {"aes256-unsigned-p.pdf", "u", false}, {"page-twice.pdf", "", true},
      {"kids-loop.pdf", "", true},          {"direct-kids.pdf", "", true},
      {"wrong-entry.pdf", "", true},        {"objstm-self.pdf", "", true},
      {"prev-mid-section.pdf", "", true},   {"xrefstm-bad-startxref.pdf", "", true},
      {"rc4-length-41.pdf", "u", true},     {"syntax-array-token.pdf", "", true},
      {"syntax-key-not-name.pdf", "", true}, {"syntax-duplicate-key.pdf", "", true},
      {"syntax-dict-cut-by-endobj.pdf", "", true}, {"syntax-dict-cut-by-stream.pdf", "", true},
      {"syntax-hex-string.pdf", "", true},  {"syntax-trailer.pdf", "", true},
      {"xref-prev-loop.pdf", "", true},     {"xref-prev-broken.pdf", "", true},
      {"xref-entry-other-object.pdf", "", true}, {"xref-objstm-not-one.pdf", "", true},
      {"xref-trailer-unparsable.pdf", "", true}, {"xref-no-header.pdf", "", true},
      {"xref-no-startxref.pdf", "", true},  {"xref-root-in-trailer.pdf", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    pdftool::TdocprobeParams info;
    ASSERT_EQ(pdftool::ReadPDFDocumentInfo(File(c.file), c.password, info), 0);
    EXPECT_EQ(info.Repaired, c.repaired);
    info.FreeObjects();
    // The report the information object reads carries it too.
    const std::string report = Folder() + "repairs-" + c.file + ".txt";
    std::vector<std::string> environment;
    if (*c.password) environment.push_back(std::string("VRIMG_OPENPWD=") + c.password);
    EXPECT_EQ(Vrimg({"f21", File(c.file), report, "aaa"}, environment).code, 0);
    pdftool::TdocprobeParams read;
    EXPECT_EQ(pdftool::ReadInfoMarkerText(tessatest::ReadWholeFile(report), read), pdftool::kInfoMarkerBlocks);
    EXPECT_EQ(read.Repaired, c.repaired);
  }
}

TEST_F(HostileShapes, InformationRecordKeepsTheMajorVersion) {
  pdftool::TdocprobeParams info;
  ASSERT_EQ(pdftool::ReadPDFDocumentInfo(File("version-2.0.pdf"), "", info), 0);
  EXPECT_EQ(info.VersionMajor, 2);
  EXPECT_EQ(info.VersionDigit, '0');
  info.FreeObjects();
}

}  // namespace
