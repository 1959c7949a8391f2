// The Office threads' PDF jobs through the real output pipeline: each
// application double prints (or exports) its pages, the pdfmark maker
// writes its marks, Ghostscript makes the PDF, and qpdf and poppler judge it.
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/ExcelParser.h"
#include "converter/office/PowerPointParser.h"
#include "converter/office/PublisherParser.h"
#include "converter/office/WordParser.h"
#include "converter/office/tests/DrivenJobFixture.h"
#include "converter/office/tests/PdfMarkRender.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/tests/PipelineInstallation.h"
#include "tests/fakes/OfficeDoubles.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using office_test::Exposed;
using pipeline_test::Judge;

// Plain substring test, case-sensitive; an empty part is found in any text.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs Office threads against application doubles but with the real output pipeline behind them.
// The kernel hooks and clock it replaces are shared beyond the fixture, so SetUp and TearDown have
// to stay matched.
class OfficeThroughPipeline : public pipeline_test::OfficePrinterInstallation {
protected:
  void SetUp() override {
    // The base goes first, so the hooks saved next include whatever it installed.
    OfficePrinterInstallation::SetUp();
    saved_ = *kernel::Hooks();
    // Starts from a copy of the current hooks, so that only the output step changes and the others
    // keep working.
    auto hooks = saved_;
    hooks.ProduceJobOutput = [](kernel::RenderInput input, const std::string& file, config::JobOptions job,
                                bool verbose) { return pipeline::ProduceJobOutput(input, file, job, verbose); };
    kernel::InstallHooks(hooks);
    // The Word test's two "Heading 1" paragraphs carry this style name; its "Normal" one does not.
    config::PublishHeadingStyles({{"Heading 1", 1, true, true}});
    // A thread made here has no dispatcher to note its start: the kernel's
    // clock counts from the test's (the pipeline keeps the job's own start).
    const auto start = std::chrono::steady_clock::now();
    // The clock outlives SetUp, so it holds start by copy; a reference would dangle at the first
    // reading.
    kernel::SetClock([start] {
      // Time counts up from a zero Moment. The cast is needed because the steady clock's ticks may
      // be finer than the kernel's and would not convert implicitly.
      return kernel::Moment{} +
             std::chrono::duration_cast<kernel::Moment::duration>(std::chrono::steady_clock::now() - start);
    });
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: clock, then hooks, then the base.
    kernel::SetClock({});
    kernel::InstallHooks(saved_);
    OfficePrinterInstallation::TearDown();
  }
  // Makes the job for one application: kind names the parser, type the output, name the input
  // file. The words the tests look for come from the doubles' pages, not from the "document" text
  // given here.
  config::JobOptions OfficeJob(const std::string& kind, const std::string& type, const std::string& name) {
    config::JobOptions job = Job(type, Document(name, "document"));
    // The parser's name stands in two places of the job, and both get the same value.
    job.ParserID = job.ParserInfo.ParserID = config::ParserId(kind);
    job.UsePrinter = "Office";
    return job;
  }
  // Extra carries constructor arguments beyond the job: the Word thread takes a string, the other
  // three take none.
  template <class T, class... Extra>
  int32_t Run(const config::JobOptions& job, Extra... extra) {
    auto thread = std::make_shared<Exposed<T>>(job, extra...);
    // Execute is called directly and so runs on the test's own thread; the result code is final
    // when it returns.
    thread->Execute();
    return thread->ResultCode.load();
  }
  // The made PDF, judged whole.
  void ExpectPdf(const std::string& pdf, int pages, const std::string& title, const std::vector<std::string>& words) {
    // Starts at a failing value, so a status that is not filled in cannot pass for success.
    int status = -1;
    // qpdf exits with 0 only when it has neither errors nor warnings, so a warning fails the test
    // too.
    const std::string check = Judge({"/usr/bin/qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0) << check;
    const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
    // The run of spaces is pdfinfo's own column padding and has to match exactly.
    EXPECT_TRUE(Has(info, "Pages:           " + std::to_string(pages))) << info;
    // The maker's title, not the printed file's own.
    if (!title.empty()) {
      // Reached only when a title is given; with an empty one the Title line goes unchecked.
      EXPECT_TRUE(Has(info, "Title:           " + title)) << info;
    }
    const std::string text = Judge({"/usr/bin/pdftotext", pdf, "-"});
    for (const std::string& w : words) EXPECT_TRUE(Has(text, w)) << w << "\n" << text;
  }
  std::string Json(const std::string& pdf) { return Judge({"/usr/bin/qpdf", "--json", pdf}); }

  // A full copy, not the pointer Hooks() returns, so installing the test's hooks leaves it
  // unchanged.
  kernel::KernelHooks saved_;
};

TEST_F(OfficeThroughPipeline, AWordPdfCarriesTheMakersTitleOutlineAndLinks) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSWORD).Version = 11; });
  fakes::WordDocumentModel model;
  const std::tuple<const char*, const char*, int, float> paragraphs[] = {
      {"Heading 1", "Introduction", 1, 72}, {"Normal", "See the site", 1, 120}, {"Heading 1", "Details", 2, 72}};
  for (const auto& [style, text, page, y] : paragraphs) {
    fakes::WordParagraph p;
    p.style = style;
    p.text = text;
    p.page = page;
    p.y = y;
    model.paragraphs.push_back(p);
  }
  fakes::WordHyperlink link;
  link.paragraph = 1;
  link.offset = 4;
  link.length = 4;
  link.address = "http://example.com/";
  model.hyperlinks.push_back(link);
  model.properties = {{"Title", "Quarterly report"}, {"Author", "Ann"}};
  fakes::WordApplicationDouble word(model);
  // One word for each printed page: two words here give the two pages expected below.
  word.Pages().words = {"alpha", "bravo"};
  // Held until the test ends, so it spans Run; being declared after the double, it is destroyed
  // before it.
  auto cls = word.Register();
  auto job = OfficeJob("WORD", "PDF", "report.doc");
  auto& o = job.ParserInfo.WordConfig;
  // Each switch has its check below: the title, the outline, and the link's annotation with its
  // address.
  o.ConvertDocInfo = o.CreateBookmarks = o.ConvertInternetLinks = true;
  ASSERT_EQ(Run<office::TWordThread>(job, std::string()), 0);
  const std::string pdf = dir_ / "out/report.pdf";
  ExpectPdf(pdf, 2, "Quarterly report", {"alpha", "bravo"});
  const std::string json = Json(pdf);
  // The failure message is cut to 2000 characters, as the JSON describes the whole PDF.
  EXPECT_TRUE(Has(json, "\"/Outlines\"")) << json.substr(0, 2000);
  EXPECT_TRUE(Has(json, "\"/Annots\""));
  EXPECT_TRUE(Has(json, "http://example.com/"));
}

