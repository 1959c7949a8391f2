// The Word thread on the Word application double: its calls, step codes,
// log lines, printers, forms and locks, and its ending on every path.
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/office/WordParser.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "converter/office/tests/DrivenJobFixture.h"
#include "tests/fakes/OfficeDoubles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace automation = platform::automation;
namespace fsys = std::filesystem;
using automation::Variant;
using fakes::WordApplicationDouble;

using office_test::Exposed;
using office_test::PaperFormLockFree;
using office_test::VrForms;

// Writes into the published settings, which the whole test process shares, so a change lasts until
// TearDown publishes the saved copy. A version of 0 makes the next Word thread probe for the real
// one.
void SetVersion(config::AppKind app, double v) {
  config::UpdateSettings([&](config::ProgramSettingsRec& s) { s.App(app).Version = v; });
}

// Runs one Word job per Run call on a double and keeps what the thread leaves behind for the
// checks. The settings are copied before the test changes them and published again afterwards, so
// a version or dummy password set here does not reach the next test.
class WordThread : public office_test::DrivenJobFixture {
protected:
  WordThread() : DrivenJobFixture("word-thread") {}
  void SetUp() override {
    DrivenJobFixture::SetUp();
    savedSettings_ = *config::Settings();
    // A known version keeps the probe out of the way, so the calls counted on the double belong to
    // the job alone. Tests of the probe set it back to 0.
    SetVersion(config::kAppMSWORD, 11);
  }
  void TearDown() override {
    config::PublishSettings(savedSettings_);
    DrivenJobFixture::TearDown();
  }

  config::JobOptions Job(const std::string& type) {
    config::JobOptions job = DrivenJobFixture::Job("WORD", type);
    // Bounds how long a job that hangs can hold the test; the hung print lowers it further to 2.
    job.ParserInfo.ParserTimeout = 5;
    auto& o = job.ParserInfo.WordConfig;
    // A margin of -1 counts as not set: the page setup test leaves TopMargin at this value and
    // finds the property untouched.
    o.LeftMargin = o.TopMargin = o.RightMargin = o.BottomMargin = -1;
    return job;
  }

  // Runs the job on the calling thread and returns its result code, so everything can be checked
  // as soon as this returns. The printer is read before Execute because the constructor already
  // chooses it. The job is copied afterwards because the thread changes it, for instance its
  // pdfmark file name.
  int32_t Run(const config::JobOptions& job, const std::string& openFormat = "") {
    auto thread = std::make_shared<Exposed<office::TWordThread>>(job, openFormat);
    printer_ = thread->PrinterName;
    jobStart_ = std::chrono::steady_clock::now();
    thread->Execute();
    finished_ = thread->Job;
    return thread->ResultCode.load();
  }

  // Lists the spooler's printers other than "Office", the printer the fixture's jobs name, so
  // whatever remains was made for a job.
  std::vector<std::string> PrivatePrinters() const {
    std::vector<std::string> found;
    for (const auto& p : platform::spooler::Current()->Printers())
      if (p != "Office") found.push_back(p);
    return found;
  }
  // Checks the count kept by the program and the spooler's own list separately: a slot could be
  // freed while its printer stays installed, or the other way round. The printer's forms and the
  // form lock must be gone as well, on failed paths too.
  void ExpectEverythingGivenBack() {
    EXPECT_EQ(office::PrivatePrinterCount(), 0);
    EXPECT_TRUE(PrivatePrinters().empty());
    EXPECT_TRUE(VrForms().empty());
    EXPECT_TRUE(PaperFormLockFree());
  }

  std::string printer_;
  config::ProgramSettingsRec savedSettings_;
  config::JobOptions finished_;
};

