// Printing of the documents offered over the office suite, on a scripted
// office in place of a worker: what a print or an export into a file leaves
// behind (what was written, whole, or the earlier file as it was and an
// error), and which printers a worksheet is printed or exported into their
// port file for.
#include "converter/config/PrinterUtils.h"
#include "converter/office/ApplicationThreads.h"
#include "converter/office/LotusApplications.h"
#include "converter/office/SuiteObjects.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace automation = platform::automation;
using automation::AutomationError;
using automation::Variant;
using fakes::ScriptedObject;

// The text of the named print option the office was given; empty when none.
std::string PrintOption(const std::vector<Variant>& args, const std::string& name) {
  if (args.empty()) return {};
  for (const Variant& option : args[0].AsList()) {
    const auto* record = std::get_if<std::shared_ptr<automation::Struct>>(&option.value);
    if (!record || !*record) continue;
    std::string key;
    Variant value;
    for (const auto& [member, v] : (*record)->members) {
      if (member == "Name") key = v.AsString();
      if (member == "Value") value = v;
    }
    if (key == name) return value.AsString();
  }
  return {};
}

// The names in a folder, hidden ones too.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A document of the scripted office; `print` is what the office does when
// it prints or exports (given the file it was told to write, empty for none).
struct ScriptedDocument {
  std::shared_ptr<fakes::AutomationLog> log = std::make_shared<fakes::AutomationLog>();
  std::shared_ptr<ScriptedObject> object = std::make_shared<ScriptedObject>(log, "document");
  std::function<void(const std::string& file)> print = [](const std::string&) {};
  std::string queue;       // the printer it was set to
  std::string printedTo;   // the file it was told to print into
  bool asked = false;      // whether it was told to print at all
  std::string exportedTo;  // the file it was told to export into
  std::string filter;      // the export's filter

  ScriptedDocument() {
    object->On("setPrinter", [this](const std::vector<Variant>& a) {
      queue = PrintOption(a, "Name");
      return Variant();
    });
    object->On("print", [this](const std::vector<Variant>& a) {
      asked = true;
      printedTo = PrintOption(a, "FileName");
      print(printedTo);
      return Variant();
    });
    object->On("storeToURL", [this](const std::vector<Variant>& a) {
      // The test's folders need no escapes in their URLs.
      exportedTo = a.at(0).AsString().substr(std::string("file://").size());
      filter = PrintOption({a.at(1)}, "FilterName");
      print(exportedTo);
      return Variant();
    });
  }
};

// A print and an export into a file alike.
TEST(SuitePrint, AFileIsReplacedWholeByWhatWasWrittenOrLeftAsItWas) {
  const std::string printed = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n";
  struct Case {
    const char* name;
    bool link;                                      // the file's name is a link to another file
    std::function<void(const std::string&)> print;  // what the office does
    std::string error;                              // how the failure begins; empty: it succeeds
  };
  for (const std::string verb : {"printed", "exported"}) {
    const std::string nothing = "The office " + verb + " nothing into ";
    const std::vector<Case> cases = {
        {"the office writes", false, [&](const std::string& f) { tessatest::WriteWholeFile(f, printed); }, ""},
        {"a link at the file's name", true, [&](const std::string& f) { tessatest::WriteWholeFile(f, printed); },
         ""},
        {"the office writes nothing", false, [](const std::string&) {}, nothing},
        {"the office writes an empty file", false, [](const std::string& f) { tessatest::WriteWholeFile(f, ""); },
         nothing},
        {"the office fails half way", false,
         [](const std::string& f) {
           tessatest::WriteWholeFile(f, "%!PS-Adobe-3.0\n");
           throw AutomationError("Printer jammed");
         },
         "Printer jammed"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(verb + ": " + c.name);
      tessatest::TempFolder dir("suite-print");
      const std::string file = dir / "result.ps", other = dir / "other.ps";
      tessatest::WriteWholeFile(other, "another file");
      if (c.link) ASSERT_EQ(::symlink(other.c_str(), file.c_str()), 0);
      else tessatest::WriteWholeFile(file, "an earlier print");
      const std::vector<std::string> before = Names(dir.path());
      ScriptedDocument document;
      document.print = c.print;

      std::string error;
      try {
        if (verb == "exported") office::suite::ExportPdf(*document.object, "calc_pdf_Export", file);
        else office::suite::Print(*document.object, "Sheets printer", file);
      } catch (const AutomationError& e) {
        error = e.what();
      }
      if (!c.error.empty()) EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      else EXPECT_EQ(error, "");
      const std::string written = verb == "exported" ? document.exportedTo : document.printedTo;
      if (verb == "exported") EXPECT_EQ(document.filter, "calc_pdf_Export");
      else EXPECT_EQ(document.queue, platform::spooler::QueueName("Sheets printer"));
      // The office was never given the file itself, only a fresh name beside it.
      EXPECT_EQ(platform::fs::ExtractFilePath(written), dir.path());
      EXPECT_NE(written, file);
      EXPECT_EQ(Names(dir.path()), before) << "a written file was left behind";
      EXPECT_EQ(tessatest::ReadWholeFile(other), "another file");
      if (c.error.empty()) {
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(tessatest::ReadWholeFile(file), printed);
      } else {
        EXPECT_EQ(tessatest::ReadWholeFile(file), "an earlier print");
      }
    }
  }
}

// A 1-2-3 worksheet goes into its printer's port file from the office itself
// only where the converter made that port: as the office's PDF export on a
// job's spool printer, as its print on any other; a printer on a port the
// converter did not make prints through its queue, its port left to the
// print server.
class SuiteWorksheets : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "configs"));
    previous_ = platform::spooler::SetCurrent(
        platform::spooler::MakeMemorySpooler(dir_ / "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
    manager_->On("createInstance", [this](const std::vector<Variant>&) { return fakes::ObjectValue(desktop_); });
    desktop_->On("LoadComponentFromURL",
                 [this](const std::vector<Variant>&) { return fakes::ObjectValue(document_.object); });
    document_.object->Returns("getSupportedServiceNames",
                              Variant(Variant::List{Variant("com.sun.star.sheet.SpreadsheetDocument")}));
    document_.object->Returns("close", Variant());
    tessatest::WriteWholeFile(dir_ / "budget.wk1", "worksheet");
    office::RegisterLotus123Application();
  }
  void TearDown() override {
    automation::UnregisterClass(office::kLotus123ProgID);
    platform::spooler::SetCurrent(previous_);
  }

  // Prints the worksheet on the printer as a 1-2-3 job does.
  void PrintOn(const std::string& printer) {
    const auto workbook = automation::CreateOleObject(office::kLotus123ProgID);
    const auto application = workbook->Get("Application", {}).AsDispatch();
    application->Call("OpenDocument", {Variant(dir_ / "budget.wk1")});
    application->Put("CurrentPrinter", Variant(printer));
    application->Call("PrintOut", {});
    application->Call("Quit", {});
  }

  tessatest::TempFolder dir_{"suite-sheets"};
  std::shared_ptr<platform::spooler::Spooler> previous_;
  std::shared_ptr<fakes::AutomationLog> log_ = std::make_shared<fakes::AutomationLog>();
  std::shared_ptr<ScriptedObject> manager_ = std::make_shared<ScriptedObject>(log_, "manager");
  std::shared_ptr<ScriptedObject> desktop_ = std::make_shared<ScriptedObject>(log_, "desktop");
  ScriptedDocument document_;
  fakes::ScopedClass office_{platform::office::kServiceManagerProgID, manager_};
};

