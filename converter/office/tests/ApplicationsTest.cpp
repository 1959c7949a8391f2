// The applications with no build here, driven as scripted objects under their
// class names: their call sequences, printers, spool files and endings.
#include "converter/config/PrinterUtils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/Kernel.h"
#include "converter/office/ApplicationThreads.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "converter/office/tests/DrivenJobFixture.h"
#include "tests/fakes/ScriptedAutomation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>

namespace {

namespace automation = platform::automation;
namespace fsys = std::filesystem;
using automation::Variant;
using fakes::ScriptedObject;

using office_test::Exposed;

// Upcasts to the interface pointer, so a Variant made from the result holds a Dispatch. Ownership
// is shared: the test keeps its ScriptedObject and can read back the properties the job has set on
// it.
std::shared_ptr<automation::Dispatch> AsObject(const std::shared_ptr<ScriptedObject>& o) { return o; }

// Gives a test a shared printer whose port is a file in the test directory, "Office" as the
// default printer, and one log for its scripted objects. Because the log is shared, calls on
// different objects can be checked as one sequence.
class DrivenApplications : public office_test::DrivenJobFixture {
protected:
  DrivenApplications() : DrivenJobFixture("office-apps") {}
  void SetUp() override {
    DrivenJobFixture::SetUp();
    auto spooler = platform::spooler::Current();
    sharedPort_ = (dir_ / "shellprint.ps").string();
    ASSERT_TRUE(spooler->AddPort(sharedPort_));
    ASSERT_EQ(spooler->CreatePrinter(config::kShellPrintPrinter, sharedPort_, "Varnel Converter"), 0);
    // Tests compare the default with "Office" after a run, so it has to start there; a job that
    // changes the default while printing must bring it back to this name.
    ASSERT_TRUE(spooler->SetDefaultPrinter("Office"));
    log_ = std::make_shared<fakes::AutomationLog>();
  }

public:
  // Public: a test's table takes its address, which a protected member only
  // allows through the test's own class.
  template <class T>
  int32_t Run(const config::JobOptions& job, std::string* printer = nullptr) {
    // The thread's constructor already claims the printer, so PrinterName can be read before
    // Execute. Execute is called directly, on the test's own thread, so ResultCode is final when
    // it returns. The thread object is local, and destroying it is what gives a private printer
    // back.
    auto thread = std::make_shared<Exposed<T>>(job);
    if (printer) *printer = thread->PrinterName;
    jobStart_ = std::chrono::steady_clock::now();
    thread->Execute();
    return thread->ResultCode.load();
  }

protected:

  // What a printer's port receives when the application prints to it.
  static void PrintInto(const std::string& file) { std::ofstream(file) << "%!PS-Adobe-3.0\nshowpage\n"; }
  // The port is a file path here: what a test writes to it with PrintInto stands for the printer's
  // output.
  static std::string PortOf(const std::string& printer) { return config::GetPrinterPort(printer); }

  // Method names in call order over the objects sharing the log; lines without ".Call " are
  // skipped and the object's name is cut off, so "wp.Call Quit" would give "Quit". The log is not
  // cleared between runs, so a test that runs two jobs sees the calls of both.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& l : log_->Lines())
      if (l.find(".Call ") != std::string::npos) calls.push_back(l.substr(l.find(".Call ") + 6));
    return calls;
  }
  // Asks the spooler itself, while office::PrivatePrinterCount() tells how many places of the pool
  // are taken. The tests check both, since either could be left behind without the other. A
  // printer other than the two named here counts as private.
  std::vector<std::string> PrivatePrinters() const {
    std::vector<std::string> found;
    for (const auto& p : platform::spooler::Current()->Printers())
      if (p != "Office" && p != config::kShellPrintPrinter) found.push_back(p);
    return found;
  }

