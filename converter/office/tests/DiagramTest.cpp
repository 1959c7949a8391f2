// Visio, InDesign, Illustrator, CorelDRAW and SolidWorks driven as scripted
// objects: the calls each kind makes, its printer, its file and its ending.
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/DiagramThreads.h"
#include "converter/office/DrawApplications.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/TestSupport.h"
#include "converter/office/tests/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace automation = platform::automation;
using automation::Variant;
using fakes::ScriptedObject;

using officetest::Exposed;

// The explicit cast to the Dispatch base gives Variant its object form while sharing ownership.
// The test's own pointer therefore still reaches the same object after the run and can read the
// properties the job has put on it.
Variant Object(const std::shared_ptr<ScriptedObject>& o) { return Variant(std::shared_ptr<automation::Dispatch>(o)); }
// The stream is a temporary, so the file is flushed and closed by the end of the statement. A
// scripted print or export can thus return with its output already complete on disk.
void Write(const std::string& file, const char* text) { std::ofstream(file) << text; }

// Runs one application's thread body against scripted objects and an in-memory print system. SetUp
// swaps three process-wide things, the current spooler, the kernel hooks and, through Versions,
// the published settings. TearDown has to put back each of them, or the next test inherits them.
class Diagrams : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* sub : {"in", "work", "configs"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    input_ = dir_ / "in/plan.vsd";
    Write(input_, "drawing");
    // SetCurrent hands back the spooler it replaces, which is kept for TearDown. The calls below
    // go through Current() and so reach the memory spooler just installed.
    previous_ = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
        dir_ / "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
    auto spooler = platform::spooler::Current();
    ASSERT_EQ(spooler->CreatePrinter("Office", std::string(platform::spooler::kNullPort), "Varnel Converter"), 0);
    // The shared print-to-file printer gets a file in the private folder as its port, so the
    // SolidWorks test can write to that port and later check that the file is gone.
    ASSERT_TRUE(spooler->AddPort(dir_ / "shellprint.ps"));
    ASSERT_EQ(spooler->CreatePrinter(config::kShellPrintPrinter, dir_ / "shellprint.ps", "Varnel Converter"), 0);
    // Tests that switch the default printer compare with this name afterwards, so "Office" has to
    // be the default before a job starts.
    ASSERT_TRUE(spooler->SetDefaultPrinter("Office"));
    // Copied by value before the change. The installed set differs from it in ProduceJobOutput
    // alone, and the other hooks keep working as they were.
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    // Takes the place of the pipeline and notes what the job hands on, as the input type and the
    // file's extension: a PDF named plan.ps.pdf is recorded as "PDF .pdf". It captures the
    // fixture, so it must be uninstalled before the fixture is destroyed.
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions, bool) {
      const std::string type(kernel::RenderInputText(input));
      handed_.push_back(type + " " + platform::fs::ExtractFileExt(file));
      return 0;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    kernel::InstallHooks(saved_);
    platform::spooler::SetCurrent(previous_);
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  // Starts from a fresh settings record, so each call replaces the whole published record and does
  // not add to an earlier one. Leaving out the second argument publishes 0 as Illustrator's
  // version.
  void Versions(double visio, double illustrator = 0) {
    config::ProgramSettingsRec s;
    s.App(config::kAppVISIO).Version = visio;
    s.App(config::kAppILLUSTRATOR).Version = illustrator;
    config::PublishSettings(s);
  }

  // InputFile and DocumentFile name the same file here, with no work copy made beforehand. That is
  // why the Visio export test can tell that the thread opened a copy of its own in the work
  // folder.
  config::JobOptions Job(const std::string& kind, const std::string& type) {
    config::JobOptions job;
    job.InputFile = input_;
    job.DocumentFile = input_;
    job.WorkFolder = dir_ / "work/";
    job.JobType = type;
    job.UsePrinter = "Office";
    // The kind's number is stored twice, in the job and in its ParserInfo; both have to agree.
    job.ParserID = job.ParserInfo.ParserID = config::ParserId(kind);
    job.ParserInfo.ParserTimeout = 5;
    return job;
  }

  // Calls Execute directly, so the job runs to its end on the test's own thread and ResultCode can
  // be read straight after. The clock is started first, so that a job's time does not include the
  // test's preparation.
  template <class T>
  int32_t Run(std::shared_ptr<Exposed<T>> thread) {
    clock_.Start();
    thread->Execute();
    return thread->ResultCode.load();
  }

  // Picks the method names called on one object, in order, from the shared log. The prefix ".Call
  // " is six characters long, so "doc.Call Export" is cut at 3 + 6 = 9 and gives "Export".
  // Property reads and writes are left out.
  std::vector<std::string> Calls(const std::string& object) const {
    std::vector<std::string> calls;
    for (const auto& l : log_->Lines())
      if (l.rfind(object + ".Call ", 0) == 0) calls.push_back(l.substr(object.size() + 6));
    return calls;
  }

  // A Visio application whose drawing is `width` x `height` millimetres.
  std::shared_ptr<ScriptedObject> Visio(double width = 210, double height = 297) {
    auto app = std::make_shared<ScriptedObject>(log_, "visio");
    auto documents = std::make_shared<ScriptedObject>(log_, "documents");
    // Kept in a field so that a test can script the print or export call on it after this method
    // returns. Each call of Visio() replaces it with a new document.
    document_ = std::make_shared<ScriptedObject>(log_, "doc");
    auto pages = std::make_shared<ScriptedObject>(log_, "pages");
    auto page = std::make_shared<ScriptedObject>(log_, "page");
    auto sheet = std::make_shared<ScriptedObject>(log_, "sheet");
    app->Returns("Documents", Object(documents)).Returns("Quit", {});
    // Notes the path and the flags the job opens with, as the path shows whether the job works on
    // its copy or on the input.
    documents->On("openex", [this](const std::vector<Variant>& a) {
      opened_ = a.at(0).AsString();
      openFlags_ = a.at(1).AsInt();
      return Object(document_);
    });
    document_->Returns("Pages", Object(pages)).Returns("Close", {}).Returns("SaveAs", {});
    pages->Collection({{"1", Object(page)}});
    page->Returns("PageSheet", Object(sheet));
    // Answers the width for "PageWidth" and the height for any other cell name, so a job that asks
    // for a differently named width would get the height.
    sheet->On("CellsU", [this, width, height](const std::vector<Variant>& a) {
      auto cell = std::make_shared<ScriptedObject>(log_, "cell");
      cell->Returns("Result", a.at(0).AsString() == "PageWidth" ? width : height);
      return Object(cell);
    });
    return app;
  }

  platform::ids::TempDir dir_{"diagrams"};
  std::string input_;
  std::shared_ptr<fakes::AutomationLog> log_ = std::make_shared<fakes::AutomationLog>();
  std::shared_ptr<platform::spooler::Spooler> previous_;
  kernel::KernelHooks saved_;
  std::vector<std::string> handed_;
  officetest::JobClock clock_;
  std::shared_ptr<ScriptedObject> document_;
  std::string opened_;
  int64_t openFlags_ = 0;
};

