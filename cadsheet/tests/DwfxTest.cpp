// `cadsheet` on a DWFx drawing the test makes (three sheets: A3, A4
// landscape, and one titled "Model"), printing through a private print
// server to a queue whose port is a file; each collected file rendered by
// Ghostscript at its size.
#include "platform/fs.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {


// One private print server, its two printers and the drawing are made once and shared by the
// tests; each test has its own output folder. The program runs as a separate process, judged by
// its result, output, files and print jobs.
class Dwfx : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new platform::testing::PrivateCupsd;
    std::string why;
    // A server that cannot start is no failure: the reason is kept in skip_ and each test skips
    // itself in SetUp.
    if (!server_->Start(&why)) {
      skip_ = why;
      return;
    }
    platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
        server_->Folder() + "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
    auto spooler = platform::spooler::Current();
    port_ = server_->Folder() + "out/plotter.ps";
    spooler->AddPort(port_);
    spooler->CreatePrinter("Sheet Plotter", port_, "Varnel Converter");
    // A printer that prints the sheets itself: its port is no file.
    spooler->CreatePrinter("Desk Printer", std::string(platform::spooler::kNullPort), "Varnel Converter");
    drawing_ = server_->Folder() + "out/plan.dwfx";
    tessatest::Run({"/usr/bin/python3", TESSA_MAKE_DWFX, drawing_});
  }
  static void TearDownTestSuite() {
    // The spooler is let go before the server it was set up for is deleted.
    platform::spooler::SetCurrent(nullptr);
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << "no private cupsd: " << skip_;
    // The result of the script that makes the drawing is not looked at, so a drawing it failed to
    // make is caught here.
    ASSERT_TRUE(platform::fs::FileExists(drawing_));
  }

  tessatest::RunResult Sheet(const std::string& drawing, const std::vector<std::string>& more = {},
                             const std::string& printer = "Sheet Plotter") {
    std::vector<std::string> argv{TESSA_CADSHEET_PROGRAM, "-ftp", drawing, "-prn", printer, "-ofld", out_};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back("aaa");
    tessatest::RunOptions o;
    // The program's failure results are negative, which a plain exit status of 0 to 255 cannot
    // carry, so they are taken from the result channel.
    o.resultChannel = true;
    o.timeLimitSeconds = 240;
    return tessatest::Run(argv, o);
  }
  std::string Read(const std::string& name) { return platform::fs::ReadFile(out_ + name, 1 << 24).value_or("<none>"); }
  // Width and height in points of a collected file, as Ghostscript renders it.
  std::pair<double, double> SizeOf(const std::string& name) {
    const std::string pdf = out_ + name + ".pdf";
    tessatest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
                    out_ + name});
    const std::string info = tessatest::Run({"/usr/bin/pdfinfo", pdf}).output;
    double w = 0, h = 0;
    const auto at = info.find("Page size:");
    // 10 is the length of "Page size:". Without that line the size stays 0 x 0, so the comparison
    // in the test fails.
    if (at != std::string::npos) std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h);
    return {w, h};
  }

  static inline platform::testing::PrivateCupsd* server_ = nullptr;
  static inline std::string skip_, port_, drawing_;
  tessatest::TempFolder dir_{"dwfx"};
  std::string out_ = dir_ / "ps_files/";
};

// The sheets are 297 x 420, 297 x 210 and 210 x 297 mm, and 297 mm is 297 / 25.4 x 72 = 842
// points. Without -page each is printed at its own size. "default" takes sheet 1, which this
// viewer always gives as current, and "0" is compared with the titles and matches none.
TEST_F(Dwfx, TheChoiceGivesTheExpectedSheetsAtTheirSizes) {
  struct Case {
    std::string choice;
    int result;
    std::string titles;
    std::vector<std::pair<double, double>> sizes;
  } cases[] = {
      {"all", 0, "Floor plan\r\nSection A\r\nModel\r\n", {{842, 1191}, {842, 595}, {595, 842}}},
      {"3", 0, "Model\r\n", {{595, 842}}},
      {"Model", 0, "Model\r\n", {{595, 842}}},
      {" floor PLAN ", 0, "Floor plan\r\n", {{842, 1191}}},
      {"default", 0, "Floor plan\r\n", {{842, 1191}}},
      {"0", -3, "<none>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Clears the last case's files, which could otherwise stand in for ones this case failed to
    // make; the program makes the folder again itself.
    platform::fs::DeleteTree(platform::fs::ExcludeTrailingSlash(out_));
    const auto r = Sheet(drawing_, {"-cspace", c.choice});
    EXPECT_EQ(r.code, c.result) << r.output;
    EXPECT_EQ(Read("bookmarks.txt"), c.titles);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // The PostScript states whole points.
      const auto [w, h] = SizeOf(std::to_string(i + 1) + ".ps");
      EXPECT_NEAR(w, c.sizes[i].first, 1.5) << i + 1;
      EXPECT_NEAR(h, c.sizes[i].second, 1.5) << i + 1;
    }
    EXPECT_EQ(Read(std::to_string(c.sizes.size() + 1) + ".ps"), "<none>");
  }
}

