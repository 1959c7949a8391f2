/*
 * Starts child processes for the tests, gathers what they report, and builds small PDFs for them
 * to work on. A single run passes from Vrimg, which puts the program path in front of the
 * arguments, to Run, which fills in the options of the shared runner. A batch goes through
 * VrimgAll, whose threads each call Vrimg. VrimgCleanOutputs turns option lists into such a batch
 * and judges the written files once every run has ended.
 */
#include "pdf/tool/tests/VrimgTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/support/PdfCorpus.h"

namespace vrimgtest {

RunOutcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
               bool resultChannel, const std::string& workFolder) {
  tessatest::RunOptions options;
  options.environment = extraEnvironment;
  options.resultChannel = resultChannel;
  options.workFolder = workFolder;
  const tessatest::RunResult r = tessatest::Run(argv, options);
  // Not fatal, so the outcome is still returned. VrimgAll gets here on its own threads, where a
  // SCOPED_TRACE of the calling test is not shown; argv[0] is the only hint.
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
  // Jobs, outputs and outcomes share one index, so outcomes[1] belongs to out1.pdf.
  const std::vector<RunOutcome> outcomes = VrimgAll(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    EXPECT_EQ(outcomes[i].result, 0) << outcomes[i].output;
    ExpectQpdfClean(outputs[i]);
  }
  return outputs;
}

std::vector<RunOutcome> VrimgAll(const std::vector<VrimgJob>& jobs) {
  // Sized before the threads start: each writes only its own elements and the vector never moves,
  // so no lock is needed.
  std::vector<RunOutcome> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // The atomic step gives each index to one worker. Every worker takes one index too many before
    // it stops: two jobs leave next at 4.
    for (size_t i; (i = next++) < jobs.size();) outcomes[i] = Vrimg(jobs[i].args, jobs[i].environment);
  };
  std::vector<std::thread> workers;
  for (size_t n = std::min<size_t>(4, jobs.size()); n > 0; --n) workers.emplace_back(worker);
  for (std::thread& t : workers) t.join();
  return outcomes;
}

std::string TaggedPdf(const std::string& tag, int pages) {
  std::vector<std::string> b;
  std::string kids;
  // Objects 1 to 3 are the catalog, page tree and font; page i is 4 + 2i and its content 5 + 2i.
  // Three pages give kids 4, 6 and 8, so the order of the push_back calls below must not change.
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  b.push_back("<</Type/Catalog/Pages 2 0 R>>");
  b.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + "/MediaBox[0 0 300 300]>>");
  b.push_back("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  for (int i = 0; i < pages; ++i) {
    b.push_back("<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>>>/Contents " + std::to_string(5 + 2 * i) +
                " 0 R>>");
    // The tag goes unescaped into a PDF string, so it must hold no backslash or unbalanced
    // parenthesis.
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

}  // namespace vrimgtest