TEST_F(Diagrams, VisioTwelveExportsPdfaOnItsOwnCopy) {
  Versions(12);
  auto app = Visio();
  std::vector<Variant> args;
  // Argument 1 is the output path. The double writes a file there, as the real application would,
  // so that the job has something to hand on.
  document_->On("ExportAsFixedFormat", [&](const std::vector<Variant>& a) {
    args = a;
    Write(a.at(1).AsString(), "%PDF-1.4\n");
    return Variant();
  });
  fakes::ScopedClass cls(office::kVisioProgID, app);
  auto job = Job("VISIO", "PDFA");
  job.ParserInfo.VisioConfig.useNativePDFexport = true;
  auto thread = std::make_shared<Exposed<office::TVisioThread>>(job);
  EXPECT_EQ(Run(thread), 0);
  EXPECT_EQ(opened_, dir_ / "work/plan.vsd");
  EXPECT_EQ(openFlags_, 10);
  // With exactly eleven arguments, index 10 below is the last one. In Visio's ExportAsFixedFormat
  // it asks for PDF/A output, which is why it must be true for a PDFA job.
  ASSERT_EQ(args.size(), 11u);
  EXPECT_EQ(args[1].AsString().rfind(dir_ / "work/", 0), 0u);
  // The last seven characters are compared because the exported name carries two extensions,
  // ".ps.pdf". The recorder sees only the final one and so notes ".pdf".
  EXPECT_EQ(args[1].AsString().substr(args[1].AsString().size() - 7), ".ps.pdf");
  EXPECT_TRUE(args[10].AsBool());
  EXPECT_EQ(handed_, std::vector<std::string>{"PDF .pdf"});
}

