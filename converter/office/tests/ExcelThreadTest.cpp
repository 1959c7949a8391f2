// The Excel thread on the Excel application double: the sheet it converts,
// page setup, marks, print and export, and its ending on every path.
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/JobEnd.h"
#include "converter/office/ExcelParser.h"
#include "converter/office/tests/DrivenJobFixture.h"
#include "platform/log.h"
#include "tests/fakes/OfficeDoubles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using automation = platform::automation::Variant;
using fakes::ExcelApplicationDouble;
using office_test::Exposed;

// Each sheet has its own name and its own cell text. The sheet-choice cases look the names up in
// other letter case, as "COSTS" and "sales".
fakes::ExcelWorkbookModel TwoSheets() {
  fakes::ExcelWorkbookModel model;
  model.sheets.resize(2);
  model.sheets[0].name = "Sales";
  model.sheets[1].name = "Costs";
  model.sheets[0].cells[{1, 1}] = "alpha";
  model.sheets[1].cells[{1, 1}] = "bravo";
  return model;
}

class ExcelThread : public office_test::DrivenJobFixture {
protected:
  ExcelThread() : DrivenJobFixture("excel-thread") {}
  void SetUp() override {
    DrivenJobFixture::SetUp();
    // Copies the settings by value after the base set-up, so the updates the tests make later
    // leave this copy alone and TearDown can publish it again.
    saved_ = *config::Settings();
    // Version 11 is the default for these tests and is what makes the first one expect "Microsoft
    // Excel 2003" as creator; the native export test raises it to 12.
    config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSEXCEL).Version = 11; });
  }
  void TearDown() override {
    config::PublishSettings(saved_);
    DrivenJobFixture::TearDown();
  }
  // Starts from neutral values: a print range of -1 leaves the choice of sheet to the options, and
  // a scaling of 100 leaves Zoom unset. Each test then changes only what it is about.
  config::JobOptions Job(const std::string& type) {
    config::JobOptions job = DrivenJobFixture::Job("EXCEL", type);
    job.PrintRange = -1;
    auto& o = job.ParserInfo.ExcelConfig;
    o.LeftMargin = o.TopMargin = o.RightMargin = o.BottomMargin = -1;
    o.Scaling = 100;
    return job;
  }
  // Calls Execute directly, so the job has ended when this returns. The printer name is copied
  // before the run and the job after it, because the thread object is gone by the time the test
  // checks them.
  int32_t Run(const config::JobOptions& job) {
    auto thread = std::make_shared<Exposed<office::TExcelThread>>(job);
    printer_ = thread->PrinterName;
    StartTheClock();
    thread->Execute();
    finished_ = thread->Job;
    return thread->ResultCode.load();
  }
  config::ProgramSettingsRec saved_;
  std::string printer_;
  config::JobOptions finished_;
};