TEST_F(OfficeThroughPipeline, AWordNativeExportIsHandedOnAsPdfWithoutMarks) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSWORD).Version = 14; });
  fakes::WordApplicationDouble word;
  // Three words, so three pages, though the document model itself is left at its default.
  word.Pages().words = {"charlie", "delta", "echo"};
  auto cls = word.Register();
  auto job = OfficeJob("WORD", "PDF", "native.docx");
  job.ParserInfo.WordConfig.UseNativePDFExport = true;
  job.ParserInfo.WordConfig.ConvertDocInfo = true;
  ASSERT_EQ(Run<office::TWordThread>(job, std::string()), 0);
  ExpectPdf(dir_ / "out/native.pdf", 3, "", {"charlie", "delta", "echo"});
}

TEST_F(OfficeThroughPipeline, AnExcelPdfCarriesTheSheetOutlineLinksAndTitle) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSEXCEL).Version = 11; });
  fakes::ExcelWorkbookModel model;
  model.sheets.resize(2);
  model.sheets[0].name = "Sales";
  model.sheets[1].name = "Costs";
  // Cells are keyed from 1, as in Excel, and the text equals the link's textToDisplay below.
  model.sheets[0].cells[{1, 1}] = "Visit the site";
  fakes::ExcelHyperlink link;
  link.address = "http://example.com/sales";
  link.textToDisplay = "Visit the site";
  model.sheets[0].hyperlinks.push_back(link);
  model.properties = {{"Title", "Budget"}};
  fakes::ExcelApplicationDouble excel(model);
  excel.Pages().words = {"alpha", "bravo"};
  auto cls = excel.Register();
  auto job = OfficeJob("EXCEL", "PDF", "budget.xls");
  job.PrintRange = -1;
  auto& o = job.ParserInfo.ExcelConfig;
  o.LeftMargin = o.TopMargin = o.RightMargin = o.BottomMargin = -1;
  o.Scaling = 100;
  o.ConvertDocInfo = o.ConvertHyperlinks = o.ConvertSheetNamesToBookmarks = true;
  ASSERT_EQ(Run<office::TExcelThread>(job), 0);
  const std::string pdf = dir_ / "out/budget.pdf";
  ExpectPdf(pdf, 2, "Budget", {"alpha", "bravo"});
  const std::string json = Json(pdf);
  EXPECT_TRUE(Has(json, "\"/Outlines\""));
  EXPECT_TRUE(Has(json, "http://example.com/sales"));
}