TEST_F(SuiteWorksheets, TheOfficeWritesOnlyPortFilesOfTheConvertersOwnAndExportsIntoASpoolPrinters) {
  auto spooler = platform::spooler::Current();
  const std::string own = dir_ / "private.ps", outside = dir_ / "device.ps";
  ASSERT_TRUE(spooler->AddPort(own));
  ASSERT_EQ(spooler->CreatePrinter("Private sheets", own, "Varnel Converter"), 0);
  // A queue whose device is a file the converter does not keep as its own:
  // made on a port that is then dropped from the converter's list.
  ASSERT_TRUE(spooler->AddPort(outside));
  ASSERT_EQ(spooler->CreatePrinter("Print room", outside, "Varnel Converter"), 0);
  ASSERT_TRUE(platform::spooler::MakeMemorySpooler(dir_ / "configs", {})->DeletePort(outside));
  ASSERT_FALSE(config::PortExists(outside));
  tessatest::WriteWholeFile(outside, "the print server's own file");
  document_.print = [](const std::string& f) {
    if (!f.empty()) tessatest::WriteWholeFile(f, "%!PS-Adobe-3.0\nshowpage\n");
  };

  PrintOn("Private sheets");
  EXPECT_EQ(document_.queue, platform::spooler::QueueName("Private sheets"));
  EXPECT_EQ(platform::fs::ExtractFilePath(document_.printedTo), dir_.path());
  EXPECT_EQ(tessatest::ReadWholeFile(own), "%!PS-Adobe-3.0\nshowpage\n");

  // The shared spool printer's port is the file its job hands on: the
  // office's export goes there, nothing is printed.
  const std::string shared = dir_ / "shellprint.ps";
  ASSERT_TRUE(spooler->AddPort(shared));
  ASSERT_EQ(spooler->CreatePrinter(config::kShellPrintPrinter, shared, "Varnel Converter"), 0);
  document_.asked = false;
  document_.print = [](const std::string& f) {
    if (!f.empty()) tessatest::WriteWholeFile(f, "%PDF-1.7\n%%EOF\n");
  };
  PrintOn(config::kShellPrintPrinter);
  EXPECT_FALSE(document_.asked);
  EXPECT_EQ(document_.filter, "calc_pdf_Export");
  EXPECT_EQ(platform::fs::ExtractFilePath(document_.exportedTo), dir_.path());
  EXPECT_EQ(tessatest::ReadWholeFile(shared), "%PDF-1.7\n%%EOF\n");

  document_.asked = false;
  PrintOn("Print room");
  EXPECT_TRUE(document_.asked);
  EXPECT_EQ(document_.queue, platform::spooler::QueueName("Print room"));
  EXPECT_EQ(document_.printedTo, "") << "the office was told to write the queue's device file";
  EXPECT_EQ(tessatest::ReadWholeFile(outside), "the print server's own file");
}

}  // namespace
