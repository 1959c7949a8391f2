// The PowerPoint and Publisher threads on their application doubles: locks,
// forms, marks, print and export, and their endings on every path.
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/office/PowerPointParser.h"
#include "converter/office/PublisherParser.h"
#include "converter/office/tests/DrivenJobFixture.h"
#include "platform/log.h"
#include "tests/fakes/OfficeDoubles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace {

using Variant = platform::automation::Variant;
using fakes::PowerPointApplicationDouble;
using fakes::PublisherApplicationDouble;
using office_test::Exposed;
using office_test::PaperFormLockFree;
using office_test::VrForms;

// Takes the lock and gives it back at once, so asking does not change its state. False means that
// it is held at that moment.
bool PowerPointLockFree() {
  if (!kernel::ApplicationLockOf(config::ParserKind::PowerPoint)->TryAcquire()) return false;
  kernel::ApplicationLockOf(config::ParserKind::PowerPoint)->Release();
  return true;
}

// Shape 0 is the title of each slide, which gives the outline marks something to hold when
// bookmarks are on.
fakes::PresentationModel TwoSlides() {
  fakes::PresentationModel model;
  for (int i = 0; i < 2; ++i) {
    fakes::PresentationSlide slide;
    fakes::SlideShape title;
    title.text = i == 0 ? "Opening" : "Closing";
    title.placeholderType = 1;
    slide.shapes.push_back(title);
    slide.title = 0;
    model.slides.push_back(slide);
  }
  return model;
}

// Runs one whole job at a time against an application double. Run executes the parser thread's
// work and returns its result code, and the files that the job passes on collect in handed_. The
// program settings are shared, so each test starts from a saved copy and puts it back.
class PresentationThreads : public office_test::DrivenJobFixture {
protected:
  PresentationThreads() : DrivenJobFixture("presentation-threads") {}
  void SetUp() override {
    DrivenJobFixture::SetUp();
    // The copy is taken before SetVersions changes the settings; taken later, it would carry
    // version 11 into other tests.
    saved_ = *config::Settings();
    // With version 11 the jobs print, even when native export is asked for. Tests of the export
    // set version 12 themselves.
    SetVersions(11);
  }
  void TearDown() override {
    config::PublishSettings(saved_);
    DrivenJobFixture::TearDown();
  }
  static void SetVersions(double v) {
    config::UpdateSettings([v](config::ProgramSettingsRec& s) {
      s.App(config::kAppMSPOWERPOINT).Version = v;
      s.App(config::kAppMSPUBLISHER).Version = v;
    });
  }
  template <class T>
  int32_t Run(const config::JobOptions& job) {
    auto thread = std::make_shared<Exposed<T>>(job);
    // Read before the job runs, so that tests can compare it with the ActivePrinter that the
    // double received.
    printer_ = thread->PrinterName;
    // Execute returns when the job has ended, so the clock must be running before it for a hung
    // call to reach its time limit.
    StartTheClock();
    thread->Execute();
    finished_ = thread->Job;
    return thread->ResultCode.load();
  }
  // Reads up to 1 MiB. A file that cannot be read gives an empty text, in which no mark is found.
  std::string MarksOf(const config::JobOptions& job) {
    auto text = platform::fs::ReadFile(job.PdfMarkFileName, 1 << 20);
    return text ? *text : std::string();
  }

  config::ProgramSettingsRec saved_;
  std::string printer_;
  config::JobOptions finished_;
};