// From version 11 the job calls PrintOut and names the file itself. Version 10 calls "print",
// which takes no file, so the job has to make its own printer the default for the length of the
// call and then restore "Office".
TEST_F(Diagrams, VisioElevenPrintsToItsFileAndTenSwitchesTheDefaultPrinter) {
  for (double version : {11.0, 10.0}) {
    SCOPED_TRACE(version);
    Versions(version);
    handed_.clear();
    auto app = Visio();
    std::string defaultWhilePrinting;
    // One double serves both calls. With more than six arguments the file is argument 6, as in
    // PrintOut; otherwise the output goes to the port of whatever printer is the default at that
    // moment, so a missing switch would send it elsewhere.
    auto print = [&](const std::vector<Variant>& a) {
      // Read during the call, because the job has put "Office" back by the time Run returns.
      defaultWhilePrinting = config::GetDefaultPrinter();
      const std::string file = a.size() > 6 ? a[6].AsString() : config::GetPrinterPort(defaultWhilePrinting);
      Write(file, "%!PS-Adobe-3.0\nshowpage\n");
      return Variant();
    };
    // Both names are scripted in both passes, so a job choosing the wrong one would still print
    // and is caught by the check on the call names below.
    document_->On("PrintOut", print).On("print", print);
    fakes::ScopedClass cls(office::kVisioProgID, app);
    auto thread = std::make_shared<Exposed<office::TVisioThread>>(Job("VISIO", "PDF"));
    const std::string printer = thread->PrinterName;
    EXPECT_EQ(Run(thread), 0);
    // The log is not emptied between passes. This still works because version 11 runs first and
    // looks for "PrintOut", while "print" can come only from the second pass.
    const auto calls = Calls("doc");
    EXPECT_NE(std::find(calls.begin(), calls.end(), version >= 11 ? "PrintOut" : "print"), calls.end());
    EXPECT_EQ(defaultWhilePrinting, version >= 11 ? "Office" : printer);
    EXPECT_EQ(config::GetDefaultPrinter(), "Office");
    EXPECT_EQ(handed_, std::vector<std::string>{"PS .ps"});
  }
}

TEST_F(Diagrams, ALandscapeVisioPageGetsItsFormsAndTheyGoAfterTheJob) {
  Versions(11);
  auto app = Visio(297, 210);
  config::TPaperDimensions paperWhilePrinting;
  std::string printer;
  // The lambda holds the printer's name by reference. It is empty here and is filled in once the
  // thread exists, before Run makes the print call.
  document_->On("PrintOut", [&](const std::vector<Variant>& a) {
    paperWhilePrinting = config::GetPrinterPaperDimensions(printer);
    Write(a.at(6).AsString(), "%!PS\n");
    return Variant();
  });
  fakes::ScopedClass cls(office::kVisioProgID, app);
  auto job = Job("VISIO", "PDF");
  job.ParserInfo.VisioConfig.DetectPageSize = true;
  auto thread = std::make_shared<Exposed<office::TVisioThread>>(job);
  printer = thread->PrinterName;
  EXPECT_EQ(Run(thread), 0);
  // The form names take thousandths of a millimetre. A page of 297 by 210 mm gives a landscape
  // form of 210000 by 297000, the short side first, and a portrait form with the sides swapped.
  EXPECT_EQ(thread->LandscapeFormName, config::CustomFormName(210000, 297000));
  EXPECT_EQ(thread->PortraitFormName, config::CustomFormName(297000, 210000));
  // The printer reports its paper in tenths of a millimetre, so 210 mm reads as 2100 and 297 mm as
  // 2970: the landscape form was in force while the page printed.
  EXPECT_EQ(paperWhilePrinting.Width, 2100);
  EXPECT_EQ(paperWhilePrinting.Length, 2970);
  // Both forms are gone with the job.
  for (const auto& form : platform::spooler::Current()->Forms("Office"))
    EXPECT_NE(form.name.rfind("VR ", 0), 0u) << form.name;
  EXPECT_TRUE(document_->Property("PrintLandscape").AsBool());
  EXPECT_TRUE(document_->Property("PrintFitOnPages").AsBool());
}