  // A scripted 1-2-3 that opens the job's document: the workbook, its
  // application (whose PrintOut the test scripts) and the document's print
  // settings.
  struct ScriptedLotus {
    // The document and its collection are not kept here; they live on through the results scripted
    // on the application.
    std::shared_ptr<ScriptedObject> workbook, app, settings;
  };
  // The document can be reached in two ways, as the result of OpenDocument and through the
  // Documents collection, and both lead to the same object.
  ScriptedLotus Lotus() {
    ScriptedLotus lotus{std::make_shared<ScriptedObject>(log_, "workbook"), std::make_shared<ScriptedObject>(log_, "app"),
                        std::make_shared<ScriptedObject>(log_, "settings")};
    auto docs = std::make_shared<ScriptedObject>(log_, "docs");
    auto doc = std::make_shared<ScriptedObject>(log_, "doc");
    lotus.workbook->Returns("Application", Variant(AsObject(lotus.app)));
    lotus.app->Returns("OpenDocument", Variant(AsObject(doc)));
    lotus.app->Returns("Documents", Variant(AsObject(docs)));
    // The key is fixed in advance, so this script fits only a job whose document is opened as
    // work/report.doc. The WordPro fixture below cannot do this, because its application opens a
    // copy under another name.
    docs->Collection({{(dir_ / "work/report.doc").string(), Variant(AsObject(doc))}});
    lotus.app->Returns("Quit", Variant());
    doc->Returns("CurrentPrintSettings", Variant(AsObject(lotus.settings)));
    doc->Returns("Close", Variant());
    return lotus;
  }

  std::string sharedPort_;
  std::shared_ptr<fakes::AutomationLog> log_;
};

TEST_F(DrivenApplications, WordPerfectPrintsThroughItsOwnPrinterAndHandsOnThePostScript) {
  auto wp = std::make_shared<ScriptedObject>(log_, "wp");
  std::string printedTo;
  int aliveWhilePrinting = -1;
  bool applicationLockHeld = false;
  // The handler runs in the middle of the job, the one moment when the printer and the application
  // lock are both in use. After Run they have been given back, so the values are stored here and
  // checked later.
  wp->On("PrintTo", [&](const std::vector<Variant>& a) {
    printedTo = a.at(1).AsString();
    aliveWhilePrinting = office::PrivatePrinterCount();
    // TryAcquire failing during the print call shows that the job holds the lock while the
    // application works.
    applicationLockHeld = !kernel::ApplicationLockOf(config::ParserKind::WordPerfect)->TryAcquire();
    PrintInto(PortOf(printedTo));
    return Variant();
  });
  for (const char* m : {"Backup", "BackupOriginalDoc", "CloseNoSave", "Quit", "ExitWordPerfect"}) wp->Returns(m, Variant());
  // Binds the scripted object to the class name for the rest of this scope, so it must be in place
  // before Run. Without such a binding the creation fails, as the test of missing classes below
  // shows.
  fakes::ScopedClass cls(office::kWordPerfectProgID, wp);
  platform::log::Capture lines;

  EXPECT_EQ(Run<office::TWordPerfectThread>(Job("WORDPERFECT", "PDF")), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Backup", "BackupOriginalDoc", "PrintTo", "CloseNoSave", "Quit",
                                               "ExitWordPerfect"}));
  EXPECT_EQ(aliveWhilePrinting, 1);
  EXPECT_TRUE(applicationLockHeld);
  EXPECT_NE(printedTo, config::kShellPrintPrinter);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PS");
  EXPECT_TRUE(handed_[0].existed);
  // rfind with position 0 is a "starts with" test: the file handed on must lie in the job's own
  // work directory.
  EXPECT_EQ(handed_[0].file.rfind((dir_ / "work/").string(), 0), 0u) << handed_[0].file;
  EXPECT_TRUE(lines.Contains("Start printing: " + input_));
  EXPECT_TRUE(lines.Contains("End printing: " + input_));
  // The printer and its place in the pool are given back.
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_TRUE(PrivatePrinters().empty());
}