// Follows a PDF job from opening to the hand-over. Word must print to a file through a private
// printer, and the file named in PrintOut must be the one passed on as PostScript.
TEST_F(WordThread, APdfJobPrintsThroughItsOwnPrinterAndHandsOnThePostScript) {
  WordApplicationDouble word;
  auto cls = word.Register();
  platform::log::Capture lines;
  auto job = Job("PDF");
  job.Password = "open sesame";
  EXPECT_EQ(Run(job), 0);

  const auto open = word.Record().LastArgs("Open");
  ASSERT_EQ(open.size(), 10u);  // the ten arguments and no more for a document
  // Positions follow Word's Documents.Open: 0 is the file, 4 the document password, 5 to 8 the
  // optional arguments left out, and 9 the open format, where 0 lets Word decide.
  EXPECT_EQ(open[0].AsString(), (dir_ / "work/report.doc").string());
  EXPECT_EQ(open[4].AsString(), "open sesame");
  for (size_t i : {5u, 6u, 7u, 8u}) EXPECT_TRUE(open[i].IsOmitted()) << i;
  EXPECT_EQ(open[9].AsInt(), 0);
  EXPECT_NE(printer_, "Office");
  EXPECT_EQ(word.PrintDialog()->Property("Printer").AsString(), printer_);
  const auto print = word.Record().LastArgs("PrintOut");
  ASSERT_EQ(print.size(), 12u);
  // In Word's PrintOut argument 0 is background printing. It has to be off so that the call
  // returns only when the output is complete; 3 is the output file, 7 the copies, 10 print to file
  // and 11 collate.
  EXPECT_FALSE(print[0].AsBool());
  EXPECT_EQ(print[7].AsInt(), 1);
  EXPECT_TRUE(print[10].AsBool());
  EXPECT_TRUE(print[11].AsBool());
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PS");
  EXPECT_EQ(handed_[0].file, print[3].AsString());
  EXPECT_TRUE(handed_[0].existed);
  EXPECT_EQ(handed_[0].job.PDFCreator, "Microsoft Word 2003");
  for (const char* line : {"Opening: ", "Start printing: ", "End printing: "})
    EXPECT_TRUE(lines.Contains(line + input_)) << line;
  // The password goes to Word but must not show up in a log line.
  EXPECT_FALSE(lines.Contains("open sesame"));
  // Saved is true on the document and on the Normal template, so that Word can quit without asking
  // whether to keep changes.
  EXPECT_TRUE(word.Document()->Property("Saved").AsBool());
  EXPECT_TRUE(word.NormalTemplate()->Property("Saved").AsBool());
  EXPECT_EQ(word.Record().Count("Close"), 1);
  EXPECT_EQ(word.Record().Count("Quit"), 1);
  EXPECT_FALSE(word.App()->Property("Visible").AsBool());
  ExpectEverythingGivenBack();
}

// With version 0 the constructor starts a Word of its own to ask for the version, stores 14 from
// "14.0.4760" in the settings and quits it. The second job finds 14 there and adds just one Quit,
// its own, which makes 3.
TEST_F(WordThread, TheVersionIsProbedOnceAndTheDummyPasswordIsASetting) {
  SetVersion(config::kAppMSWORD, 0);
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.WordDummyPassword = "no-such-password"; });
  WordApplicationDouble word({}, "14.0.4760");
  auto cls = word.Register();
  EXPECT_EQ(Run(Job("PDF")), 0);
  EXPECT_EQ(config::Settings()->App(config::kAppMSWORD).Version, 14);
  EXPECT_EQ(word.Record().Count("Quit"), 2);  // the probe's and the job's
  EXPECT_EQ(word.Record().LastArgs("Open")[4].AsString(), "no-such-password");
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].job.PDFCreator, "Microsoft Word 2010");
  EXPECT_EQ(Run(Job("PDF")), 0);
  EXPECT_EQ(word.Record().Count("Quit"), 3);
}

