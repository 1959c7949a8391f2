#include "tests/fakes/OfficeDoubles.h"

#include "platform/process.h"
#include "tests/fakes/PrintedPages.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace fakes {

using automation::AutomationError;
using automation::Variant;
using Args = std::vector<Variant>;

namespace {
// A PostScript string is delimited by parentheses, so these and the backslash get a backslash in
// front: a(b) becomes a\(b\). Without it, an unbalanced parenthesis in a title would break the
// comment line the title is put into.
std::string EscapePs(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

// The title and creator go right after the first line, so the header line of the marker pages
// stays first. If the text had no newline, find would give npos, and npos + 1 wraps to 0, putting
// them at the very start.
std::string PrintedPostScript(const PrintedPages& pages) {
  std::string ps = MarkerPagesPostScript(pages.words, pages.width, pages.height);
  // The printed file names itself, as an application's print does.
  ps.insert(ps.find('\n') + 1, "%%Title: (" + EscapePs(pages.title) + ")\n%%Creator: (Application double)\n");
  return ps;
}

bool WritePrintedPdf(const PrintedPages& pages, const std::string& pdf) {
  // The source sits beside the target under a derived name, out.pdf giving out.pdf.source.ps, so
  // exports to different targets don't share it.
  const std::string ps = pdf + ".source.ps";
  // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
  // before Ghostscript opens it. A named stream would still be open during the run.
  std::ofstream(ps) << PrintedPostScript(pages);
  platform::process::StartOptions so;
  so.resultChannel = false;
  platform::process::WaitOptions wo;
  wo.timeLimitSeconds = 60;
  // -dBATCH makes Ghostscript exit after the file and -dNOPAUSE stops it waiting between pages;
  // without them it could sit at a prompt until the 60 second limit.
  const auto r = platform::process::Run(
      {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}, so, wo);
  std::remove(ps.c_str());
  // Success needs both a normal exit and code 0, so a run stopped at the time limit counts as a
  // failure.
  return r.outcome == platform::process::Outcome::kExited && r.code == 0;
}

void CallRecord::Add(std::string member, std::vector<Variant> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({std::move(member), std::move(args)});
}

// Returns a copy made under the lock, so the caller can walk it while further calls are being
// recorded.
std::vector<RecordedCall> CallRecord::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Searches from the newest call backwards. An empty result also fits a last call made without
// arguments; Count tells the two cases apart.
std::vector<Variant> CallRecord::LastArgs(const std::string& member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (automation::SameName(it->member, member)) return it->args;
  return {};
}

int CallRecord::Count(const std::string& member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& c : calls_) n += automation::SameName(c.member, member) ? 1 : 0;
  return n;
}

// The factory holds copies of the message and the flag, not this object. It registers under
// progID_ because the parameter has already been moved from.
ScopedFailingClass::ScopedFailingClass(std::string progID, std::string message, bool hang)
    : progID_(std::move(progID)) {
  automation::RegisterClass(progID_, [message, hang]() -> std::shared_ptr<automation::Dispatch> {
    if (hang) {
      // The deadline is read when creation is attempted, not at registration. After waiting in 10
      // ms steps the factory still throws, so a hanging class also ends in the error.
      const auto until = automation::CallDeadline();
      while (automation::Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw AutomationError(message);
  });
}

ScopedFailingClass::~ScopedFailingClass() { automation::UnregisterClass(progID_); }

OfficeDouble::OfficeDouble(std::shared_ptr<AutomationLog> log) : log_(std::move(log)) {}

std::unique_ptr<ScopedClass> OfficeDouble::Register(const std::string& progID,
                                                    std::shared_ptr<ScriptedObject> app) const {
  return std::make_unique<ScopedClass>(progID, std::move(app));
}

std::shared_ptr<ScriptedObject> OfficeDouble::Make(const std::string& name) const {
  return std::make_shared<ScriptedObject>(log_, name);
}

// Recording comes before the handler, so a call whose handler throws, such as a failed export, is
// still counted. The record is captured as a shared pointer and stays valid if the object outlives
// the double. Members set directly with On or Returns bypass this and do not appear in the record.
void OfficeDouble::Answer(ScriptedObject& object, const std::string& member, ScriptedObject::Handler handler) {
  object.On(member, [record = record_, member, handler](const Args& args) {
    record->Add(member, args);
    return handler(args);
  });
}

void OfficeDouble::Accept(ScriptedObject& object, const std::string& member) {
  Answer(object, member, [](const Args&) { return Variant(); });
}

// The position counts from 0. A call with too few arguments, or with an omitted or empty file
// name, writes nothing but is still recorded and succeeds; the size test must come first, as it
// guards the indexing.
void OfficeDouble::PrintsInto(ScriptedObject& object, const std::string& member, size_t position) {
  Answer(object, member, [pages = pages_, position](const Args& args) {
    if (args.size() > position && !args[position].IsOmitted() && !args[position].AsString().empty())
      std::ofstream(args[position].AsString()) << PrintedPostScript(*pages);
    return Variant();
  });
}

// Unlike printing, a missing file argument is an error here, and so is a failed Ghostscript run;
// both reach the caller as the same automation failure.
void OfficeDouble::ExportsInto(ScriptedObject& object, const std::string& member, size_t position) {
  Answer(object, member, [pages = pages_, position](const Args& args) {
    if (args.size() <= position || !WritePrintedPdf(*pages, args[position].AsString()))
      throw AutomationError("The export failed");
    return Variant();
  });
}

// The model is copied into word_ rather than moved, because the body still reads its page width.
// PageSetup() can be used here since word_ is already constructed.
WordApplicationDouble::WordApplicationDouble(WordDocumentModel model, std::string version,
                                             std::shared_ptr<AutomationLog> log)
    : OfficeDouble(log), word_(model, log) {
  auto app = word_.Application();
  PageSetup()->Returns("PageWidth", static_cast<double>(model.pageWidth));
  auto doc = word_.Document();
  app->Returns("Version", version);
  Accept(*app, "Quit");
  auto basic = Make("WordBasic");
  Accept(*basic, "DisableAutoMacros");
  app->Returns("WordBasic", Variant(std::shared_ptr<automation::Dispatch>(basic)));
  dialog_ = Make("Dialog");
  Accept(*dialog_, "Execute");
  auto dialogs = Make("Dialogs");
  dialogs->Returns("Item", Variant(std::shared_ptr<automation::Dispatch>(dialog_)));
  app->Returns("Dialogs", Variant(std::shared_ptr<automation::Dispatch>(dialogs)));
  template_ = Make("NormalTemplate");
  app->Returns("NormalTemplate", Variant(std::shared_ptr<automation::Dispatch>(template_)));

  Accept(*doc, "Unprotect");
  // Word has an active document from its opening to its closing.
  auto open = std::make_shared<std::atomic<bool>>(false);
  // Close, ActiveDocument and Open share one flag. It starts false, so asking for ActiveDocument
  // before Open, or after Close, throws. Documents.Count and Documents.Item do not consult it and
  // answer the same in either state.
  Answer(*doc, "Close", [open](const Args&) {
    *open = false;
    return Variant();
  });
  // Handlers hold their objects weakly: the objects hold one another.
  const std::weak_ptr<ScriptedObject> weakDoc = doc;
  app->On("ActiveDocument", [open, weakDoc](const Args&) {
    if (!*open) throw AutomationError("This command is not available because no document is open.");
    return Variant(std::shared_ptr<automation::Dispatch>(weakDoc.lock()));
  });
  // The one document, by any name it was opened with.
  documents_ = Make("Documents");
  documents_->Returns("Count", 1);
  documents_->On("Item", [weakDoc](const Args&) { return Variant(std::shared_ptr<automation::Dispatch>(weakDoc.lock())); });
  Answer(*documents_, "Open", [weakDoc, open](const Args&) {
    *open = true;
    return Variant(std::shared_ptr<automation::Dispatch>(weakDoc.lock()));
  });
  app->Returns("Documents", Variant(std::shared_ptr<automation::Dispatch>(documents_)));

  auto content = Make("Content");
  content->Returns("Start", 0).Returns("End", 1);
  doc->Returns("Content", Variant(std::shared_ptr<automation::Dispatch>(content)));
  // Position 3 is the fourth argument, Word's OutputFileName; the export takes its file name
  // first.
  PrintsInto(*doc, "PrintOut", 3);
  ExportsInto(*doc, "ExportAsFixedFormat", 0);
}

// The cast gives null if the document's answer is not a scripted object.
std::shared_ptr<ScriptedObject> WordApplicationDouble::PageSetup() const {
  return std::dynamic_pointer_cast<ScriptedObject>(word_.Document()->Get("PageSetup", {}).AsDispatch());
}

// The base class must be named, since this overload hides the two-argument one.
std::unique_ptr<ScopedClass> WordApplicationDouble::Register() const {
  return OfficeDouble::Register("Word.Application", word_.Application());
}

ExcelApplicationDouble::ExcelApplicationDouble(ExcelWorkbookModel model, std::string version,
                                               std::shared_ptr<AutomationLog> log)
    : OfficeDouble(log), excel_(model, log) {
  auto app = excel_.Application();
  auto workbook = excel_.Workbook();
  const auto object = [](const std::shared_ptr<ScriptedObject>& o) {
    return Variant(std::shared_ptr<automation::Dispatch>(o));
  };
  app->Returns("Version", version);
  Accept(*app, "Quit");
  app->Returns("AutoRecover", object(Make("AutoRecover")));
  auto addIns = Make("AddIns");
  auto addIn = Make("AddIn");
  addIns->Collection({{"first", object(addIn)}});
  app->Returns("AddIns", object(addIns));
  // There are 72 points to an inch, so 0.75 gives 54. A call without an argument throws from at().
  Answer(*app, "InchesToPoints", [](const Args& a) { return Variant(a.at(0).AsDouble() * 72); });
  // Handlers hold the workbook weakly: it holds its application.
  const std::weak_ptr<ScriptedObject> weakBook = workbook;
  // Asks the workbook on each call, so the answer follows a change of active sheet instead of
  // freezing the one at construction. excel_ holds the workbook, so the weak pointer can be locked
  // while this double lives.
  app->On("ActiveSheet", [weakBook](const Args&) { return weakBook.lock()->Get("ActiveSheet", {}); });
  workbooks_ = Make("Workbooks");
  Answer(*workbooks_, "Open", [object, weakBook](const Args&) { return object(weakBook.lock()); });
  workbooks_->On("Item", [object, weakBook](const Args&) { return object(weakBook.lock()); });
  app->Returns("Workbooks", object(workbooks_));
  for (const char* m : {"Activate", "Close", "RunAutoMacros"}) Accept(*workbook, m);
  // Excel's PrintOut takes the print file name as its eighth argument, and ExportAsFixedFormat
  // takes the file name second, after the type.
  PrintsInto(*workbook, "PrintOut", 7);
  ExportsInto(*workbook, "ExportAsFixedFormat", 1);
  // Sheet numbers start at 1. The workbook and its sheets all record into one list under the same
  // member names, so Count("PrintOut") adds them together and does not tell which object printed.
  for (int i = 1; i <= static_cast<int>(model.sheets.size()); ++i) {
    PrintsInto(*Sheet(i), "PrintOut", 7);
    ExportsInto(*Sheet(i), "ExportAsFixedFormat", 1);
  }
}

std::shared_ptr<ScriptedObject> ExcelApplicationDouble::Sheet(int number) const {
  const auto sheets = excel_.Workbook()->Get("Sheets", {}).AsDispatch();
  return std::dynamic_pointer_cast<ScriptedObject>(sheets->Item(number).AsDispatch());
}

std::unique_ptr<ScopedClass> ExcelApplicationDouble::Register() const {
  return OfficeDouble::Register("Excel.Application", excel_.Application());
}

// Nothing below reads the model, so it is moved into slides_.
PowerPointApplicationDouble::PowerPointApplicationDouble(PresentationModel model, std::string version,
                                                         std::shared_ptr<AutomationLog> log)
    : OfficeDouble(log), slides_(std::move(model), log), app_(Make("Application")) {
  auto presentation = slides_.Presentation();
  app_->Returns("Version", version);
  Accept(*app_, "Quit");
  presentations_ = Make("Presentations");
  // The application holds the presentation, never the other way round.
  Answer(*presentations_, "Open", [presentation](const Args&) {
    return Variant(std::shared_ptr<automation::Dispatch>(presentation));
  });
  presentations_->Returns("Item", Variant(std::shared_ptr<automation::Dispatch>(presentation)));
  app_->Returns("Presentations", Variant(std::shared_ptr<automation::Dispatch>(presentations_)));
  for (const char* m : {"Close", "RemoveDocumentInformation"}) Accept(*presentation, m);
  // PrintToFile is the third argument of PowerPoint's PrintOut, and SaveAs takes its file name
  // first.
  PrintsInto(*presentation, "PrintOut", 2);
  ExportsInto(*presentation, "SaveAs", 0);
}

std::shared_ptr<ScriptedObject> PowerPointApplicationDouble::PrintOptions() const {
  return std::dynamic_pointer_cast<ScriptedObject>(Presentation()->Get("PrintOptions", {}).AsDispatch());
}

PublisherApplicationDouble::PublisherApplicationDouble(PublicationModel model, std::string version,
                                                       std::shared_ptr<AutomationLog> log)
    : OfficeDouble(log), publication_(std::move(model), log), app_(Make("Application")) {
  auto document = publication_.Document();
  app_->Returns("Version", version);
  Accept(*app_, "Quit");
  Answer(*app_, "Open", [document](const Args&) { return Variant(std::shared_ptr<automation::Dispatch>(document)); });
  // printPub has no file argument to read, so the handler shares the string that PrintPubInto sets
  // and looks at it on each call. While that string is empty, the call is recorded and nothing is
  // written.
  Answer(*app_, "printPub", [pages = pages_, file = printPubFile_](const Args&) {
    if (!file->empty()) std::ofstream(*file) << PrintedPostScript(*pages);
    return Variant();
  });
  PrintsInto(*document, "PrintOut", 2);
  ExportsInto(*document, "ExportAsFixedFormat", 1);
}

std::shared_ptr<ScriptedObject> PublisherApplicationDouble::PageSetup() const {
  return std::dynamic_pointer_cast<ScriptedObject>(Document()->Get("PageSetup", {}).AsDispatch());
}

}  // namespace fakes