TEST_F(DrivenApplications, WordPerfectPrinterJobPrintsToTheTargetAndNeverCallsThePipeline) {
  auto wp = std::make_shared<ScriptedObject>(log_, "wp");
  std::string printedTo;
  // Nothing is written here and the job still has to end with 0: for this target it does not
  // depend on a spool file.
  wp->On("PrintTo", [&](const std::vector<Variant>& a) {
    printedTo = a.at(1).AsString();
    return Variant();
  });
  for (const char* m : {"Backup", "BackupOriginalDoc", "CloseNoSave", "Quit", "ExitWordPerfect"}) wp->Returns(m, Variant());
  fakes::ScopedClass cls(office::kWordPerfectProgID, wp);
  EXPECT_EQ(Run<office::TWordPerfectThread>(Job("WORDPERFECT", "PRINTER")), 0);
  // The document goes straight to the target printer, so no private printer may be left and
  // nothing is handed on.
  EXPECT_EQ(printedTo, "Office");
  EXPECT_TRUE(handed_.empty());
  EXPECT_TRUE(PrivatePrinters().empty());
}

// Stopped after the application has printed, right before the output is
// made: the job times out instead of passing for a success.
TEST_F(DrivenApplications, AJobStoppedBeforeItsOutputEndsWith259) {
  for (const char* type : {"PDF", "PRINTER", "SEND_VIA_FAX"}) {
    handed_.clear();
    platform::log::Capture lines;
    // Built here instead of through Run because the ExitWordPerfect handler below needs the thread
    // to stop it. Each round makes a new thread and new scripts, so a stop request does not carry
    // over to the next target.
    auto thread = std::make_shared<Exposed<office::TWordPerfectThread>>(Job("WORDPERFECT", type));
    auto wp = std::make_shared<ScriptedObject>(log_, "wp");
    wp->On("PrintTo", [&](const std::vector<Variant>& a) {
      PrintInto(PortOf(a.at(1).AsString()));
      return Variant();
    });
    // ExitWordPerfect is the last automation call of the job. A stop requested here comes after
    // the print has been written and before anything is handed on or faxed.
    wp->On("ExitWordPerfect", [&](const std::vector<Variant>&) {
      thread->RequestStop();
      return Variant();
    });
    for (const char* m : {"Backup", "BackupOriginalDoc", "CloseNoSave", "Quit"}) wp->Returns(m, Variant());
    fakes::ScopedClass cls(office::kWordPerfectProgID, wp);
    jobStart_ = std::chrono::steady_clock::now();
    thread->Execute();
    EXPECT_EQ(thread->ResultCode.load(), kernel::kResultTimedOut) << type;
    EXPECT_TRUE(handed_.empty()) << type;
    EXPECT_FALSE(lines.Contains("Faxing: ")) << type;
    // The handlers hold the thread by reference only, so this drops the test's ownership and lets
    // the destructor give the printer back. The check on the next line depends on that.
    thread.reset();
    EXPECT_TRUE(PrivatePrinters().empty()) << type;
  }
}

TEST_F(DrivenApplications, WordPerfectExportsItsOwnPdfWhenAsked) {
  auto wp = std::make_shared<ScriptedObject>(log_, "wp");
  // The first argument is the path of the PDF to write. The handler creates that file because the
  // job hands it on afterwards.
  wp->On("PdfDlg", [](const std::vector<Variant>& a) {
    std::ofstream(a.at(0).AsString()) << "%PDF-1.4\n";
    return Variant();
  });
  for (const char* m : {"Display", "Backup", "BackupOriginalDoc", "PerfectExpert", "FileOpen", "CloseNoSave", "Quit",
                        "ExitWordPerfect"})
    wp->Returns(m, Variant());
  fakes::ScopedClass cls(office::kWordPerfectProgID, wp);
  auto job = Job("WORDPERFECT", "PDF");
  job.ParserInfo.WordPerfectConfig.useNativePDFexport = true;
  job.ParserInfo.WordPerfectConfig.DisableMacros = true;
  // Starts with a value that cannot come from the job, so the empty name found later is known to
  // have been set: with the native export no printer is claimed.
  std::string printer = "unset";
  EXPECT_EQ(Run<office::TWordPerfectThread>(job, &printer), 0);
  EXPECT_EQ(printer, "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Display", "Backup", "BackupOriginalDoc", "PerfectExpert", "FileOpen",
                                               "PdfDlg", "CloseNoSave", "Quit", "ExitWordPerfect"}));
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PDF");
  // The export takes the document's name with a new ending: work/report.doc becomes
  // work/report.pdf.
  EXPECT_EQ(handed_[0].file, (dir_ / "work/report.pdf").string());
}