// The probe runs in the constructor, so a missing Word shows up as an exception there and not as a
// result code. The count of 0 shows that the failed construction holds no private printer.
TEST_F(WordThread, AWordThatCannotBeMadeForTheProbeFailsTheThreadsConstruction) {
  SetVersion(config::kAppMSWORD, 0);
  try {
    office::TWordThread thread(Job("PDF"), "");
    FAIL() << "constructed";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid class string: Word.Application");
  }
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

// Each failure point of the job: its code and message, the guarded ending.
TEST_F(WordThread, EachFailurePointEndsWithItsCodeAndGivesEverythingBack) {
  struct Case {
    const char* what;
    const char* type;
    std::function<void(WordApplicationDouble&)> fail;
    int32_t code;
    bool closed;  // the document was closed
  };
  // Builds the failure step for a case: the member pointer picks which object of the double
  // throws, and the name says on which call. The object is looked up only when the case runs, on
  // that case's own double.
  const auto fails = [](auto object, const char* member) {
    return [=](WordApplicationDouble& w) { (w.*object)()->Throws(member, "Unspecified error"); };
  };
  const Case cases[] = {
      {"open", "PDF", fails(&WordApplicationDouble::Documents, "Open"), -2, false},
      {"print setup", "PDF", fails(&WordApplicationDouble::PrintDialog, "Execute"), -8, true},
      {"print to file", "PDF", fails(&WordApplicationDouble::Document, "PrintOut"), -9, true},
      {"print to the printer", "PRINTER", fails(&WordApplicationDouble::Document, "PrintOut"), -8, true},
      {"quit after printing", "PDF", fails(&WordApplicationDouble::App, "Quit"), 0, true},
  };
  for (const Case& c : cases) {
    WordApplicationDouble word;
    c.fail(word);
    auto cls = word.Register();
    // The list belongs to the fixture and outlives one pass of the loop, so a hand-over from an
    // earlier case would be counted again without this.
    handed_.clear();
    platform::log::Capture lines;
    auto job = Job(c.type);
    // Makes the job add paper forms as well, so that each failure also has forms to take back.
    job.ParserInfo.WordConfig.DetectPageSize = true;
    EXPECT_EQ(Run(job), c.code) << c.what;
    if (c.code < 0) {
      EXPECT_FALSE(kernel::DescribeJobError(config::ParserId("WORD"), c.code).empty()) << c.what;
      // Word's own message is logged for the failing PDF cases, but not for the printer job, which
      // fails with its code alone.
      EXPECT_EQ(lines.Contains("Unspecified error"), std::string(c.type) != "PRINTER") << c.what;
    }
    EXPECT_EQ(word.Record().Count("Close"), c.closed ? 1 : 0) << c.what;
    EXPECT_TRUE(word.Document()->Property("Saved").AsBool() || !c.closed) << c.what;
    EXPECT_EQ(handed_.size(), c.code == 0 ? 1u : 0u) << c.what;
    ExpectEverythingGivenBack();
  }
}

TEST_F(WordThread, AWordThatIsNotRegisteredFailsTheOpenWithItsCreationMessage) {
  platform::log::Capture lines;
  // The version is known, so the thread is made and the failure shows in the job.
  EXPECT_EQ(Run(Job("PDF")), -2);
  EXPECT_TRUE(lines.Contains("Invalid class string: Word.Application " + input_));
  EXPECT_EQ(kernel::DescribeJobError(config::ParserId("WORD"), -2),
            "MS Word was unable to open the document (it may be password protected or corrupted)");
  EXPECT_TRUE(handed_.empty());
  ExpectEverythingGivenBack();
}

// A job for a real printer leaves out the output file and print-to-file, uses the job's own
// printer instead of a private one, and hands nothing on when it is done.
TEST_F(WordThread, APrinterJobPrintsToItsPrinterAndNeverReachesThePipeline) {
  WordApplicationDouble word;
  auto cls = word.Register();
  platform::log::Capture lines;
  EXPECT_EQ(Run(Job("PRINTER")), 0);
  EXPECT_TRUE(word.Record().LastArgs("PrintOut")[3].IsOmitted());
  EXPECT_FALSE(word.Record().LastArgs("PrintOut")[10].AsBool());
  EXPECT_EQ(printer_, "Office");
  EXPECT_EQ(word.PrintDialog()->Property("Printer").AsString(), "Office");
  EXPECT_TRUE(lines.Contains("Start printing: " + input_ + " to Office"));
  EXPECT_TRUE(lines.Contains("End printing: " + input_));
  EXPECT_TRUE(handed_.empty());
  // The printer's named lock was left: another thread takes it at once.
  auto other = std::async(std::launch::async, [] {
    config::ScopedNamedLock printer("Office");
    return true;
  });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ExpectEverythingGivenBack();
}

// With version 12 and native export on, Word writes the PDF itself. No private printer is taken,
// and document info and bookmarks travel as export arguments, which is why no pdfmark file is
// named although both options are set.
TEST_F(WordThread, NativeExportHandsOnThePdfWithoutPrinterOrPdfmarkFile) {
  SetVersion(config::kAppMSWORD, 12);
  WordApplicationDouble word;
  auto cls = word.Register();
  auto job = Job("PDFA");
  auto& o = job.ParserInfo.WordConfig;
  o.UseNativePDFExport = true;
  o.ConvertDocInfo = true;
  o.CreateBookmarks = true;
  EXPECT_EQ(Run(job), 0);
  EXPECT_EQ(printer_, "Office");
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_EQ(word.Record().Count("PrintOut"), 0);
  const auto args = word.Record().LastArgs("ExportAsFixedFormat");
  ASSERT_EQ(args.size(), 14u);
  // The last seven characters are compared: the export adds ".pdf" to the name the PostScript
  // would have had.
  EXPECT_EQ(args[0].AsString().substr(args[0].AsString().size() - 7), ".ps.pdf");
  // Positions follow Word's ExportAsFixedFormat: 1 is the format, with 17 for PDF, 7 the content
  // to export, 8 the document properties, 10 bookmarks from headings and 13 the PDF/A switch, on
  // here because the job type is PDFA.
  EXPECT_EQ(args[1].AsInt(), 17);
  EXPECT_EQ(args[7].AsInt(), 7);  // revisions shown: content with markup
  EXPECT_TRUE(args[8].AsBool());
  EXPECT_EQ(args[10].AsInt(), 1);
  EXPECT_TRUE(args[13].AsBool());
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PDF");
  EXPECT_TRUE(handed_[0].job.PdfMarkFileName.empty());
  ExpectEverythingGivenBack();
}

TEST_F(WordThread, ZipHeadedDocAndTextDocumentsAreRenamedBeforeOpening) {
  struct Case {
    std::string content, openFormat, expectedExt;
  };
  // The length of 9 counts "PK", three control bytes and "rest". The second case starts with the
  // same two letters but lacks the rest of the zip signature, so its extension must stay ".doc".
  const Case cases[] = {{std::string("PK\x03\x04\x14rest", 9), "", ".docx"},
                        {"PK but not a package", "", ".doc"},
                        {"plain words", "text", ".txt"}};
  for (const Case& c : cases) {
    WordApplicationDouble word;
    auto cls = word.Register();
    auto job = Job("PDF");
    std::ofstream(job.DocumentFile, std::ios::trunc) << c.content;
    job.ParserInfo.WordConfig.TXTOpenFormat = 4;
    job.ParserInfo.WordConfig.TXTEncoding = 65001;
    job.ParserInfo.WordConfig.ConvertDocInfo = true;
    EXPECT_EQ(Run(job, c.openFormat), 0) << c.expectedExt;
    const auto open = word.Record().LastArgs("Open");
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(platform::fs::ExtractFileExt(open[0].AsString()), c.expectedExt);
    // Only a text document gets an eleventh argument, the encoding. It also ends without a pdfmark
    // file although ConvertDocInfo is set.
    if (c.openFormat == "text") {
      EXPECT_EQ(open[9].AsInt(), 4);
      EXPECT_EQ(open[10].AsInt(), 65001);
      EXPECT_TRUE(finished_.PdfMarkFileName.empty());
    }
  }
}

// Checks that options turn into page setup values and that unset ones leave Word's own alone.
// Orientation 2 becomes Word's 1, landscape, and a margin of 0.5 inch becomes 0.5 * 72 = 36
// points.
TEST_F(WordThread, PageSetupAppliesOnlyTheOptionsThatAreSet) {
  WordApplicationDouble word;
  auto cls = word.Register();
  auto job = Job("PDF");
  auto& o = job.ParserInfo.WordConfig;
  o.PaperSize = 9;
  o.Orientation = 2;
  o.LeftMargin = 0.5f;
  EXPECT_EQ(Run(job), 0);
  auto ps = word.PageSetup();
  EXPECT_FALSE(ps->Property("PaperSize").IsEmpty());
  EXPECT_EQ(ps->Property("Orientation").AsInt(), 1);
  EXPECT_DOUBLE_EQ(ps->Property("LeftMargin").AsDouble(), 36.0);
  EXPECT_TRUE(ps->Property("TopMargin").IsEmpty());
  // Revisions shown when they are not to be hidden.
  EXPECT_TRUE(word.Document()->Property("TrackRevisions").AsBool());

  WordApplicationDouble untouched;
  auto cls2 = untouched.Register();
  auto plain = Job("PDF");
  // Paper size 42 is not applied, and the orientation stays untouched as well.
  plain.ParserInfo.WordConfig.PaperSize = 42;
  EXPECT_EQ(Run(plain), 0);
  EXPECT_TRUE(untouched.PageSetup()->Property("PaperSize").IsEmpty());
  EXPECT_TRUE(untouched.PageSetup()->Property("Orientation").IsEmpty());
}

// PRINT and FILLIN fields must go, whatever their case or leading blanks, while PRINTDATE stays
// although it starts with the same letters. The fillin and the second PRINT are neighbours:
// deleting one moves the other into its index, where a walk that simply stepped on would miss it.
TEST_F(WordThread, PrintCodesAreDeletedByTheirFirstWordEachFieldSeenOnce) {
  WordApplicationDouble word;
  auto log = word.Log();
  // Fields of one story: deleting one moves the next into its place.
  auto codes = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{" PRINT \"a\" ", "PRINTDATE", " fillin \"x\"", "PRINT", "PAGE"});
  auto fields = std::make_shared<fakes::ScriptedObject>(log, "Fields");
  fields->On("Count", [codes](const std::vector<Variant>&) { return Variant(int64_t(codes->size())); });
  fields->On("Item", [codes, log](const std::vector<Variant>& a) {
    const size_t i = size_t(a.at(0).AsInt() - 1);
    auto field = std::make_shared<fakes::ScriptedObject>(log, "Field");
    auto code = std::make_shared<fakes::ScriptedObject>(log, "Code");
    code->Returns("Text", codes->at(i));
    field->Returns("Code", Variant(std::shared_ptr<automation::Dispatch>(code)));
    field->Returns("Select", Variant());
    // The field remembers the index it was fetched with, so deleting it removes whatever stands
    // there at that moment, as a live collection would.
    field->On("Delete", [codes, i](const std::vector<Variant>&) {
      codes->erase(codes->begin() + std::ptrdiff_t(i));
      return Variant();
    });
    return Variant(std::shared_ptr<automation::Dispatch>(field));
  });
  auto story = std::make_shared<fakes::ScriptedObject>(log, "Story");
  story->Returns("Fields", Variant(std::shared_ptr<automation::Dispatch>(fields)));
  auto stories = std::make_shared<fakes::ScriptedObject>(log, "StoryRanges");
  stories->Collection({{"1", Variant(std::shared_ptr<automation::Dispatch>(story))}});
  word.Document()->Returns("StoryRanges", Variant(std::shared_ptr<automation::Dispatch>(stories)));
  word.Document()->Throws("Sections", "No sections");  // the other groups fail alone
  auto cls = word.Register();
  auto job = Job("PDF");
  job.ParserInfo.WordConfig.RemovePrintCodes = true;
  EXPECT_EQ(Run(job), 0);
  EXPECT_EQ(*codes, (std::vector<std::string>{"PRINTDATE", "PAGE"}));
}

