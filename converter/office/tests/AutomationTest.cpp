// The automation layer on the scripted object, and the parser's course on it.
#include "converter/config/ProgramSettings.h"
#include "converter/office/OpenOfficeThread.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "tests/fakes/ScriptedAutomation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace automation = platform::automation;
namespace fs = platform::fs;
using automation::Variant;
using fakes::ScriptedObject;

TEST(Automation, MembersMatchIgnoringCaseAndCollectionsCountFromOne) {
  // The scripted objects share one log, so its lines give the order of calls across objects and
  // not just within one of them.
  auto log = std::make_shared<fakes::AutomationLog>();
  auto first = std::make_shared<ScriptedObject>(log, "first");
  auto app = std::make_shared<ScriptedObject>(log, "app");
  auto docs = std::make_shared<ScriptedObject>(log, "docs");
  docs->Collection({{"a.doc", Variant(std::shared_ptr<automation::Dispatch>(first))}, {"b.doc", Variant("second")}});
  app->Returns("Documents", Variant(std::shared_ptr<automation::Dispatch>(docs)));
  app->Returns("Version", Variant("7.4"));
  // The class is registered under this name while cls lives. The lookup below uses another
  // spelling and has to find it all the same.
  fakes::ScopedClass cls("Scripted.Application", app);

  auto obj = automation::CreateOleObject("scripted.APPLICATION");
  EXPECT_EQ(obj->Get("vErSiOn").AsString(), "7.4");
  obj->Put("Visible", Variant(false));
  EXPECT_FALSE(app->Property("VISIBLE").AsBool());
  EXPECT_FALSE(obj->Get("visible").AsBool());
  auto collection = obj->Get("DOCUMENTS").AsDispatch();
  EXPECT_EQ(collection->Get("count").AsInt(), 2);
  // Comparing the raw pointers proves that the collection hands back the very object put into it,
  // not a copy or a wrapper.
  EXPECT_EQ(collection->Item(1).AsDispatch().get(), first.get());
  EXPECT_EQ(collection->Item(2).AsString(), "second");
  EXPECT_EQ(collection->Item("B.DOC").AsString(), "second");
  // With two entries the valid positions are 1 and 2, so 0 and 3 lie just outside on either side
  // and have to throw.
  EXPECT_THROW(collection->Item(0), automation::AutomationError);
  EXPECT_THROW(collection->Item(3), automation::AutomationError);
  EXPECT_THROW(obj->Call("NoSuchMember"), automation::AutomationError);
  EXPECT_THROW(automation::CreateOleObject("Nobody.Registered"), automation::AutomationError);
  EXPECT_TRUE(automation::WaitForOleServer(*obj, 1));
  // Matching ignores case, but the log keeps the spelling of the caller. Tests that look for log
  // lines therefore have to use the parser's own spelling.
  EXPECT_EQ(log->Lines().front(), "app.Get vErSiOn");
}