TEST_F(DrivenApplications, AnApplicationsErrorIsLoggedAndTheJobFailsAfterTheGuardedEnding) {
  auto wp = std::make_shared<ScriptedObject>(log_, "wp");
  wp->Throws("PrintTo", "Printer jammed");
  // A second error, this time while closing. Quit and ExitWordPerfect must still be called after
  // it, so one failing step of the ending may not skip the rest.
  wp->Throws("CloseNoSave", "Nothing open");
  for (const char* m : {"Backup", "BackupOriginalDoc", "Quit", "ExitWordPerfect"}) wp->Returns(m, Variant());
  fakes::ScopedClass cls(office::kWordPerfectProgID, wp);
  platform::log::Capture lines;
  EXPECT_EQ(Run<office::TWordPerfectThread>(Job("WORDPERFECT", "PDF")), -1);
  EXPECT_TRUE(lines.Contains("Printer jammed " + input_));
  const auto calls = Calls();
  // The log also holds calls that threw, which is why CloseNoSave is expected here. Only the last
  // three are compared, as the ending is what matters.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"CloseNoSave", "Quit", "ExitWordPerfect"}));
  EXPECT_TRUE(handed_.empty());
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_TRUE(PrivatePrinters().empty());
}

TEST_F(DrivenApplications, AKindWithoutItsClassFailsWithTheCreationMessage) {
  struct Case {
    const char* kind;
    const char* progID;
    // A pointer to one instance of Run per application, so that a single loop can cover different
    // thread types. Default arguments do not apply through such a pointer, so the loop passes
    // nullptr for the printer itself.
    int32_t (DrivenApplications::*run)(const config::JobOptions&, std::string*);
  };
  const Case cases[] = {
      {"WORDPERFECT", office::kWordPerfectProgID, &DrivenApplications::Run<office::TWordPerfectThread>},
      {"WORDPRO", office::kWordProProgID, &DrivenApplications::Run<office::TWordProThread>},
      {"LOTUS123", office::kLotus123ProgID, &DrivenApplications::Run<office::TLotus123Thread>},
      {"MSPROJECT", office::kMSProjectProgID, &DrivenApplications::Run<office::TMSProjectThread>},
  };
  for (const auto& c : cases) {
    // A new capture for each kind, so that a message logged for an earlier kind cannot satisfy the
    // check for this one.
    platform::log::Capture lines;
    EXPECT_EQ((this->*c.run)(Job(c.kind, "PDF"), nullptr), -1) << c.kind;
    EXPECT_TRUE(lines.Contains(std::string("Invalid class string: ") + c.progID + " " + input_)) << c.kind;
    // The constructor may have claimed a printer before the class was found missing; the failed
    // job has to give its place back as well.
    EXPECT_EQ(office::PrivatePrinterCount(), 0) << c.kind;
  }
  EXPECT_TRUE(handed_.empty());
  EXPECT_TRUE(PrivatePrinters().empty());
}