TEST_F(PresentationThreads, PowerPointPrintsUnderItsLockWithTheMarksWrittenFirst) {
  PowerPointApplicationDouble ppt(TwoSlides());
  bool lockHeldWhilePrinting = false;
  // This handler replaces the double's own printing, so it has to write the output itself, to the
  // file named by the third argument. The lock is probed here because it must be held during the
  // print, not just before or after it.
  ppt.Presentation()->On("PrintOut", [&](const std::vector<Variant>& a) {
    lockHeldWhilePrinting = !PowerPointLockFree();
    std::ofstream(a.at(2).AsString()) << fakes::PrintedPostScript({});
    return Variant();
  });
  auto cls = ppt.Register();
  auto job = Job("POWERPOINT", "PDF");
  auto& o = job.ParserInfo.PowerPointConfig;
  o.ConvertBookmarks = o.ConvertDocInfo = true;
  o.ConvertView = 1;
  EXPECT_EQ(Run<office::TPowerPointThread>(job), 0);
  EXPECT_TRUE(lockHeldWhilePrinting);
  EXPECT_TRUE(PowerPointLockFree());
  EXPECT_EQ(ppt.PrintOptions()->Property("ActivePrinter").AsString(), printer_);
  EXPECT_EQ(ppt.PrintOptions()->Property("OutputType").AsInt(), 1);
  const auto open = ppt.Record().LastArgs("Open");
  ASSERT_EQ(open.size(), 4u);
  // Presentations.Open takes the file, ReadOnly, Untitled and WithWindow: the file is opened
  // read-only (-1 is true) and without a window.
  EXPECT_EQ(open[1].AsInt(), -1);
  EXPECT_EQ(open[3].AsInt(), 0);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PS");
  EXPECT_EQ(handed_[0].job.PDFCreator, "Microsoft PowerPoint 2003");
  EXPECT_NE(MarksOf(handed_[0].job).find("/OUT"), std::string::npos);
  // The job's private printer must be gone by the end, after a failure as much as after a success.
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

TEST_F(PresentationThreads, HandoutViewsLeaveOutTheOutlineLinksAndNotes) {
  PowerPointApplicationDouble ppt(TwoSlides());
  auto cls = ppt.Register();
  auto job = Job("POWERPOINT", "PDF");
  auto& o = job.ParserInfo.PowerPointConfig;
  o.ConvertBookmarks = o.ConvertSpeakerNotes = true;
  // View 3 is a handout view, where several slides share a sheet and marks placed by slide would
  // no longer fit. With view 1 the same titles do give /OUT marks.
  o.ConvertView = 3;
  EXPECT_EQ(Run<office::TPowerPointThread>(job), 0);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(MarksOf(handed_[0].job).find("/OUT"), std::string::npos);
  EXPECT_TRUE(office::IsHandoutView(9));
  EXPECT_FALSE(office::IsHandoutView(1));
}

TEST_F(PresentationThreads, ALandscapeSlideGetsAnUprightFormThatIsDeletedAtTheEnd) {
  fakes::PresentationModel model = TwoSlides();
  model.slideWidth = 720;  // 10 x 7.5 in
  model.slideHeight = 540;
  PowerPointApplicationDouble ppt(model);
  std::vector<std::string> forms;
  ppt.Presentation()->On("PrintOut", [&](const std::vector<Variant>& a) {
    // The forms are listed during the print, since the thread deletes its form before Run returns.
    forms = VrForms();
    std::ofstream(a.at(2).AsString()) << fakes::PrintedPostScript({});
    return Variant();
  });
  auto cls = ppt.Register();
  auto job = Job("POWERPOINT", "PDF");
  job.ParserInfo.PowerPointConfig.DetectPageSize = true;
  EXPECT_EQ(Run<office::TPowerPointThread>(job), 0);
  // The form is upright although the slide is not: 540 / 72 = 7.50 inches comes first as the width
  // and 720 / 72 = 10.00 as the height.
  EXPECT_EQ(forms, std::vector<std::string>{"VR 7.50\"x10.00\""});
  EXPECT_TRUE(VrForms().empty());
  EXPECT_TRUE(PaperFormLockFree());
}

TEST_F(PresentationThreads, PowerPointFailurePointsEndWithTheirCodesAndFreeTheLock) {
  struct Case {
    const char* what;
    const char* type;
    double version;
    const char* member;
    int32_t code;
  };
  // The same failing PrintOut gives -10 when printing to a file and -9 when the job's target is a
  // printer. SaveAs is reached with version 12 alone.
  const Case cases[] = {{"open", "PDF", 11, "Open", -2},
                        {"print to file", "PDF", 11, "PrintOut", -10},
                        {"print to the printer", "PRINTER", 11, "PrintOut", -9},
                        {"export", "PDF", 12, "SaveAs", -7}};
  for (const Case& c : cases) {
    SetVersions(c.version);
    // A new double for each row, so a failure set for one member does not carry over into the
    // next. Open belongs to the collection, PrintOut and SaveAs to the presentation.
    PowerPointApplicationDouble ppt(TwoSlides());
    (std::string(c.member) == "Open" ? ppt.Presentations() : ppt.Presentation())->Throws(c.member, "Unspecified error");
    auto cls = ppt.Register();
    handed_.clear();
    platform::log::Capture lines;
    auto job = Job("POWERPOINT", c.type);
    // Set for each row, yet the rows with version 11 still print.
    job.ParserInfo.PowerPointConfig.UseNativePDFExport = true;
    EXPECT_EQ(Run<office::TPowerPointThread>(job), c.code) << c.what;
    EXPECT_FALSE(kernel::DescribeJobError(config::ParserId("POWERPOINT"), c.code).empty()) << c.what;
    EXPECT_TRUE(handed_.empty()) << c.what;
    EXPECT_TRUE(PowerPointLockFree()) << c.what;
    // PowerPoint has to be told to quit even when the document never opened, or it would go on
    // running after the job.
    EXPECT_GE(ppt.Record().Count("Quit"), 1) << c.what;
    EXPECT_EQ(office::PrivatePrinterCount(), 0) << c.what;
  }
}

TEST_F(PresentationThreads, AHungPowerPointPrintEndsWithTheTimeOutAndTheNextJobGetsTheLock) {
  {
    // The hung application lives in a block of its own and is gone before the next one is
    // registered.
    PowerPointApplicationDouble ppt(TwoSlides());
    ppt.Presentation()->Hangs("PrintOut");
    auto cls = ppt.Register();
    auto job = Job("POWERPOINT", "PDF");
    job.ParserInfo.ParserTimeout = 2;
    EXPECT_EQ(Run<office::TPowerPointThread>(job), kernel::kResultTimedOut);
    // The lock must be free although PrintOut never returned; otherwise the job below could not
    // get its turn.
    EXPECT_TRUE(PowerPointLockFree());
  }
  PowerPointApplicationDouble ppt(TwoSlides());
  auto cls = ppt.Register();
  EXPECT_EQ(Run<office::TPowerPointThread>(Job("POWERPOINT", "PDF")), 0);
}

TEST_F(PresentationThreads, PublisherPrintsAPdfJobWithItsLinkMarks) {
  fakes::PublicationModel model;
  model.pages.resize(2);
  PublisherApplicationDouble pub(model);
  auto cls = pub.Register();
  auto job = Job("PUBLISHER", "PDF");
  job.ParserInfo.PublisherConfig.ConvertHyperlinks = true;
  EXPECT_EQ(Run<office::TPublisherThread>(job), 0);
  const auto print = pub.Record().LastArgs("PrintOut");
  ASSERT_EQ(print.size(), 3u);
  // PrintOut receives the first and last page, 1 and 2 for this publication, and then the output
  // file, which is also the file handed on.
  EXPECT_EQ(print[0].AsInt(), 1);
  EXPECT_EQ(print[1].AsInt(), 2);
  EXPECT_EQ(pub.Document()->Property("ActivePrinter").AsString(), printer_);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].file, print[2].AsString());
  EXPECT_TRUE(platform::fs::FileExists(handed_[0].job.PdfMarkFileName));
  EXPECT_EQ(handed_[0].job.PDFCreator, "Microsoft Publisher 2003");
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

