#pragma once
// Application doubles of Word, Excel, PowerPoint and Publisher over
// ScriptedObject, registered under the applications' class names: they
// record every call with its arguments in position, answer Version as
// scripted, and print a small PostScript document of several pages (its
// own %%Title, a word on each page) into the file or port named; a native
// export writes the same pages as a PDF through Ghostscript. Any member of
// any object can be made to fail with an application's message (ScriptedObject
// Throws) or to hang (Hangs); a class can fail its creation.
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/fakes/ExcelWorkbookDouble.h"
#include "tests/fakes/PresentationDouble.h"
#include "tests/fakes/PublicationDouble.h"
#include "tests/fakes/WordDocumentDouble.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// What a double prints: one word on each page, and the file's own title.
struct PrintedPages {
  std::string title = "Printed by the application";
  std::vector<std::string> words{"alpha", "bravo"};
  int width = 612, height = 792;  // points
};
std::string PrintedPostScript(const PrintedPages& pages);
// The pages as a PDF made by Ghostscript; false when it failed.
bool WritePrintedPdf(const PrintedPages& pages, const std::string& pdf);

// The calls of one double, in order, with their arguments.
struct RecordedCall {
  std::string member;
  std::vector<automation::Variant> args;
};
class CallRecord {
public:
  void Add(std::string member, std::vector<automation::Variant> args);
  std::vector<RecordedCall> Calls() const;
  // The arguments of the member's last call (empty when it was not called).
  std::vector<automation::Variant> LastArgs(const std::string& member) const;
  int Count(const std::string& member) const;

private:
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

// A class whose creation fails with the message (or hangs until the call
// deadline when `hang`), registered for the lifetime of the object.
class ScopedFailingClass {
public:
  ScopedFailingClass(std::string progID, std::string message, bool hang = false);
  ~ScopedFailingClass();
  ScopedFailingClass(const ScopedFailingClass&) = delete;
  ScopedFailingClass& operator=(const ScopedFailingClass&) = delete;

private:
  std::string progID_;
};

// What every application double shares: the log, the call record and the
// printed pages.
class OfficeDouble {
public:
  explicit OfficeDouble(std::shared_ptr<AutomationLog> log);
  std::shared_ptr<AutomationLog> Log() const { return log_; }
  CallRecord& Record() { return *record_; }
  PrintedPages& Pages() { return *pages_; }
  // Registers the application object under its class name.
  std::unique_ptr<ScopedClass> Register(const std::string& progID, std::shared_ptr<ScriptedObject> app) const;

protected:
  // The member answers with `handler` after recording its arguments.
  void Answer(ScriptedObject& object, const std::string& member, ScriptedObject::Handler handler);
  // The member answers nothing (Empty) after recording its arguments.
  void Accept(ScriptedObject& object, const std::string& member);
  // The member prints the pages into the file its argument `position`
  // names (or `fixedFile` when given).
  void PrintsInto(ScriptedObject& object, const std::string& member, size_t position);
  // The member writes the pages as a PDF into the file its argument names.
  void ExportsInto(ScriptedObject& object, const std::string& member, size_t position);
  std::shared_ptr<ScriptedObject> Make(const std::string& name) const;

  std::shared_ptr<AutomationLog> log_;
  std::shared_ptr<CallRecord> record_ = std::make_shared<CallRecord>();
  std::shared_ptr<PrintedPages> pages_ = std::make_shared<PrintedPages>();
};

// "Word.Application" with one document, the Word document double's model.
class WordApplicationDouble : public OfficeDouble {
public:
  explicit WordApplicationDouble(WordDocumentModel model = {}, std::string version = "11.0",
                                 std::shared_ptr<AutomationLog> log = std::make_shared<AutomationLog>());
  std::shared_ptr<ScriptedObject> App() const { return word_.Application(); }
  std::shared_ptr<ScriptedObject> Document() const { return word_.Document(); }
  std::shared_ptr<ScriptedObject> Documents() const { return documents_; }
  std::shared_ptr<ScriptedObject> Options() const { return word_.Options(); }
  std::shared_ptr<ScriptedObject> PrintDialog() const { return dialog_; }
  std::shared_ptr<ScriptedObject> NormalTemplate() const { return template_; }
  std::shared_ptr<ScriptedObject> PageSetup() const;
  std::unique_ptr<ScopedClass> Register() const;

private:
  WordDocumentDouble word_;
  std::shared_ptr<ScriptedObject> documents_, dialog_, template_;
};

// "Excel.Application" with one workbook, the Excel workbook double's model;
// the workbook and each sheet print and export.
class ExcelApplicationDouble : public OfficeDouble {
public:
  explicit ExcelApplicationDouble(ExcelWorkbookModel model, std::string version = "11.0",
                                  std::shared_ptr<AutomationLog> log = std::make_shared<AutomationLog>());
  std::shared_ptr<ScriptedObject> App() const { return excel_.Application(); }
  std::shared_ptr<ScriptedObject> Workbook() const { return excel_.Workbook(); }
  std::shared_ptr<ScriptedObject> Workbooks() const { return workbooks_; }
  std::shared_ptr<ScriptedObject> Sheet(int number) const;
  std::unique_ptr<ScopedClass> Register() const;

private:
  ExcelWorkbookDouble excel_;
  std::shared_ptr<ScriptedObject> workbooks_;
};

// "PowerPoint.Application" with one presentation, the presentation double's
// model; it prints into the file its PrintOut names and saves PDFs.
class PowerPointApplicationDouble : public OfficeDouble {
public:
  explicit PowerPointApplicationDouble(PresentationModel model, std::string version = "11.0",
                                       std::shared_ptr<AutomationLog> log = std::make_shared<AutomationLog>());
  std::shared_ptr<ScriptedObject> App() const { return app_; }
  std::shared_ptr<ScriptedObject> Presentation() const { return slides_.Presentation(); }
  std::shared_ptr<ScriptedObject> Presentations() const { return presentations_; }
  std::shared_ptr<ScriptedObject> PrintOptions() const;
  std::unique_ptr<ScopedClass> Register() const { return OfficeDouble::Register("PowerPoint.Application", app_); }

private:
  PresentationDouble slides_;
  std::shared_ptr<ScriptedObject> app_, presentations_;
};

// "Publisher.Application" (or, for the 2000 edition, "MSPublisher.AppInternals")
// with one publication, the publication double's model; its PrintOut prints
// into the file it names, printPub into the file given to PrintPubInto (where
// the 2000 edition's printer puts it), and it exports PDFs.
class PublisherApplicationDouble : public OfficeDouble {
public:
  explicit PublisherApplicationDouble(PublicationModel model, std::string version = "11.0",
                                      std::shared_ptr<AutomationLog> log = std::make_shared<AutomationLog>());
  std::shared_ptr<ScriptedObject> App() const { return app_; }
  std::shared_ptr<ScriptedObject> Document() const { return publication_.Document(); }
  std::shared_ptr<ScriptedObject> PageSetup() const;
  void PrintPubInto(const std::string& file) { *printPubFile_ = file; }
  std::unique_ptr<ScopedClass> Register(const std::string& progID = "Publisher.Application") const {
    return OfficeDouble::Register(progID, app_);
  }

private:
  PublicationDouble publication_;
  std::shared_ptr<ScriptedObject> app_;
  std::shared_ptr<std::string> printPubFile_ = std::make_shared<std::string>();
};

}  // namespace fakes