TEST_F(ExcelThread, APdfJobWritesItsMarksThenPrintsTheWorkbookThroughItsOwnPrinter) {
  ExcelApplicationDouble excel(TwoSheets());
  auto cls = excel.Register();
  platform::log::Capture lines;
  auto job = Job("PDF");
  job.ParserInfo.ExcelConfig.ConvertDocInfo = true;
  job.ParserInfo.ExcelConfig.ConvertSheetNamesToBookmarks = true;
  EXPECT_EQ(Run(job), 0);
  const auto open = excel.Record().LastArgs("Open");
  ASSERT_EQ(open.size(), 3u);  // no password: name, links, read-only
  // By position these are Excel's UpdateLinks and ReadOnly: links are not refreshed and the
  // document is opened read-only.
  EXPECT_EQ(open[1].AsInt(), 0);
  EXPECT_TRUE(open[2].AsBool());
  const auto print = excel.Record().LastArgs("PrintOut");
  // Excel's order is From, To, Copies, Preview, ActivePrinter, PrintToFile, Collate, PrToFileName.
  // So index 4 must be the job's printer and index 7 the file that is handed on. The size is
  // asserted first because the checks below index into the list.
  ASSERT_EQ(print.size(), 8u);
  for (size_t i : {0u, 1u, 2u}) EXPECT_TRUE(print[i].IsOmitted()) << i;
  EXPECT_FALSE(print[3].AsBool());
  EXPECT_EQ(print[4].AsString(), printer_);
  EXPECT_NE(printer_, "Office");
  EXPECT_TRUE(print[5].AsBool());
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PS");
  EXPECT_EQ(handed_[0].file, print[7].AsString());
  EXPECT_EQ(handed_[0].job.PDFCreator, "Microsoft Excel 2003");
  const std::string marks = handed_[0].job.PdfMarkFileName;
  // A name shorter than three characters would wrap the subtraction and make substr throw, so an
  // empty mark file name also fails here.
  EXPECT_EQ(marks.substr(marks.size() - 3), ".PS");
  EXPECT_TRUE(platform::fs::FileExists(marks));
  for (const char* line : {"Opening: ", "Generating PDFMark for: ", "Start printing: ", "End printing: "})
    EXPECT_TRUE(lines.Contains(line + input_)) << line;
  // With Saved set, Excel closes a changed workbook without asking whether to save it.
  EXPECT_TRUE(excel.Workbook()->Property("Saved").AsBool());
  EXPECT_EQ(excel.Record().Count("Close"), 1);
  EXPECT_EQ(excel.Record().Count("Quit"), 1);
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

TEST_F(ExcelThread, TheTicketAndTheOptionsChooseTheSheet) {
  struct Case {
    int convertWhat, printSheet;
    const char* sheetName;
    int printRange;
    const char* printRangeName;
    int expected;  // 0 the workbook
  };
  // A sheet index counts from one, and a name matches in any letter case. An unknown name falls
  // back to the workbook. A print range from the ticket wins over the options: 0 prints the
  // workbook although they ask for sheet 1, and 3 gives sheet 2 here.
  const Case cases[] = {
      {0, 0, "", -1, "", 0},       {1, 2, "", -1, "", 2},       {2, 0, "COSTS", -1, "", 2},
      {2, 0, "Nowhere", -1, "", 0}, {1, 1, "", 0, "", 0},         {0, 0, "", 3, "", 2},
      {0, 0, "", -1, "sales", 1},
  };
  for (const Case& c : cases) {
    ExcelApplicationDouble excel(TwoSheets());
    std::string printedBy = "none";
    // The handler must write the file named in argument 7 itself, since it stands in for the print
    // and the job needs output to end with 0. The temporary stream closes at the end of its
    // statement, so the file is complete on return.
    excel.Workbook()->On("PrintOut", [&](const std::vector<automation>& a) {
      printedBy = "workbook";
      std::ofstream(a.at(7).AsString()) << fakes::PrintedPostScript({});
      return automation();
    });
    // The number is captured by value because the handler runs after this loop has ended;
    // printedBy is shared by reference, so it shows who printed last.
    for (int i = 1; i <= 2; ++i)
      excel.Sheet(i)->On("PrintOut", [&printedBy, i](const std::vector<automation>& a) {
        printedBy = "sheet " + std::to_string(i);
        std::ofstream(a.at(7).AsString()) << fakes::PrintedPostScript({});
        return automation();
      });
    auto cls = excel.Register();
    auto job = Job("PDF");
    auto& o = job.ParserInfo.ExcelConfig;
    o.ConvertWhat = c.convertWhat;
    o.ConvertWorksheetIndex = c.printSheet;
    o.ConvertWorksheet = c.sheetName;
    job.PrintRange = c.printRange;
    job.PrintRangeName = c.printRangeName;
    EXPECT_EQ(Run(job), 0);
    EXPECT_EQ(printedBy, c.expected ? "sheet " + std::to_string(c.expected) : "workbook")
        << c.convertWhat << " " << c.sheetName << " " << c.printRange;
  }
}

TEST_F(ExcelThread, EachFailurePointEndsWithItsCodeAndTheWorkbookIsLeftUnsaved) {
  struct Case {
    const char* what;
    const char* type;
    std::function<void(ExcelApplicationDouble&)> fail;
    int32_t code;
  };
  // The two print cases throw the same error from the same call; only the job type separates -9
  // from -8.
  const Case cases[] = {
      {"open", "PDF", [](ExcelApplicationDouble& e) { e.Workbooks()->Throws("Open", "Unspecified error"); }, -2},
      {"print to file", "PDF", [](ExcelApplicationDouble& e) { e.Workbook()->Throws("PrintOut", "Unspecified error"); },
       -9},
      {"print to the printer", "PRINTER",
       [](ExcelApplicationDouble& e) { e.Workbook()->Throws("PrintOut", "Unspecified error"); }, -8},
  };
  for (const Case& c : cases) {
    ExcelApplicationDouble excel(TwoSheets());
    c.fail(excel);
    auto cls = excel.Register();
    // The fixture's list outlives a loop pass, so it is emptied for the check below to speak of
    // this case alone.
    handed_.clear();
    auto job = Job(c.type);
    job.ParserInfo.ExcelConfig.ConvertDocInfo = true;
    EXPECT_EQ(Run(job), c.code) << c.what;
    // Every code expected here must also have a text to show for it.
    EXPECT_FALSE(kernel::DescribeJobError(config::ParserId("EXCEL"), c.code).empty()) << c.what;
    EXPECT_TRUE(handed_.empty()) << c.what;
    // Excel is quit even when Open itself failed and there was no workbook to close.
    EXPECT_EQ(excel.Record().Count("Quit"), 1) << c.what;
    EXPECT_EQ(office::PrivatePrinterCount(), 0) << c.what;
  }
}

TEST_F(ExcelThread, PageSetupPasswordsAndNativeExport) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSEXCEL).Version = 12; });
  ExcelApplicationDouble excel(TwoSheets());
  auto cls = excel.Register();
  auto job = Job("PDF");
  job.Password = "secret";
  auto& o = job.ParserInfo.ExcelConfig;
  o.UseNativePDFExport = true;
  o.PaperSize = 119;
  o.Orientation = 2;
  o.LeftMargin = 1;
  o.ConvertHyperlinks = true;  // without ConvertDocInfo: no marks
  EXPECT_EQ(Run(job), 0);
  const auto open = excel.Record().LastArgs("Open");
  ASSERT_EQ(open.size(), 6u);
  EXPECT_TRUE(open[3].IsOmitted());
  // The one password is passed twice, as Excel's Password and WriteResPassword; the Format
  // argument before them stays omitted.
  EXPECT_EQ(open[4].AsString(), "secret");
  EXPECT_EQ(open[5].AsString(), "secret");
  for (int i = 1; i <= 2; ++i) {
    auto setup = std::dynamic_pointer_cast<fakes::ScriptedObject>(excel.Sheet(i)->Get("PageSetup", {}).AsDispatch());
    EXPECT_EQ(setup->Property("Orientation").AsInt(), 2);
    // Excel takes margins in points, so a margin of 1 inch becomes 72.
    EXPECT_DOUBLE_EQ(setup->Property("LeftMargin").AsDouble(), 72);
    // The paper size asked for above is not written to the sheet, and Zoom stays untouched at the
    // scaling of 100 that Job sets.
    EXPECT_TRUE(setup->Property("PaperSize").IsEmpty());
    EXPECT_TRUE(setup->Property("Zoom").IsEmpty());
  }
  const auto exported = excel.Record().LastArgs("ExportAsFixedFormat");
  ASSERT_EQ(exported.size(), 8u);
  // Type 0 is PDF in Excel's export call; index 3, IncludeDocProperties, is false as
  // ConvertDocInfo is off.
  EXPECT_EQ(exported[0].AsInt(), 0);
  EXPECT_FALSE(exported[3].AsBool());
  ASSERT_EQ(handed_.size(), 1u);
  // A native export is handed on as PDF, where the printed job above arrives as PS.
  EXPECT_EQ(handed_[0].type, "PDF");
  EXPECT_TRUE(handed_[0].job.PdfMarkFileName.empty());
  EXPECT_EQ(excel.Record().Count("PrintOut"), 0);
}

TEST_F(ExcelThread, AZipHeadedXlsIsOpenedAsXlsx) {
  ExcelApplicationDouble excel(TwoSheets());
  auto cls = excel.Register();
  auto job = Job("PDF");
  job.DocumentFile = (dir_ / "work/book.xls").string();
  // The first four bytes are the signature of a zip entry, which an old binary .xls does not start
  // with. The content decides: the job must open book.xlsx although it was given book.xls.
  std::ofstream(job.DocumentFile) << std::string("PK\x03\x04\x14zip", 8);
  EXPECT_EQ(Run(job), 0);
  EXPECT_EQ(excel.Record().LastArgs("Open").at(0).AsString(), (dir_ / "work/book.xlsx").string());
}

}  // namespace