TEST_F(PresentationThreads, ASquarePublisherPageIsMadeOnePointTallerOnASquareForm) {
  fakes::PublicationModel model;
  model.pages.resize(1);
  model.pageWidth = model.pageHeight = 576;  // 8 x 8 in
  PublisherApplicationDouble pub(model);
  std::vector<std::string> forms;
  pub.Document()->On("PrintOut", [&](const std::vector<Variant>& a) {
    forms = VrForms();
    std::ofstream(a.at(2).AsString()) << fakes::PrintedPostScript({});
    return Variant();
  });
  auto cls = pub.Register();
  auto job = Job("PUBLISHER", "PDF");
  job.ParserInfo.PublisherConfig.DetectPageSize = true;
  EXPECT_EQ(Run<office::TPublisherThread>(job), 0);
  // One point is added to the page, 576 + 1 = 577, so that it is no longer square.
  EXPECT_EQ(pub.PageSetup()->Property("PageHeight").AsDouble(), 577);
  // The form keeps the size from before the change: 576 / 72 = 8.00, where 577 points would read
  // 8.01.
  EXPECT_EQ(forms, std::vector<std::string>{"VR 8.00\"x8.00\""});
  EXPECT_TRUE(VrForms().empty());
}

TEST_F(PresentationThreads, PublisherNativeExportArguments) {
  SetVersions(12);
  fakes::PublicationModel model;
  model.pages.resize(3);
  PublisherApplicationDouble pub(model);
  auto cls = pub.Register();
  auto job = Job("PUBLISHER", "PDFA");
  job.ParserInfo.PublisherConfig.UseNativePDFExport = true;
  job.ParserInfo.PublisherConfig.ConversionView = 3;
  EXPECT_EQ(Run<office::TPublisherThread>(job), 0);
  // The arguments go by position, so a shifted one would change its meaning. Position 0 is the
  // format (2 is PDF), 9 the last page, 12 the print style, 13 the structure tags, 15 the ISO
  // 19005-1 switch that a PDFA job needs, and 16 an external exporter, left out.
  const auto a = pub.Record().LastArgs("ExportAsFixedFormat");
  ASSERT_EQ(a.size(), 17u);
  EXPECT_EQ(a[0].AsInt(), 2);
  EXPECT_EQ(a[2].AsInt(), 3);
  EXPECT_EQ(a[9].AsInt(), 3);
  EXPECT_EQ(a[12].AsInt(), 11);
  EXPECT_FALSE(a[13].AsBool());
  EXPECT_TRUE(a[15].AsBool());
  EXPECT_TRUE(a[16].IsOmitted());
  ASSERT_EQ(handed_.size(), 1u);
  // The export already gives a finished PDF, so that is the type handed on, where a printed job
  // hands on PS.
  EXPECT_EQ(handed_[0].type, "PDF");
  EXPECT_EQ(office::PublisherPrintStyle(12), 0);
  EXPECT_EQ(office::PublisherPrintStyle(0), 0);
  EXPECT_EQ(office::PublisherPrintStyle(11), 1);
}

