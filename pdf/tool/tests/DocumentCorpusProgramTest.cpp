// The document commands over the reader's corpus (damaged tables, object
// streams, every encryption): each output passes qpdf --check and keeps the
// pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

using tessatest::CorpusFile;

TEST(DocumentCommands, CorpusRewrites) {
  const tessatest::PdfCorpus& corpus = tessatest::PdfCorpus::Get();
  ASSERT_FALSE(corpus.Files.empty()) << corpus.Error;
  vrimgtest::TempFolder folder;
  std::vector<vrimgtest::VrimgJob> jobs;
  std::vector<int> pages;
  for (const CorpusFile& f : corpus.Files) {
    const int count = tessatest::QpdfPageCount(f.path, f.password);
    if (count < 0) continue;
    const std::vector<std::string> env{"VRIMG_OPENPWD=" + f.password};
    for (const char* code : {"f5", "f15", "f10", "f4"}) {
      std::vector<std::string> args{code, f.path, folder.Path(f.name + "-" + code + ".pdf")};
      if (std::string(code) == "f10") args.insert(args.end(), {"-p2", "A4", "-p5", "center"});
      if (std::string(code) == "f4") args.insert(args.end(), {"-ekeylength", "128", "-aes", "True"});
      args.push_back("end");
      jobs.push_back({args, env});
      pages.push_back(count);
    }
    // A merge list with a bookmark for the file, a split into one piece, and
    // an in-place rewrite of a copy (only unencrypted files: the rewrite
    // writes no encryption).
    jobs.push_back({{"f5m", f.path, folder.Path(f.name + "-f5m.pdf"), "-newbkms", "True", "end"}, env});
    pages.push_back(count);
    jobs.push_back({{"f5s", f.path, folder.Path(f.name + "-f5s.pdf"), "-pages", "0", "end"}, env});
    pages.push_back(count);
    if (f.password.empty()) {
      const std::string copy = folder.Path(f.name + "-f2n.pdf");
      std::filesystem::copy_file(f.path, copy);
      jobs.push_back({{"f2n", copy, copy, "-lin", "True", "-v", "6", "end"}, {}});
      pages.push_back(count);
    }
  }
  const auto outcomes = vrimgtest::VrimgAll(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string& out = jobs[i].args[2];
    SCOPED_TRACE(out);
    ASSERT_EQ(outcomes[i].result, 0) << outcomes[i].output;
    const std::string password = jobs[i].args[0] == "f4" ? "--password=tulvik" : "--password=";
    const auto check = tessatest::Run({"/usr/bin/qpdf", "--check", password, out});
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--show-npages", password, out}).output, std::to_string(pages[i]) + "\n");
  }
}

}  // namespace