TEST_F(WordThread, SmartPageMakesBothFormsAndDeletesThemAtTheEnd) {
  fakes::WordDocumentModel model;
  model.pageWidth = 500;
  model.pageHeight = 700;
  WordApplicationDouble word(model);
  std::vector<std::string> formsWhilePrinting;
  // This replaces the double's own PrintOut, so it has to write the output file itself. The forms
  // are read here because they are gone again once Run returns.
  word.Document()->On("PrintOut", [&](const std::vector<Variant>& a) {
    formsWhilePrinting = VrForms();
    std::ofstream(a.at(3).AsString()) << fakes::PrintedPostScript({});
    return Variant();
  });
  auto cls = word.Register();
  auto job = Job("PDF");
  job.ParserInfo.WordConfig.DetectPageSize = true;
  EXPECT_EQ(Run(job), 0);
  // Letter is no form of the printer: upright and turned are added.
  EXPECT_EQ(formsWhilePrinting.size(), 2u);
  ExpectEverythingGivenBack();
}

// In the first pass the job asks for the static pool and takes no private printer. In the second,
// the holders use up every slot first. Either way the constructor falls back to "Office" without
// failing, and destroying the threads frees the slots.
TEST_F(WordThread, AFullPoolOrStaticPrinterKeepsTheJobPrinter) {
  for (bool staticPool : {true, false}) {
    std::vector<std::shared_ptr<office::TWordThread>> holders;
    if (!staticPool)
      for (int i = 0; i < office::kPrivatePrinterLimit; ++i)
        holders.push_back(std::make_shared<office::TWordThread>(Job("PDF"), ""));
    auto job = Job("PDF");
    job.ParserInfo.UseStaticPrinterPool = staticPool;
    office::TWordThread thread(job, "");
    EXPECT_EQ(thread.PrinterName, "Office") << staticPool;
    EXPECT_EQ(office::PrivatePrinterCount(), staticPool ? 0 : office::kPrivatePrinterLimit);
  }
  ExpectEverythingGivenBack();
}