TEST(Automation, FileUrlsEncodeEverythingButUnreservedBytes) {
  // Slashes stay, and é becomes its two UTF-8 bytes, C3 and A9. A percent sign in a file name is
  // encoded too, so "%20" turns into "%2520" and cannot be read back as a space.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.odt", "file:///a/b.odt"},
      {"/in/Ré port #1 %20?.odt", "file:///in/R%C3%A9%20port%20%231%20%2520%3F.odt"},
      {"/x/a~b_c-d.e", "file:///x/a~b_c-d.e"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(platform::office::FileUrl(path), url) << path;
}

// The parser's course on a scripted suite.
class OpenOfficeScripted : public ::testing::Test {
protected:
  // The process id in the folder name keeps test processes that run side by side apart. The folder
  // is removed first, in case an earlier process with the same id left one behind.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("office-scripted-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "in");
    std::filesystem::create_directories(dir_ / "work");
    input_ = (dir_ / "in/letter.odt").string();
    std::ofstream(input_) << "document";
    log_ = std::make_shared<fakes::AutomationLog>();
    manager_ = std::make_shared<ScriptedObject>(log_, "manager");
    desktop_ = std::make_shared<ScriptedObject>(log_, "desktop");
    document_ = std::make_shared<ScriptedObject>(log_, "document");
    files_ = std::make_shared<ScriptedObject>(log_, "files");
    // The service manager is the parser's single entry point. The file access service gets files_;
    // any other service name gets the desktop, so a wrong name would not be noticed here.
    manager_->On("createInstance", [this](const std::vector<Variant>& args) {
      const bool fileAccess = args.at(0).AsString() == "com.sun.star.ucb.SimpleFileAccess";
      return Variant(std::shared_ptr<automation::Dispatch>(fileAccess ? files_ : desktop_));
    });
    // Notes which file's bytes the suite is given. The returned string takes the place of a
    // stream, since nothing reads from it here.
    files_->On("openFileRead", [this](const std::vector<Variant>& args) {
      readUrl_ = args.at(0).AsString();
      return Variant(std::string("stream"));
    });
    // The fourth argument is the list of load properties, each a struct with its name as first
    // member and its value as second. They are appended, so a test that loads more than once has
    // to clear loadProperties_ in between. The URL kept here is the document's location, apart
    // from readUrl_.
    desktop_->On("loadComponentFromURL", [this](const std::vector<Variant>& args) {
      for (const auto& p : args.at(3).AsList()) {
        const auto& s = p.AsStruct();
        loadProperties_.emplace_back(s.members.at(0).second.AsString(), s.members.at(1).second);
      }
      url_ = args.at(0).AsString();
      return Variant(std::shared_ptr<automation::Dispatch>(document_));
    });
    desktop_->Returns("terminate", Variant(true));
    document_->Returns("close", Variant());
  }
  void TearDown() override {
    config::PublishSettings(config::ProgramSettingsRec{});
    std::filesystem::remove_all(dir_);
  }

  // DocumentFile equals InputFile here, which is the case in which no work copy exists yet. A test
  // of the other case points DocumentFile into the work folder.
  config::JobOptions Job() {
    config::JobOptions job;
    job.InputFile = input_;
    job.DocumentFile = input_;
    job.WorkFolder = (dir_ / "work/").string();
    job.JobType = "PDF";
    job.ParserInfo.OpenOfficeConfig.useNativePDFexport = true;
    return job;
  }

  // Makes Execute callable, so that a test runs the whole job on its own thread and can check the
  // results as soon as the call returns.
  class Exposed : public office::TOpenOfficeThread {
  public:
    using office::TOpenOfficeThread::TOpenOfficeThread;
    using office::TOpenOfficeThread::Execute;
  };

  std::filesystem::path dir_;
  std::string input_;
  std::string url_, readUrl_;
  std::shared_ptr<fakes::AutomationLog> log_;
  std::shared_ptr<ScriptedObject> manager_, desktop_, document_, files_;
  std::vector<std::pair<std::string, Variant>> loadProperties_;
};