// Scripts the object tree of Word Pro: the application gives the document, and the document gives
// the print manager and the print settings on which the job sets its properties. A test calls
// Opens and scripts PrintOut before it runs a job.
class WordPro : public DrivenApplications {
protected:
  void SetUp() override {
    DrivenApplications::SetUp();
    app_ = std::make_shared<ScriptedObject>(log_, "app");
    docs_ = std::make_shared<ScriptedObject>(log_, "docs");
    doc_ = std::make_shared<ScriptedObject>(log_, "doc");
    manager_ = std::make_shared<ScriptedObject>(log_, "manager");
    settings_ = std::make_shared<ScriptedObject>(log_, "settings");
    // Scripted as a function and not as a fixed result because opened_ is known only once
    // OpenDocument has been called; the collection is built anew at each request.
    app_->On("Documents", [this](const std::vector<Variant>&) {
      // The document is found by the name it was opened with.
      docs_->Collection({{opened_, Variant(AsObject(doc_))}});
      return Variant(AsObject(docs_));
    });
    app_->Returns("Quit", Variant());
    doc_->Returns("PrintManager", Variant(AsObject(manager_)));
    doc_->Returns("Printsettings", Variant(AsObject(settings_)));
    for (const char* m : {"Save", "Close"}) doc_->Returns(m, Variant());
  }
  // Scripts the result of OpenDocument and records the path it was given, also when it reports
  // failure. A later call replaces the earlier script, which lets one test go through both
  // outcomes.
  void Opens(bool ok) {
    app_->On("OpenDocument", [this, ok](const std::vector<Variant>& a) {
      opened_ = a.at(0).AsString();
      return Variant(ok);
    });
  }
  std::shared_ptr<ScriptedObject> app_, docs_, doc_, manager_, settings_;
  std::string opened_;
};

TEST_F(WordPro, PrintsIntoTheFileItIsToldAndRestoresTheDefaultPrinter) {
  Opens(true);
  std::string defaultWhilePrinting;
  std::vector<Variant> printArgs;
  // Word Pro is told its output file, so the handler writes to PrintDestination and not to a
  // printer's port. It reads the property at the time of the call, so the job must have set it
  // before PrintOut.
  doc_->On("PrintOut", [&](const std::vector<Variant>& a) {
    printArgs = a;
    // Has to be read during the call: after the run the default is "Office" again and the switch
    // could no longer be seen.
    defaultWhilePrinting = config::GetDefaultPrinter();
    PrintInto(manager_->Property("PrintDestination").AsString());
    return Variant();
  });
  fakes::ScopedClass cls(office::kWordProProgID, app_);
  platform::log::Capture lines;
  std::string printer;
  EXPECT_EQ(Run<office::TWordProThread>(Job("WORDPRO", "PDF"), &printer), 0);
  const std::string spool = (dir_ / "work/report.ps").string();
  EXPECT_EQ(manager_->Property("PrintDestination").AsString(), spool);
  EXPECT_EQ(manager_->Property("PrinterName").AsString(), printer);
  EXPECT_FALSE(manager_->Property("UseDefaultPrinter").AsBool());
  EXPECT_TRUE(settings_->Property("OutputToFile").AsBool());
  EXPECT_EQ(defaultWhilePrinting, printer);
  EXPECT_EQ(config::GetDefaultPrinter(), "Office");
  // The positions matter: 1, left out, 1, true. The second argument must be marked as omitted, not
  // passed as some empty value.
  ASSERT_EQ(printArgs.size(), 4u);
  EXPECT_EQ(printArgs[0].AsInt(), 1);
  EXPECT_TRUE(printArgs[1].IsOmitted());
  EXPECT_EQ(printArgs[2].AsInt(), 1);
  EXPECT_TRUE(printArgs[3].AsBool());
  // The application opened a copy of its own, not the dispatched one.
  EXPECT_NE(opened_, (dir_ / "work/report.doc").string());
  EXPECT_TRUE(platform::fs::FileExists(input_));
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].type, "PS");
  EXPECT_EQ(handed_[0].file, spool);
  EXPECT_TRUE(lines.Contains("End printing: " + input_));
  const auto calls = Calls();
  // The document is saved and closed before the application quits.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), (std::vector<std::string>{"Save", "Close", "Quit"}));
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