TEST_F(PresentationThreads, PublisherWithoutItsClassAssumesVersion10AndFailsItsCreation) {
  // No double is registered in this test, so creating Publisher fails with -1. The unknown version
  // 0 has been replaced by 10 in the settings by then.
  SetVersions(0);
  platform::log::Capture lines;
  EXPECT_EQ(Run<office::TPublisherThread>(Job("PUBLISHER", "PDF")), -1);
  EXPECT_EQ(config::Settings()->App(config::kAppMSPUBLISHER).Version, 10);
  int logged = 0;
  // The whole line is compared, with the input file's name at its end, so other log lines do not
  // count.
  for (const auto& l : lines.Lines()) logged += l.text == "Invalid class string: Publisher.Application " + input_;
  EXPECT_EQ(logged, 2);  // the main log and the error log
  EXPECT_EQ(kernel::DescribeJobError(config::ParserId("PUBLISHER"), -1).rfind("Error while trying to create MS Publisher object", 0), 0u);
}

TEST_F(PresentationThreads, Publisher2000PrintsThroughItsOwnCommandAndIsClosed) {
  SetVersions(9);
  // TearDown puts this flag back together with the versions.
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.Debug = true; });
  fakes::PublicationModel model;
  model.pages.resize(1);
  PublisherApplicationDouble pub(model);
  // No file name is passed to this version's print command, so the double is told beforehand where
  // the output goes, and the thread has to find it there.
  pub.PrintPubInto((dir_ / "work/publisher.ps").string());
  // Publisher 2000 is registered under a ProgID of its own; version 9 makes the thread ask for
  // that one.
  auto cls = pub.Register(office::kPublisher2000ProgID);
  platform::log::Capture lines;
  EXPECT_EQ(Run<office::TPublisherThread>(Job("PUBLISHER", "PDF")), 0);
  EXPECT_EQ(pub.Record().LastArgs("Open").size(), 1u);
  // The printer is set on the application here, while the later version above has it set on the
  // document.
  EXPECT_EQ(pub.App()->Property("ActivePrinter").AsString(), printer_);
  EXPECT_EQ(pub.Record().Count("Quit"), 0);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].file, (dir_ / "work/publisher.ps").string());
  // Publisher 2000 has no Quit: the thread closes it, and says so.
  int closing = 0;
  for (const auto& l : lines.Lines()) closing += l.text == "Closing MSPublisher 2000...";
  EXPECT_EQ(closing, 1);
}

}  // namespace
