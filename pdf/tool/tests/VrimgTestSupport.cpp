#include "VrimgTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/PdfCorpus.h"
#include "platform/text.h"

namespace vrimgtest {

namespace fs = std::filesystem;

RunOutcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
               bool resultChannel, const std::string& workFolder) {
  tessatest::RunOptions options;
  options.environment = extraEnvironment;
  options.resultChannel = resultChannel;
  options.workFolder = workFolder;
  const tessatest::RunResult r = tessatest::Run(argv, options);
  EXPECT_TRUE(r.exited) << argv[0];
  return RunOutcome{r.code, r.fromChannel, r.output};
}

RunOutcome Vrimg(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                 bool resultChannel, const std::string& workFolder) {
  std::vector<std::string> argv{VRIMG_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, extraEnvironment, resultChannel, workFolder);
}

std::vector<std::string> VrimgCleanOutputs(const std::string& code, const std::string& input,
                                           const TempFolder& folder,
                                           const std::vector<std::vector<std::string>>& optionLists) {
  std::vector<VrimgJob> jobs;
  std::vector<std::string> outputs;
  for (size_t i = 0; i < optionLists.size(); ++i) {
    outputs.push_back(folder.Path("out" + std::to_string(i) + ".pdf"));
    std::vector<std::string> args{code, input, outputs.back()};
    args.insert(args.end(), optionLists[i].begin(), optionLists[i].end());
    args.push_back("end");
    jobs.push_back({args, {}});
  }
  const std::vector<RunOutcome> outcomes = VrimgAll(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    EXPECT_EQ(outcomes[i].result, 0) << outcomes[i].output;
    const RunOutcome check = Run({"/usr/bin/qpdf", "--check", outputs[i]}, {}, false);
    EXPECT_EQ(check.result, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  }
  return outputs;
}

std::vector<RunOutcome> VrimgAll(const std::vector<VrimgJob>& jobs) {
  std::vector<RunOutcome> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < jobs.size();) outcomes[i] = Vrimg(jobs[i].args, jobs[i].environment);
  };
  std::vector<std::thread> workers;
  for (size_t n = std::min<size_t>(4, jobs.size()); n > 0; --n) workers.emplace_back(worker);
  for (std::thread& t : workers) t.join();
  return outcomes;
}

namespace {
std::string Utf16BEHex(const std::string& utf8) {
  std::u16string wide = platform::text::Utf8ToUtf16(utf8);
  std::string hex = "<FEFF";
  char buf[8];
  for (char16_t c : wide) {
    std::snprintf(buf, sizeof buf, "%04X", unsigned(c));
    hex += buf;
  }
  return hex + ">";
}
}  // namespace

void WriteHandMadePDF(const std::string& file) {
  const std::string content = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /PageLayout /TwoColumnLeft /PageMode "
      "/UseOutlines /ViewerPreferences << /HideToolbar true /CenterWindow false >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 90 /Resources << >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
      "<< /Title (Chapter) /Parent 8 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title " + Utf16BEHex(kTitle) + " /Author (" + kAuthor + ") /Producer (" + kProducer +
          ") /Creator (vrimg tests) /Subject (Corpus) /Keywords (one two) "
          "/CreationDate (D:20240102030405Z) >>",
  };
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char buf[32];
  for (size_t off : offsets) {
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 10 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(file, std::ios::binary) << pdf;
}

std::vector<CorpusFile> BuildCorpus(const TempFolder& folder) {
  const std::string base = folder.Path("hand.pdf");
  WriteHandMadePDF(base);
  std::vector<CorpusFile> corpus{{"hand", base, "", 0}};
  struct Variant {
    const char* name;
    std::vector<std::string> options;
    const char* password;
    int revision;
  } variants[] = {
      {"classic", {"--object-streams=disable"}, "", 0},
      {"objstm", {"--object-streams=generate"}, "", 0},
      {"linearized", {"--linearize"}, "", 0},
      {"rc4-40", {"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}, "user", 2},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--"}, "user", 3},
      {"aes-128", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}, "user", 4},
      {"aes-256-r5", {"--encrypt", "user", "owner", "256", "--force-R5", "--"}, "user", 5},
      {"aes-256-r6", {"--encrypt", "user", "owner", "256", "--"}, "user", 6},
      {"empty-user", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}, "", 4},
  };
  for (const Variant& v : variants) {
    CorpusFile f{v.name, folder.Path(std::string(v.name) + ".pdf"), v.password, v.revision};
    std::vector<std::string> argv{"/usr/bin/qpdf"};
    argv.insert(argv.end(), v.options.begin(), v.options.end());
    argv.insert(argv.end(), {base, f.path});
    RunOutcome r = Run(argv, {}, false);
    EXPECT_EQ(r.result, 0) << v.name << ": " << r.output;
    corpus.push_back(f);
  }
  return corpus;
}

const std::vector<CorpusFile>& SharedCorpus() {
  static TempFolder folder;
  static const std::vector<CorpusFile> corpus = BuildCorpus(folder);
  return corpus;
}

std::string TaggedPdf(const std::string& tag, int pages) {
  std::vector<std::string> b;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  b.push_back("<</Type/Catalog/Pages 2 0 R>>");
  b.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + "/MediaBox[0 0 300 300]>>");
  b.push_back("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  for (int i = 0; i < pages; ++i) {
    b.push_back("<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>>>/Contents " + std::to_string(5 + 2 * i) +
                " 0 R>>");
    const std::string text = "BT /F1 12 Tf 20 100 Td (" + tag + std::to_string(i + 1) + ") Tj ET";
    b.push_back("<</Length " + std::to_string(text.size()) + ">>stream\n" + text + "\nendstream");
  }
  return tessatest::MakePdf(b, "/Root 1 0 R");
}

void TaggedFiles::SetUp() {
  tessatest::WriteWholeFile(a, TaggedPdf("A", 2));
  tessatest::WriteWholeFile(b, TaggedPdf("B", 1));
  tessatest::WriteWholeFile(c, TaggedPdf("C", 4));
}

void ExpectClean(const std::string& file, const std::string& password) {
  const auto check = tessatest::Run({"/usr/bin/qpdf", "--check", "--password=" + password, file});
  EXPECT_EQ(check.code, 0) << file << "\n" << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << file << "\n" << check.output;
}

std::string PageText(const std::string& file, int page, const std::string& password) {
  const std::string n = std::to_string(page);
  std::string t =
      tessatest::Run({"/usr/bin/pdftotext", "-q", "-upw", password, "-f", n, "-l", n, file, "-"}).output;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
  return t;
}

}  // namespace vrimgtest