// A landscape slide of 10 x 7.5 in prints on an upright form; the maker is
// given that page, 540 x 720 pt, so a link lands on the turned slide there.
TEST_F(OfficeThroughPipeline, APowerPointPdfCarriesTheSlideOutlineTitleAndLinksOnItsForm) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSPOWERPOINT).Version = 11; });
  fakes::PresentationModel model;
  for (const char* title : {"Opening", "Closing"}) {
    fakes::PresentationSlide slide;
    fakes::SlideShape shape;
    shape.text = title;
    // 1 is PowerPoint's own number for a title placeholder.
    shape.placeholderType = 1;
    shape.left = 100;
    shape.top = 50;
    shape.width = 200;
    shape.height = 40;
    slide.shapes.push_back(shape);
    // Index of the shape just added, the slide's only one.
    slide.title = 0;
    model.slides.push_back(slide);
  }
  model.slides[0].hyperlinks = {{0, false, "http://example.com/deck", "", false}};
  model.slideWidth = 720;
  model.slideHeight = 540;
  model.properties = {{"Title", "Deck"}, {"Author", "Ann"}};
  fakes::PowerPointApplicationDouble ppt(model);
  ppt.Pages().words = {"charlie", "delta"};
  // The slide's 720 x 540 with its sides swapped, which makes the form upright.
  ppt.Pages().width = 540;  // the form the slides print on
  ppt.Pages().height = 720;
  auto cls = ppt.Register();
  auto job = OfficeJob("POWERPOINT", "PDF", "deck.ppt");
  auto& o = job.ParserInfo.PowerPointConfig;
  o.ConvertDocInfo = o.ConvertBookmarks = o.ConvertHyperlinks = o.DetectPageSize = true;
  ASSERT_EQ(Run<office::TPowerPointThread>(job), 0);
  const std::string pdf = dir_ / "out/deck.pdf";
  ExpectPdf(pdf, 2, "Deck", {"charlie", "delta"});
  EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", pdf}), "Page size:       540 x 720 pts"));
  const std::string json = Json(pdf);
  EXPECT_TRUE(Has(json, "\"/Outlines\""));
  EXPECT_TRUE(Has(json, "http://example.com/deck"));
  // The shape at 100, 50 (200 x 40) turned onto the upright page, centred
  // with no margin left over (612 x 792 paper would add 36 each way).
  const auto annots = office::testing::PdfObjects(pdf).Annots(1);
  // Stops here unless there is exactly one link, since the next line reads the first.
  ASSERT_EQ(annots.size(), 1u);
  // The turn swaps the axes: the shape's 50 to 90 from the slide's top becomes the page's x, and
  // its 100 to 300 from the left becomes y. Its 200 x 40 is thus 40 wide and 200 high.
  EXPECT_EQ(annots[0]["/Rect"], nlohmann::json::parse("[50, 100, 90, 300]"));
}

TEST_F(OfficeThroughPipeline, APublisherPdfCarriesItsLinks) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppMSPUBLISHER).Version = 11; });
  fakes::PublicationModel model;
  model.pages.resize(2);
  fakes::PublicationShape frame;
  frame.text = "Visit us";
  fakes::PublicationHyperlink link;
  // This link carries its own rectangle, unlike the Word one, which is placed by paragraph, offset
  // and length.
  link.left = 72;
  link.top = 100;
  link.width = 144;
  link.height = 12;
  link.address = "http://example.com/pub";
  frame.hyperlinks.push_back(link);
  model.pages[0].shapes.push_back(frame);
  fakes::PublisherApplicationDouble pub(model);
  pub.Pages().words = {"echo", "foxtrot"};
  auto cls = pub.Register();
  auto job = OfficeJob("PUBLISHER", "PDF", "flyer.pub");
  job.ParserInfo.PublisherConfig.ConvertHyperlinks = true;
  ASSERT_EQ(Run<office::TPublisherThread>(job), 0);
  const std::string pdf = dir_ / "out/flyer.pdf";
  // The model sets no title, so only the pages and their words are judged here.
  ExpectPdf(pdf, 2, "", {"echo", "foxtrot"});
  const std::string json = Json(pdf);
  EXPECT_TRUE(Has(json, "\"/Annots\""));
  EXPECT_TRUE(Has(json, "http://example.com/pub"));
}

}  // namespace