TEST_F(OpenOfficeScripted, ApplicationErrorIsLoggedAndTheJobFailsAfterCloseAndTerminate) {
  // Loading still succeeds and only the export throws, so the parser has an open document and a
  // running suite to clean up when the error arrives.
  document_->Throws("storeToURL", "Disk full");
  config::ProgramSettingsRec settings;
  settings.Password = "program-secret";
  config::PublishSettings(settings);
  fakes::ScopedClass cls(platform::office::kServiceManagerProgID, manager_);
  platform::log::Capture capture;
  auto thread = std::make_shared<Exposed>(Job());
  thread->Execute();

  EXPECT_EQ(thread->ResultCode.load(), -1);
  EXPECT_TRUE(capture.Contains("Disk full " + input_));
  const auto lines = log_->Lines();
  // A line that is missing yields lines.size(), the largest position. The last comparison below
  // proves that Terminate was logged, and as the others are strictly smaller, storeToURL and close
  // must have been logged as well.
  const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("document.Call storeToURL"), at("document.Call close"));
  EXPECT_LT(at("document.Call close"), at("desktop.Call Terminate"));
  EXPECT_LT(at("desktop.Call Terminate"), static_cast<long>(lines.size()));
  // The program's password stands in for the ticket's, and is never logged.
  bool found = false;
  for (const auto& [name, value] : loadProperties_)
    if (name == "Password") found = value.AsString() == "program-secret";
  EXPECT_TRUE(found);
  // Each captured line is searched, not just the error line, because the password could slip out
  // in any message about loading.
  for (const auto& l : capture.Lines()) EXPECT_EQ(l.text.find("program-secret"), std::string::npos) << l.text;
  // The suite reads a copy in the work folder, never the watched document,
  // but the document's location is the user's file.
  EXPECT_EQ(readUrl_.rfind("file://" + (dir_ / "work/").string(), 0), 0u) << readUrl_;
  EXPECT_EQ(url_, platform::office::FileUrl(input_));
}

TEST_F(OpenOfficeScripted, ExportChoosesTheDocumentsFilterAndTheJobsFilterData) {
  std::vector<Variant> stored;
  document_->On("storeToURL", [&](const std::vector<Variant>& args) {
    stored = args;
    std::ofstream(std::string(args.at(0).AsString()).substr(7)) << "%PDF-1.4 made";
    return Variant();
  });
  // The document claims to be a drawing as well as a presentation, with the drawing listed first.
  // The parser may not settle for the first service it knows, since the presentation filter is
  // expected.
  document_->On("getSupportedServiceNames", [](const std::vector<Variant>&) {
    return Variant(Variant::List{Variant("com.sun.star.document.OfficeDocument"),
                                 Variant("com.sun.star.drawing.DrawingDocument"),
                                 Variant("com.sun.star.presentation.PresentationDocument")});
  });
  fakes::ScopedClass cls(platform::office::kServiceManagerProgID, manager_);
  // The extension names the module; a document of another one is asked
  // which services it supports (this one is a presentation).
  const struct {
    const char* name;
    const char* filter;
    bool asked;
  } cases[] = {
      {"letter.odt", "writer_pdf_Export", false},    {"Sheet.XLSX", "calc_pdf_Export", false},
      {"slides.ppt", "impress_pdf_Export", false},   {"plan.odg", "draw_pdf_Export", false},
      {"letter.fodp", "impress_pdf_Export", true},   {"noextension", "impress_pdf_Export", true},
  };
  // The cases share one log and one set of scripted objects. What a case records has to be
  // cleared, or told apart from earlier cases, before its job runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = (dir_ / "in" / c.name).string();
    std::ofstream(input) << "document";
    auto job = Job();
    job.InputFile = job.DocumentFile = input;
    job.JobType = "PDFA";
    job.Password = "ticket-secret";
    stored.clear();
    loadProperties_.clear();
    // The log cannot be emptied, so its length is noted, and the count below covers only the calls
    // of this case.
    const size_t before = log_->Lines().size();
    auto thread = std::make_shared<Exposed>(job);
    thread->Execute();
    // Stops the test if the export was never called, since the lines below read the second
    // argument, which holds the export properties.
    ASSERT_EQ(stored.size(), 2u);
    std::map<std::string, Variant> props, data;
    for (const auto& p : stored[1].AsList()) props[p.AsStruct().members[0].second.AsString()] = p.AsStruct().members[1].second;
    EXPECT_EQ(props["FilterName"].AsString(), c.filter);
    const auto lines = log_->Lines();
    EXPECT_EQ(std::count(lines.begin() + long(before), lines.end(), "document.Call getSupportedServiceNames"),
              c.asked ? 1 : 0);
    for (const auto& p : props["FilterData"].AsList())
      data[p.AsStruct().members[0].second.AsString()] = p.AsStruct().members[1].second;
    // The PDFA job type has to reach the filter data as version 1. The next checks use count,
    // because the map's index operator would add a missing name and hide its absence.
    EXPECT_EQ(data["SelectPdfVersion"].AsInt(), 1);
    EXPECT_EQ(data.count("OpenBookmarkLevels"), 0u);
    EXPECT_EQ(data.count("FormsType"), 1u);
    EXPECT_EQ(thread->ResultCode.load(), 0);
    EXPECT_EQ(thread->SpoolFile, (dir_ / "work" / fs::ChangeFileExt(c.name, ".pdf")).string());
    for (const auto& [name, value] : loadProperties_)
      if (name == "Password") {
        EXPECT_EQ(value.AsString(), "ticket-secret");
      }
  }
}