TEST_F(WordPro, ErrorLinesForADocumentThatDoesNotOpenOrPrintsNothing) {
  {
    // Here the opening fails by returning false, not by an error, so the job has to look at the
    // result. It must still quit the application.
    Opens(false);
    fakes::ScopedClass cls(office::kWordProProgID, app_);
    platform::log::Capture lines;
    EXPECT_EQ(Run<office::TWordProThread>(Job("WORDPRO", "PDF")), -1);
    EXPECT_TRUE(lines.Contains("Error opening: " + input_));
    const auto calls = Calls();
    EXPECT_EQ(calls.back(), "Quit");
    // This count holds only because the failing case runs first: the log goes on into the next
    // block, where PrintOut is called.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PrintOut"), 0);
  }
  {
    Opens(true);
    // The print call succeeds but leaves no file. The job waits for one until its limit, kept at 1
    // for a quick test, and then ends with -1, not with the timed-out code.
    doc_->Returns("PrintOut", Variant());
    fakes::ScopedClass cls(office::kWordProProgID, app_);
    platform::log::Capture lines;
    auto job = Job("WORDPRO", "PDF");
    job.ParserInfo.ParserTimeout = 1;
    EXPECT_EQ(Run<office::TWordProThread>(job), -1);
    EXPECT_TRUE(lines.Contains("Error printing: " + input_));
    EXPECT_FALSE(lines.Contains("End printing: "));
  }
  EXPECT_TRUE(handed_.empty());
  EXPECT_EQ(config::GetDefaultPrinter(), "Office");
}

// What a print leaves in the job's file goes on as what it is: a PDF (the
// office suite's stand-ins for these applications export one) as a PDF,
// under that ending, for any target that leaves a file.
TEST_F(WordPro, APdfLeftInTheSpoolFileGoesOnAsAPdf) {
  const std::string pdf = "%PDF-1.7\n%%EOF\n";
  Opens(true);
  // The PDF is written under the .ps name the job chose, so the name says nothing about the
  // content; the job has to look into the file to tell what it is.
  doc_->On("PrintOut", [&](const std::vector<Variant>&) {
    std::ofstream(manager_->Property("PrintDestination").AsString()) << pdf;
    return Variant();
  });
  const ScriptedLotus lotus = Lotus();
  const auto &workbook = lotus.workbook, &app = lotus.app;
  app->On("PrintOut", [&](const std::vector<Variant>&) {
    // Lotus prints to a printer, so here the PDF arrives in the file of that printer's port. This
    // covers the other way a print reaches the job.
    std::ofstream(PortOf(app->Property("CurrentPrinter").AsString())) << pdf;
    return Variant();
  });
  {
    fakes::ScopedClass cls(office::kWordProProgID, app_);
    // The target is TIF, yet the file is handed on as a PDF: the type describes what was printed,
    // not what is to be made from it.
    EXPECT_EQ(Run<office::TWordProThread>(Job("WORDPRO", "TIF")), 0);
  }
  {
    fakes::ScopedClass cls(office::kLotus123ProgID, workbook);
    EXPECT_EQ(Run<office::TLotus123Thread>(Job("LOTUS123", "PDF")), 0);
  }
  ASSERT_EQ(handed_.size(), 2u);
  // The spool file was work/report.ps, so this shows the change of ending. The name of the Lotus
  // file is not fixed; the loop checks only its ending and directory.
  EXPECT_EQ(handed_[0].file, (dir_ / "work/report.pdf").string());
  for (const auto& h : handed_) {
    EXPECT_EQ(h.type, "PDF");
    EXPECT_EQ(platform::fs::ExtractFileExt(h.file), ".pdf");
    EXPECT_EQ(h.file.rfind((dir_ / "work/").string(), 0), 0u) << h.file;
    // At most 1024 bytes are read, ample for this text. A failed read becomes an empty string and
    // so shows up as a mismatch.
    EXPECT_EQ(platform::fs::ReadFile(h.file, 1 << 10).value_or(""), pdf);
  }
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_TRUE(PrivatePrinters().empty());
}

