// The print-system backend against a private server, judged by what the
// server's own tools and its output files say.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

#include "platform/tests/cupsd_fixture.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spooler.h"

namespace platform::spooler {
namespace {

// Gives every test a private server, a HOME inside the server's folder and a spooler with one
// PostScript and one PCL driver.
class CupsSpoolerTest : public ::testing::Test {
protected:
  void SetUp() override {
    TESSA_START_CUPSD(server_);
    if (const char* home = getenv("HOME")) oldHome_ = home;
    // RunClient is later given this same folder as HOME, so that the client programs see the
    // settings the spooler stored for this account.
    setenv("HOME", (server_.Folder() + "converter").c_str(), 1);
    spooler_ = MakeCupsSpooler(server_.Folder() + "configs",
                               {{"Varnel Converter", "drv:///sample.drv/generic.ppd"},
                                {"Generic PCL", "drv:///sample.drv/generpcl.ppd"}});
  }
  void TearDown() override {
    // The spooler is made after HOME is changed, so without one SetUp ended early and oldHome_ may
    // hold nothing worth restoring.
    if (spooler_) setenv("HOME", oldHome_.c_str(), 1);
  }

  // A one-page US Letter PDF written by hand.
  std::string MakePdf() {
    const std::string content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    std::string objs[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(objs); ++i) {
      // The cross-reference table needs the byte at which each object begins, so the length is
      // taken before the object is appended. The header is 9 bytes long, which makes the first
      // offset 9.
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // Six entries: the five objects and the free entry 0 that PDF requires. Another object means
    // changing this count and /Size in the trailer.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t off : offsets) {
      char line[32];
      // An entry must be exactly 20 bytes long, as readers find it by counting. The blank before
      // the line break is one of them.
      snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
      pdf += line;
    }
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string path = server_.Folder() + "letter.pdf";
    EXPECT_TRUE(fs::WriteFile(path, pdf));
    return path;
  }

  // Standard output of a client program of the print system run with HOME.
  std::string RunClient(const std::vector<std::string>& argv, const std::string& home) {
    const std::string out = server_.Folder() + "client.out";
    process::StartOptions options;
    // HOME goes to the client alone, so a test can ask as another account without changing its own
    // environment. The C locale keeps the output untranslated for the text searches.
    options.outputFile = out;
    options.extraEnvironment = {"HOME=" + home, "LANG=C", "LC_ALL=C"};
    options.resultChannel = false;
    process::WaitOptions wait;
    wait.timeLimitSeconds = 60;
    process::Run(argv, options, wait);
    // The outcome of the run is not looked at; a client that wrote no file gives "", and the
    // expectations then judge that.
    return fs::ReadFile(out, 1 << 20).value_or("");
  }