// The dispatcher's work copy is read where it lies, read only, and no copy
// of it is made; relative links point into a folder of the job's own, in
// which nothing else lies; the location stays the user's file.
TEST_F(OpenOfficeScripted, TheDispatchersWorkCopyIsReadWhereItLiesAndReadOnly) {
  document_->On("storeToURL", [](const std::vector<Variant>& args) {
    std::ofstream(std::string(args.at(0).AsString()).substr(7)) << "%PDF-1.4 made";
    return Variant();
  });
  fakes::ScopedClass cls(platform::office::kServiceManagerProgID, manager_);
  auto job = Job();
  // The document already lies in the work folder, and its text differs from the user's file. The
  // parser should read this one and still report the user's file as the location.
  job.DocumentFile = (dir_ / "work/letter.odt").string();
  std::ofstream(job.DocumentFile) << "work copy";
  auto thread = std::make_shared<Exposed>(job);
  thread->Execute();
  ASSERT_EQ(thread->ResultCode.load(), 0);
  EXPECT_EQ(readUrl_, platform::office::FileUrl(job.DocumentFile));
  EXPECT_EQ(url_, platform::office::FileUrl(input_));
  std::map<std::string, Variant> props;
  for (const auto& [name, value] : loadProperties_) props[name] = value;
  EXPECT_TRUE(props["ReadOnly"].AsBool());
  const std::string base = props["DocumentBaseURL"].AsString();
  const std::string work = platform::office::FileUrl((dir_ / "work/").string());
  // Searching backwards from position 0 is a test for a prefix. Together with the two checks below
  // it means that the base lies in the work folder, bears the document's name and is still not the
  // document itself.
  ASSERT_EQ(base.rfind(work, 0), 0u) << base;
  EXPECT_NE(base, platform::office::FileUrl(job.DocumentFile));
  EXPECT_EQ(fs::ExtractFileName(base), "letter.odt");
  // Nothing but the result was added beside the work copy: no second copy
  // of the document anywhere in the job's folder.
  size_t documents = 0;
  // The walk goes into subfolders as well, so a copy placed in the folder that the base URL points
  // into would be counted too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "work"))
    documents += e.path().extension() == ".odt";
  EXPECT_EQ(documents, 1u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "work/letter.pdf"));
}

TEST_F(OpenOfficeScripted, AnEmptyExportFailsTheJob) {
  // Opening the stream and dropping it leaves a file of zero bytes, and the call reports no error.
  // The parser can find the failure only by looking at the result, and it has to remove the empty
  // file.
  document_->On("storeToURL", [](const std::vector<Variant>& args) {
    std::ofstream(std::string(args.at(0).AsString()).substr(7));
    return Variant();
  });
  fakes::ScopedClass cls(platform::office::kServiceManagerProgID, manager_);
  auto thread = std::make_shared<Exposed>(Job());
  thread->Execute();
  EXPECT_EQ(thread->ResultCode.load(), -1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/letter.pdf"));
}

}  // namespace