TEST_F(Diagrams, InDesignRetriesWithoutAPresetItRefuses) {
  auto app = std::make_shared<ScriptedObject>(log_, "indesign");
  auto prefs = std::make_shared<ScriptedObject>(log_, "prefs");
  auto doc = std::make_shared<ScriptedObject>(log_, "doc");
  app->Returns("ScriptPreferences", Object(prefs)).Returns("Open", Object(doc)).Returns("Quit", {});
  // Refuses an export that carries a third argument, the preset, and writes the file when there
  // are only two. The first attempt therefore fails and the job succeeds just if it tries again
  // without the preset.
  doc->On("Export", [](const std::vector<Variant>& a) -> Variant {
    if (a.size() > 2) throw automation::AutomationError("No such preset");
    Write(a.at(1).AsString(), "%PDF-1.4\n");
    return {};
  });
  doc->Returns("Close", {});
  fakes::ScopedClass cls(office::kInDesignProgID, app);
  auto job = Job("INDESIGN", "PDF");
  job.ParserInfo.inDesignConfig.PDFpreset = "Nonesuch";
  EXPECT_EQ(Run(std::make_shared<Exposed<office::TinDesignThread>>(job)), 0);
  EXPECT_EQ(Calls("doc"), (std::vector<std::string>{"Export", "Export", "Close"}));
  EXPECT_EQ(app->Property("UserInteractionLevel").AsInt(), 1699640946);
  EXPECT_EQ(handed_, std::vector<std::string>{"PDF .pdf"});
}

// At type PDF, level 3 gives version 6, level 5 gives 8 and level 0 gives 0. PDFA gives 7 at level
// 3, and a TIFF job publishes a PDF as well but leaves the version untouched.
TEST_F(Diagrams, CorelDrawSetsItsPdfVersionFromTheCompatibilityLevel) {
  struct Case {
    std::string type;
    int level;
    int version;  // -1: not set
  } cases[] = {{"PDF", 3, 6}, {"PDF", 0, 0}, {"PDF", 5, 8}, {"PDFA", 3, 7}, {"TIFF", 3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.level));
    auto app = std::make_shared<ScriptedObject>(log_, "corel");
    auto doc = std::make_shared<ScriptedObject>(log_, "doc");
    // A new settings object for each case, so a version put by an earlier case cannot pass for one
    // set by this job.
    auto settings = std::make_shared<ScriptedObject>(log_, "settings");
    app->Returns("OpenDocument", Object(doc)).Returns("Quit", {});
    doc->Returns("PDFSettings", Object(settings)).Returns("Close", {});
    doc->On("PublishToPdf", [](const std::vector<Variant>& a) {
      Write(a.at(0).AsString(), "%PDF-1.4\n");
      return Variant();
    });
    fakes::ScopedClass cls(office::kCorelDrawProgID, app);
    auto job = Job("CORELDRAW", c.type);
    job.CompatibilityLevel = c.level;
    EXPECT_EQ(Run(std::make_shared<Exposed<office::TCorelDrawThread>>(job)), 0);
    const Variant v = settings->Property("pdfVersion");
    EXPECT_EQ(v.IsEmpty() ? -1 : int(v.AsInt()), c.version);
  }
  // A failed publication: -2 and "Error exporting: ".
  auto app = std::make_shared<ScriptedObject>(log_, "corel");
  auto doc = std::make_shared<ScriptedObject>(log_, "doc");
  app->Returns("OpenDocument", Object(doc)).Returns("Quit", {});
  doc->Returns("PDFSettings", Object(std::make_shared<ScriptedObject>(log_, "settings"))).Returns("Close", {});
  doc->Throws("PublishToPdf", "Disk full");
  fakes::ScopedClass cls(office::kCorelDrawProgID, app);
  platform::log::Capture lines;
  // The five cases above have each left an entry, which has to go before the check that the failed
  // job hands nothing on.
  handed_.clear();
  EXPECT_EQ(Run(std::make_shared<Exposed<office::TCorelDrawThread>>(Job("CORELDRAW", "PDF"))), -2);
  EXPECT_TRUE(lines.Contains("Error exporting: " + input_));
  EXPECT_TRUE(handed_.empty());
}