  testing::PrivateCupsd server_;
  std::string oldHome_;
  std::unique_ptr<Spooler> spooler_;
};

// The four whole numbers of the first "%%BoundingBox:" line that holds four
// (a header may say "(atend)" and leave them to the trailer); none without.
std::vector<long> BoxNumbers(const std::string& text) {
  for (size_t at = text.find("%%BoundingBox: "); at != std::string::npos; at = text.find("%%BoundingBox: ", at + 1)) {
    // The marker is 15 characters long, so this is the rest of its line. On a last line without a
    // line break the length becomes huge and substr stops at the end of the text.
    std::istringstream line(text.substr(at + 15, text.find('\n', at) - at - 15));
    std::vector<long> numbers;
    for (long n; line >> n;) numbers.push_back(n);
    // The end of the line must be what stopped the reading. "(atend)" stops it at once without
    // reaching the end, and so does the point in a fraction, and the search goes on to the next
    // marker.
    if (line.eof() && numbers.size() == 4) return numbers;
  }
  return {};
}

// The bounding box of the output's page, as the PostScript document says it.
std::string BoundingBox(const std::string& ps) {
  const std::vector<long> box = BoxNumbers(ps);
  // An empty result equals none of the boxes expected, so a missing or negative box fails the
  // test.
  if (box.size() != 4 || box[0] < 0 || box[1] < 0) return "";
  return std::to_string(box[0]) + " " + std::to_string(box[1]) + " " + std::to_string(box[2]) + " " +
         std::to_string(box[3]);
}

// Where the marks of the page lie, as Ghostscript renders them: a line of
// text is wide when upright and tall when turned.
std::string InkBox(const std::string& psFile, const std::string& folder) {
  const std::string out = folder + "bbox.out";
  process::StartOptions options;
  options.outputFile = out;
  options.resultChannel = false;
  process::WaitOptions wait;
  wait.timeLimitSeconds = 60;
  // The bbox device draws no page; it reports the smallest box around the marks, whose corners
  // BoxNumbers then picks out.
  process::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", psFile}, options, wait);
  const std::vector<long> box = BoxNumbers(fs::ReadFile(out, 1 << 16).value_or(""));
  if (box.size() != 4) return "";
  // "Hello" at 24 points is roughly 55 points wide and under 20 high, so upright it is clearly
  // wide, and turned by a quarter the two change places.
  return box[2] - box[0] > box[3] - box[1] ? "wide" : "tall";
}

TEST_F(CupsSpoolerTest, FilePortReceivesPostScriptOnTheChosenPaper) {
  const std::string port = server_.Folder() + "out/job.ps";
  ASSERT_TRUE(spooler_->AddPort(port));
  ASSERT_EQ(spooler_->CreatePrinter("Varnel Converter", port, "Varnel Converter"), kOk);
  ASSERT_TRUE(spooler_->ChangeDeviceSettings("Varnel Converter", {.paperSize = 9, .orientation = 1}));
  const std::string pdf = MakePdf();

  // The changes add up: the Letter row names no orientation and keeps the landscape of the row
  // before. The box stays upright in landscape, 595 by 842 for A4, because the sheet is the same
  // and the text is turned on it; the ink has to show the difference.
  struct Case {
    const char* what;
    DeviceChange change;
    const char* box;
    const char* ink;
  } cases[] = {
      {"A4 portrait", {}, "0 0 595 842", "wide"},
      {"A4 landscape", {.orientation = 2}, "0 0 595 842", "tall"},
      {"Letter landscape", {.paperSize = 1}, "0 0 612 792", "tall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(spooler_->ChangeDeviceSettings("Varnel Converter", c.change));
    // Removes the previous job's output, so the file read below can only come from this job.
    fs::DeleteTree(port);
    std::string why;
    ASSERT_TRUE(server_.PrintAndWait(QueueName("Varnel Converter"), pdf, &why)) << why;
    auto ps = fs::ReadFile(port, 64 << 20);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->rfind("%!PS-Adobe", 0), 0u);
    EXPECT_EQ(BoundingBox(*ps), c.box);
    EXPECT_EQ(InkBox(port, server_.Folder()), c.ink);
  }
}

TEST_F(CupsSpoolerTest, QueuesCarryNamesWithoutBlanksAndDriversTheirLanguage) {
  ASSERT_EQ(spooler_->CreatePrinter("Varnel Converter", "FILE:", "Varnel Converter"), kOk);
  ASSERT_EQ(spooler_->CreatePrinter("Plain PCL", "FILE:", "Generic PCL"), kOk);
  const std::string listed = RunClient({"/usr/bin/lpstat", "-v"}, server_.Folder() + "converter");
  EXPECT_NE(listed.find("Varnel_Converter"), std::string::npos) << listed;
  // A printer on "FILE:" has no file to write to, and its queue is listed with the null device.
  EXPECT_NE(listed.find(": ///dev/null"), std::string::npos) << listed;
  EXPECT_TRUE(spooler_->GetPrinter("Varnel Converter")->postScript);
  EXPECT_FALSE(spooler_->GetPrinter("Plain PCL")->postScript);
  EXPECT_EQ(spooler_->GetPrinter("Plain PCL")->driver, "Generic PCL");
}

TEST_F(CupsSpoolerTest, DefaultPrinterChangesOnlyForTheConvertersAccount) {
  ASSERT_EQ(spooler_->CreatePrinter("Varnel Converter", "FILE:", "Varnel Converter"), kOk);
  const std::string mine = server_.Folder() + "converter";
  const std::string other = server_.Folder() + "other";
  ASSERT_TRUE(fs::ForceDirectories(other));
  // Asked before the change, to show that the queue did not become the default merely by being
  // created.
  EXPECT_EQ(RunClient({"/usr/bin/lpstat", "-d"}, mine).find("Varnel_Converter"), std::string::npos);

  ASSERT_TRUE(spooler_->SetDefaultPrinter("Varnel Converter"));
  EXPECT_NE(RunClient({"/usr/bin/lpstat", "-d"}, mine).find("Varnel_Converter"), std::string::npos);
  // The same server gives another HOME a different answer, so the choice is kept with the account
  // and not as the server's default.
  EXPECT_EQ(RunClient({"/usr/bin/lpstat", "-d"}, other).find("Varnel_Converter"), std::string::npos);
}

}  // namespace
}  // namespace platform::spooler