TEST_F(DrivenApplications, LotusUsesTheSharedPrinterWhenThePoolIsFullAndFreesItsPort) {
  // Twenty jobs holding private printers fill the pool.
  std::vector<std::shared_ptr<office::TLotus123Thread>> holders;
  // These threads are never executed; constructing them is enough to claim a printer, and they
  // keep it as long as they stay in the vector.
  for (int i = 0; i < office::kPrivatePrinterLimit; ++i)
    holders.push_back(std::make_shared<office::TLotus123Thread>(Job("LOTUS123", "PDF")));
  EXPECT_EQ(office::PrivatePrinterCount(), office::kPrivatePrinterLimit);
  EXPECT_EQ(PrivatePrinters().size(), size_t(office::kPrivatePrinterLimit));

  const ScriptedLotus lotus = Lotus();
  const auto &workbook = lotus.workbook, &app = lotus.app, &settings = lotus.settings;
  bool defaultLockHeld = false;
  app->On("PrintOut", [&](const std::vector<Variant>&) {
    // Tried from a second thread because the handler runs inside the job that should be holding
    // the lock. get() waits for the answer, and a lock that was obtained after all is released
    // when the lambda ends.
    defaultLockHeld = std::async(std::launch::async, [] {
                        std::unique_lock<platform::locks::TurnLock> l(config::DefaultPrinterLock(), std::try_to_lock);
                        return !l.owns_lock();
                      }).get();
    PrintInto(PortOf(app->Property("CurrentPrinter").AsString()));
    return Variant();
  });
  fakes::ScopedClass cls(office::kLotus123ProgID, workbook);
  EXPECT_EQ(Run<office::TLotus123Thread>(Job("LOTUS123", "PDF")), 0);
  EXPECT_EQ(app->Property("CurrentPrinter").AsString(), config::kShellPrintPrinter);
  EXPECT_EQ(settings->Property("PrintWhat").AsString(), "$AllSheets");
  EXPECT_TRUE(defaultLockHeld);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_TRUE(handed_[0].existed);
  // The print must be moved off the shared port, leaving no file there, since the next job on this
  // printer writes to the same path.
  EXPECT_NE(handed_[0].file, sharedPort_);
  EXPECT_FALSE(platform::fs::FileExists(sharedPort_));
  // The job on the shared printer neither removed a printer nor lowered the count.
  EXPECT_EQ(office::PrivatePrinterCount(), office::kPrivatePrinterLimit);
  EXPECT_EQ(PrivatePrinters().size(), size_t(office::kPrivatePrinterLimit));
  EXPECT_TRUE(config::PrinterExists(config::kShellPrintPrinter));
  // Destroying the waiting threads frees their printers and places, though they never ran. The
  // shared printer belongs to none of them and has to stay.
  holders.clear();
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_TRUE(PrivatePrinters().empty());
  EXPECT_TRUE(config::PrinterExists(config::kShellPrintPrinter));
}