// PrintOut does not return, so the job must end through its timeout, hand nothing on and still
// give everything back. The second job shows that nothing left by the first one blocks it.
TEST_F(WordThread, AHungPrintEndsWithTheTimeOutAndTheNextJobSucceeds) {
  WordApplicationDouble word;
  word.Document()->Hangs("PrintOut");
  auto cls = word.Register();
  auto job = Job("PDF");
  job.ParserInfo.ParserTimeout = 2;
  EXPECT_EQ(Run(job), kernel::kResultTimedOut);
  EXPECT_TRUE(handed_.empty());
  ExpectEverythingGivenBack();

  WordApplicationDouble next;
  auto cls2 = next.Register();
  EXPECT_EQ(Run(Job("PDF")), 0);
}

// Printing and closing both fail, so the thread cannot end Word itself and parks. Execute must
// still be blocked 300 ms after parking, and return only once the limit is restored. The result
// stays -9, the failed print's code, which the failed close does not replace.
TEST_F(WordThread, AJobWhoseCloseFailedWaitsForTheWatchdogToShutWordDown) {
  WordApplicationDouble word;
  word.Document()->Throws("PrintOut", "Printer jammed");
  word.Document()->Throws("Close", "Word hangs");
  auto cls = word.Register();
  auto thread = std::make_shared<Exposed<office::TWordThread>>(Job("PDF"), "");
  jobStart_ = std::chrono::steady_clock::now();
  auto done = std::async(std::launch::async, [&] { thread->Execute(); });
  while (!thread->Parked()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // What the watchdog does once it has shut Word down.
  thread->RestoreParkedLimit();
  done.get();
  EXPECT_EQ(thread->ResultCode.load(), -9);
  ExpectEverythingGivenBack();
}

}  // namespace