TEST_F(Diagrams, IllustratorSavesWithItsOptionsObject) {
  Versions(11, 13);
  auto app = std::make_shared<ScriptedObject>(log_, "ai");
  auto doc = std::make_shared<ScriptedObject>(log_, "doc");
  auto options = std::make_shared<ScriptedObject>(log_, "options");
  app->Returns("Open", Object(doc)).Returns("Quit", {});
  app->Returns("ScriptPreferences", Object(std::make_shared<ScriptedObject>(log_, "prefs")));
  doc->On("SaveAs", [](const std::vector<Variant>& a) {
    Write(a.at(0).AsString(), "%PDF-1.4\n");
    return Variant();
  });
  doc->Returns("Close", {});
  fakes::ScopedClass cls(office::kIllustratorProgID, app);
  // The save options are an object created from a class of their own, so two classes must be
  // registered for the job to get through.
  fakes::ScopedClass opts(office::kIllustratorPdfOptionsProgID, options);
  EXPECT_EQ(Run(std::make_shared<Exposed<office::TIllustratorThread>>(Job("ILLUSTRATOR", "PDF"))), 0);
  EXPECT_EQ(options->Property("Compatibility").AsInt(), 5);
  EXPECT_EQ(handed_, std::vector<std::string>{"PDF .pdf"});
}

TEST_F(Diagrams, SolidWorksPrinterJobPrintsToTheSharedPrinterAndThePipelinePrints) {
  std::string defaultWhilePrinting;
  // Stands in for the shell's print command and writes to the port of the current default printer,
  // so the job must have made the shared printer the default first. It holds a local variable by
  // reference, which is why the earlier verb, returned here, is put back before the test ends.
  auto previousVerb = office::SetShellPrintVerb([&](const std::string&) {
    defaultWhilePrinting = config::GetDefaultPrinter();
    Write(config::GetPrinterPort(defaultWhilePrinting), "%!PS\nshowpage\n");
    return true;
  });
  auto thread = std::make_shared<Exposed<office::TSolidWorksThread>>(Job("SOLIDWORKS", "PRINTER"));
  EXPECT_EQ(thread->PrinterName, config::kShellPrintPrinter);
  EXPECT_EQ(Run(thread), 0);
  EXPECT_EQ(defaultWhilePrinting, config::kShellPrintPrinter);
  EXPECT_EQ(config::GetDefaultPrinter(), "Office");
  // Although the job type is PRINTER, the thread hands PostScript on like any other job and leaves
  // the printing to the pipeline.
  EXPECT_EQ(handed_, std::vector<std::string>{"PS .ps"});
  // The port's file belongs to a shared printer, so it must not stay behind where the next job's
  // output will go.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "shellprint.ps"));
  // Without a print verb (a real run) the job fails at once.
  office::SetShellPrintVerb(previousVerb);
  handed_.clear();
  EXPECT_EQ(Run(std::make_shared<Exposed<office::TSolidWorksThread>>(Job("SOLIDWORKS", "PDF"))), -1);
  EXPECT_TRUE(handed_.empty());
}

// No class is registered here, so creating the application fails before a document is opened. The
// result is -1, unlike the -2 of a publication that fails later.
TEST_F(Diagrams, AnUnregisteredApplicationFailsWithItsClassString) {
  platform::log::Capture lines;
  EXPECT_EQ(Run(std::make_shared<Exposed<office::TinDesignThread>>(Job("INDESIGN", "PDF"))), -1);
  EXPECT_TRUE(lines.Contains("Invalid class string"));
  EXPECT_TRUE(handed_.empty());
}

}  // namespace