TEST_F(DrivenApplications, ProjectPrintsToTheDefaultPrinterWithTheCopiesPreviewAndColourArguments) {
  auto project = std::make_shared<ScriptedObject>(log_, "project");
  auto app = std::make_shared<ScriptedObject>(log_, "app");
  project->Returns("Application", Variant(AsObject(app)));
  for (const char* m : {"FileOpen", "FileClose", "Quit"}) app->Returns(m, Variant());
  std::vector<Variant> printArgs;
  std::string defaultWhilePrinting;
  app->On("FilePrint", [&](const std::vector<Variant>& a) {
    printArgs = a;
    // The handler takes its printer from the current default, so the job must have switched the
    // default before FilePrint. Otherwise the output would go to the port of "Office".
    defaultWhilePrinting = config::GetDefaultPrinter();
    PrintInto(PortOf(defaultWhilePrinting));
    return Variant();
  });
  fakes::ScopedClass cls(office::kMSProjectProgID, project);
  platform::log::Capture lines;
  auto job = Job("MSPROJECT", "VRPRINT");
  EXPECT_EQ(Run<office::TMSProjectThread>(job), 0);
  EXPECT_EQ(defaultWhilePrinting, config::kShellPrintPrinter);
  EXPECT_EQ(config::GetDefaultPrinter(), "Office");
  ASSERT_EQ(printArgs.size(), 10u);
  // Together with the next three lines this covers the ten positions: 4 is 1, 8 is false, 9 is
  // true and the other seven are left out.
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u}) EXPECT_TRUE(printArgs[i].IsOmitted()) << i;
  EXPECT_EQ(printArgs[4].AsInt(), 1);
  EXPECT_FALSE(printArgs[8].AsBool());
  EXPECT_TRUE(printArgs[9].AsBool());
  // The log names the job's target printer, although the default while printing was the shared
  // one.
  EXPECT_TRUE(lines.Contains("Start printing: " + input_ + " to Office"));
  EXPECT_FALSE(lines.Contains("End printing: "));
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_NE(handed_[0].file, sharedPort_);
  EXPECT_EQ(app->Property("visible").AsBool(), false);
  const auto calls = Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"FileClose", "Quit"}));
}

TEST_F(DrivenApplications, ASpoolFileStillLockedAtTheTimeLimitIsTakenWhenItHasContent) {
  const ScriptedLotus lotus = Lotus();
  const auto &workbook = lotus.workbook, &app = lotus.app;
  // The writer keeps its lock on the file beyond the job's time.
  int held = -1;
  app->On("PrintOut", [&](const std::vector<Variant>&) {
    const std::string port = PortOf(app->Property("CurrentPrinter").AsString());
    PrintInto(port);
    // flock locks belong to the open file description, so this one blocks others even within the
    // same process. It lasts until the descriptor is closed after Run, and O_CLOEXEC keeps
    // programs started meanwhile from inheriting it.
    held = ::open(port.c_str(), O_RDONLY | O_CLOEXEC);
    ::flock(held, LOCK_EX);
    return Variant();
  });
  fakes::ScopedClass cls(office::kLotus123ProgID, workbook);
  auto job = Job("LOTUS123", "PDF");
  // Short, because the job waits this long for the lock before it takes the file. The file has
  // content, so the result is 0; a print that leaves nothing fails instead.
  job.ParserInfo.ParserTimeout = 2;
  EXPECT_EQ(Run<office::TLotus123Thread>(job), 0);
  ::close(held);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_TRUE(handed_[0].existed);
}

TEST_F(DrivenApplications, ALeftoverOnTheSharedPortIsNeverTakenForTheJobsPrint) {
  auto project = std::make_shared<ScriptedObject>(log_, "project");
  auto app = std::make_shared<ScriptedObject>(log_, "app");
  project->Returns("Application", Variant(AsObject(app)));
  // FilePrint succeeds without writing, so whatever is found on the port after it cannot come from
  // this job.
  for (const char* m : {"FileOpen", "FilePrint", "FileClose", "Quit"}) app->Returns(m, Variant());
  fakes::ScopedClass cls(office::kMSProjectProgID, project);
  // Written before the job starts. A job that simply took the file on the port would end with 0
  // and hand this one on; the expected result is -1 with nothing handed on.
  PrintInto(sharedPort_);
  auto job = Job("MSPROJECT", "PDF");
  job.ParserInfo.UseStaticPrinterPool = true;
  job.ParserInfo.ParserTimeout = 1;
  EXPECT_EQ(Run<office::TMSProjectThread>(job), -1);
  EXPECT_TRUE(handed_.empty());
}

}  // namespace
