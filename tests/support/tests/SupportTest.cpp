/*
 * Tests of the shared helpers themselves: running programs, splitting words, growing limits,
 * scoped settings, and the PDF files other tests can start from. They compare the helpers with
 * outside evidence where there is some, such as a Python child, the C library's clock functions,
 * qpdf and pdfinfo.
 */
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tessatest;

TEST(Support, RunCapturesOutputAndStatusWithoutAShell) {
  RunOptions options;
  options.environment = {"X=from env"};
  // A shell would expand $HOME and run the echo; the expected output shows the argument arriving
  // unchanged.
  const RunResult r = tessatest::Run({"/usr/bin/python3", "-c",
                           "import os,sys; print(sys.argv[1]); print(os.environ['X'], file=sys.stderr); sys.exit(3)",
                           "$HOME; echo no shell"},
                          options);
  EXPECT_TRUE(r.started && r.exited);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.output, "$HOME; echo no shell\nfrom env\n");
  const auto batch = RunAll({{"/usr/bin/python3", "-c", "print(1)"}, {"/usr/bin/python3", "-c", "print(2)"}});
  ASSERT_EQ(batch.size(), 2u);
  // Results stand in the order of the commands, whichever child ended first.
  EXPECT_EQ(batch[1].output, "2\n");
}

TEST(Support, SplitWordsTakesTextLiterally) {
  // Quotes are ordinary characters, so the quoted text still splits at its double space and keeps
  // a quote on either half.
  const std::vector<std::string> expected{"-draw", "'point", "0,0'", "$HOME", "a&&b"};
  EXPECT_EQ(SplitWords("  -draw 'point  0,0' $HOME a&&b "), expected);
  EXPECT_TRUE(SplitWords("   ").empty());
}

// The limits a kill test is given: doubled until the attempt got far enough,
// never past the scaled bound, and the bound itself tried last.
TEST(Support, GrowingLimitsDoubleUpToTheScaledBound) {
  using std::chrono::milliseconds;
  // A bound of 5 s once scaled, whatever the suite's scale.
  const milliseconds bound(int64_t(5000 / TimeScale()));
  // Computed and not written as 5000, because both divisions and products are cut to whole
  // milliseconds: at a scale of 3 the bound is 1666 and the last limit 4998.
  const int64_t last = Scaled(bound).count();
  struct Case {
    int64_t enoughAt;  // the first limit that gets far enough (0: none)
    bool reached;
    std::vector<int64_t> tried;
  } cases[] = {
      {1000, true, {1000}},
      {4000, true, {1000, 2000, 4000}},
      {0, false, {1000, 2000, 4000, last}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> tried;
    const bool reached = WithGrowingLimit(
        [&](milliseconds limit) {
          tried.push_back(limit.count());
          // With enoughAt 4000 the limits 1000 and 2000 fall short and the third attempt succeeds;
          // 0 fails at each limit, the bound included.
          return c.enoughAt != 0 && limit.count() >= c.enoughAt;
        },
        milliseconds(1000), bound);
    EXPECT_EQ(reached, c.reached) << c.enoughAt;
    EXPECT_EQ(tried, c.tried) << c.enoughAt;
  }
}

TEST(Support, ScopedSettingsComeBack) {
  const char* before = std::getenv("TZ");
  // Copied, as the pointer may not outlive the changes below; the marker tells an unset TZ from an
  // empty one.
  const std::string saved = before ? before : "<unset>";
  {
    ScopedTimeZone tz("UTC0");
    std::tm tm{};
    const std::time_t noon = 1705320000;  // 2024-01-15 12:00 UTC
    ::localtime_r(&noon, &tm);
    EXPECT_EQ(tm.tm_hour, 12);
    // Ends before tz does, so it puts "UTC0" back first and tz then restores the state from before
    // the block.
    ScopedEnv unset("TZ", std::nullopt);
    EXPECT_EQ(std::getenv("TZ"), nullptr);
  }
  const char* after = std::getenv("TZ");
  EXPECT_EQ(after ? after : "<unset>", saved);

  TempFolder t;
  {
    ScopedFileSizeLimit limit(10);
    // 100 bytes against a limit of 10: the write has to report failure while the test program
    // lives on.
    EXPECT_FALSE(platform::fs::WriteFile(t / "big", std::string(100, 'x')));
  }
  // The same write succeeds once the guard is gone, so the limit was really lifted.
  EXPECT_TRUE(platform::fs::WriteFile(t / "big", std::string(100, 'x')));
  EXPECT_EQ(ReadWholeFile(t / "big").size(), 100u);
  // A single name: the write that was cut short left no other file behind.
  EXPECT_EQ(FolderEntries(t.path()), std::vector<std::string>{"big"});
}

// The hand-made files and qpdf's variants are what the judges say they are.
TEST(Support, CorpusFilesPassTheJudges) {
  TempFolder t;
  const std::string hand = t / "hand.pdf";
  WriteWholeFile(hand, MakeClassicPdf(3, "Hand Title", "Hand Author"));
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", hand}).code, 0);
  EXPECT_EQ(QpdfPageCount(hand), 3);
  EXPECT_EQ(PdfInfo(hand)["Title"], "Hand Title");
  const std::string outlined = t / "outlined.pdf";
  WriteWholeFile(outlined, MakeOutlinedPdf());
  ExpectQpdfClean(outlined);
  EXPECT_EQ(PdfInfo(outlined)["Title"], kOutlinedTitle);
  EXPECT_EQ(PdfInfo(outlined)["Pages"], std::to_string(kOutlinedPages));
  EXPECT_EQ(PdfPageText(outlined, 1), "Hello");
  const auto files = DeriveWithQpdf(hand, t.path());
  EXPECT_EQ(files.size(), 12u);
  for (const CorpusFile& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(QpdfPageCount(f.path, f.password), 3);
    // pdfinfo adds details after "yes" for an encrypted file, so two letters are compared; a
    // revision of 0 marks a variant without encryption.
    EXPECT_EQ(PdfInfo(f.path, f.password)["Encrypted"].substr(0, 2), f.revision ? "ye" : "no");
  }
}