// The printer named by the converter's name or as lpstat lists its queue
// prints; one the print system does not know ends the run saying so, with
// nothing written; one whose port is no file prints the sheets itself.
TEST_F(Dwfx, ThePrinterIsFoundByEitherNameOrTheRunSaysItIsUnknown) {
  // The queue is listed with an underscore for the space, which the second case below relies on.
  const std::string listed = tessatest::Run({"/usr/bin/lpstat", "-p"}).output;
  ASSERT_NE(listed.find("printer Sheet_Plotter "), std::string::npos) << listed;
  ASSERT_NE(listed.find("printer Desk_Printer "), std::string::npos) << listed;
  struct Case {
    std::string printer;
    int result;
    std::string said;  // in the run's output
    std::string titles;
    int files;
  } cases[] = {
      {"Sheet Plotter", 0, "", "Floor plan\r\nSection A\r\nModel\r\n", 3},
      {"Sheet_Plotter", 0, "", "Floor plan\r\nSection A\r\nModel\r\n", 3},
      {"Desk Printer", 0, "", "<none>", 0},
      {"No Such Plotter", -4,
       "cadsheet: A chosen sheet was not printed: unknown printer \"No Such Plotter\" (the print system has no such queue)",
       "earlier\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    platform::fs::DeleteTree(platform::fs::ExcludeTrailingSlash(out_));
    platform::fs::ForceDirectories(out_);
    // Planted for the unknown printer only: the program ends before RunCadSheet, which would
    // delete the list, so it must still be there.
    if (c.result != 0) tessatest::WriteWholeFile(out_ + "bookmarks.txt", "earlier\r\n");
    const auto r = Sheet(drawing_, {"-cspace", "all"}, c.printer);
    EXPECT_EQ(r.code, c.result) << r.output;
    if (!c.said.empty()) {
      EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
    EXPECT_EQ(Read("bookmarks.txt"), c.titles);
    for (int n = 1; n <= c.files; ++n) EXPECT_NE(Read(std::to_string(n) + ".ps").rfind("%!PS", 0), std::string::npos) << n;
    EXPECT_EQ(Read(std::to_string(c.files + 1) + ".ps"), "<none>");
  }
  // The desk printer's three sheets were printed and completed.
  const std::string done = tessatest::Run({"/usr/bin/lpstat", "-W", "completed", "-o", "Desk_Printer"}).output;
  size_t jobs = 0;
  // Each job is listed as Desk_Printer- and a number, and each sheet is a job of its own, so three
  // are expected from the one case that uses this printer.
  for (size_t at = done.find("Desk_Printer-"); at != std::string::npos; at = done.find("Desk_Printer-", at + 1)) ++jobs;
  EXPECT_EQ(jobs, 3u) << done;
}

TEST_F(Dwfx, OtherDrawingsAreRefusedAndNothingIsWritten) {
  platform::fs::ForceDirectories(out_);
  tessatest::WriteWholeFile(out_ + "bookmarks.txt", "earlier\r\n");
  // All three files exist, so it is the package check, not the missing-file test, that turns them
  // down: none is a zip with a fixed document sequence.
  const std::pair<const char*, const char*> others[] = {
      {"old.dwf", "(DWF V06.00)PK\x03\x04 sections"}, {"part.dwg", "AC1032\0\0\0\0 drawing"}, {"notes.txt", "plain words\n"}};
  for (const auto& [name, content] : others) {
    SCOPED_TRACE(name);
    const std::string file = dir_ / name;
    tessatest::WriteWholeFile(file, content);
    const auto r = Sheet(file);
    EXPECT_EQ(r.code, -2);
    EXPECT_NE(r.output.find("Unable to read the drawing: DWFx sheets only"), std::string::npos) << r.output;
    EXPECT_EQ(tessatest::FolderEntries(out_), std::vector<std::string>{"bookmarks.txt"});
    EXPECT_EQ(Read("bookmarks.txt"), "earlier\r\n");
  }
}

}  // namespace
