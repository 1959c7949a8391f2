#include "converter/office/LotusApplications.h"

#include "converter/config/PrinterUtils.h"
#include "converter/office/ApplicationThreads.h"
#include "converter/office/OpenOfficeThread.h"
#include "converter/office/SuiteObjects.h"
#include "platform/automation.h"
#include "platform/spooler.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace office {

namespace automation = platform::automation;
using automation::AutomationError;
using automation::Dispatch;
using automation::SameName;
using automation::Variant;
using suite::Arg;
using suite::PropertyBag;
using suite::Session;
using suite::Unknown;

namespace {

std::shared_ptr<Dispatch> AsObject(std::shared_ptr<Dispatch> object) { return object; }

// A document open in the worker, under the name it was opened by.
class SuiteDocument : public PropertyBag {
public:
  SuiteDocument(std::shared_ptr<Session> session, std::shared_ptr<Dispatch> document, std::string name)
      : session_(std::move(session)), document_(std::move(document)), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  bool Open() const { return !closed_; }
  void Close() {
    if (closed_) return;
    closed_ = true;
    document_->Call("close", {true});
  }

protected:
  // The suite writes no file of these formats: the work copy stays as opened.
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "Save")) return {};
    if (SameName(name, "Close")) {
      Close();
      return {};
    }
    return PropertyBag::Member(name, args);
  }
  void Print(const std::string& printer, const std::string& file) {
    EnsureOpen();
    suite::Print(*document_, printer.empty() ? platform::spooler::Current()->DefaultPrinter() : printer, file);
  }
  // A print the job takes on as its file gets the suite's PDF export
  // instead: the suite's own print of these documents keeps no text (its
  // glyphs carry no map back to their characters) and may leave pages out,
  // where its export has both, as the suite shows the document.
  void Export(const std::string& file) {
    EnsureOpen();
    suite::ExportPdf(*document_, PdfFilterOf(*document_, name_), file);
  }
  void EnsureOpen() const {
    if (closed_) throw AutomationError("The document is closed: " + name_);
  }

  std::shared_ptr<Session> session_;
  std::shared_ptr<Dispatch> document_;
  std::string name_;
  bool closed_ = false;
};

// The documents an application opened, each found by its name.
template <class Document>
class Documents : public Dispatch {
public:
  explicit Documents(std::vector<std::shared_ptr<Document>> documents) : documents_(std::move(documents)) {}
  Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Call(name, args); }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "Count")) return int64_t(documents_.size());
    if (!SameName(name, "Item")) Unknown(name);
    const Variant& key = Arg(args, 0, name);
    if (const auto* text = std::get_if<std::string>(&key.value)) {
      for (const auto& d : documents_)
        if (d->Name() == *text) return Variant(AsObject(d));
      throw AutomationError("No document of that name: " + *text);
    }
    const int64_t n = key.AsInt();
    if (n < 1 || n > int64_t(documents_.size())) throw AutomationError("Invalid document index");
    return Variant(AsObject(documents_[size_t(n - 1)]));
  }

private:
  std::vector<std::shared_ptr<Document>> documents_;
};

// What both applications do with their documents: open them in the worker
// as the suite reads them, list the open ones, and close what is left open
// when they quit.
template <class Document>
class SuiteApplication : public PropertyBag {
protected:
  // The document at path when the suite reads it as a document of the
  // service; nullptr when it reads it as something else (which is closed).
  std::shared_ptr<Document> OpenAs(const std::string& path, const char* service) {
    const std::shared_ptr<Session>& session = session_.Get();
    std::shared_ptr<Dispatch> document = session->Open(path, "", true);
    if (!suite::Offers(document->Call("getSupportedServiceNames"), service)) {
      document->Call("close", {true});
      return nullptr;
    }
    documents_.push_back(std::make_shared<Document>(session, document, path));
    return documents_.back();
  }
  Variant OpenDocuments() {
    std::vector<std::shared_ptr<Document>> open;
    for (const auto& d : documents_)
      if (d->Open()) open.push_back(d);
    return Variant(AsObject(std::make_shared<Documents<Document>>(std::move(open))));
  }
  // The document opened last that is still open.
  std::shared_ptr<Document> Active() const {
    for (auto d = documents_.rbegin(); d != documents_.rend(); ++d)
      if ((*d)->Open()) return *d;
    throw AutomationError("No document is open");
  }
  void Quit() {
    for (const auto& d : documents_) d->Close();
    documents_.clear();
  }

private:
  suite::LazySession session_;
  std::vector<std::shared_ptr<Document>> documents_;
};

// ---- Word Pro -----------------------------------------------------------------------

// The print manager keeps the printer and the destination file it is told;
// the print settings whether printing goes into that file.
class WordProDocument : public SuiteDocument {
public:
  using SuiteDocument::SuiteDocument;

protected:
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "PrintManager")) return Variant(AsObject(manager_));
    if (SameName(name, "Printsettings")) return Variant(AsObject(settings_));
    if (SameName(name, "PrintOut")) {
      // Copies, pages, ... of the whole document: the suite prints it once.
      const Variant useDefault = manager_->Value("UseDefaultPrinter");
      std::string printer;  // empty: the default printer
      if (useDefault.IsEmpty() || !useDefault.AsBool())
        if (const Variant named = manager_->Value("PrinterName"); !named.IsEmpty()) printer = named.AsString();
      const Variant toFile = settings_->Value("OutputToFile");
      const Variant destination = manager_->Value("PrintDestination");
      const bool intoFile = !toFile.IsEmpty() && toFile.AsBool() && !destination.IsEmpty();
      if (intoFile) Export(destination.AsString());
      else Print(printer, {});
      return {};
    }
    return SuiteDocument::Member(name, args);
  }

private:
  std::shared_ptr<PropertyBag> manager_ = std::make_shared<PropertyBag>();
  std::shared_ptr<PropertyBag> settings_ = std::make_shared<PropertyBag>();
};

class WordProApplication : public SuiteApplication<WordProDocument> {
protected:
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    // Name, folder, ...: the document the suite reads as text opens.
    if (SameName(name, "OpenDocument"))
      return OpenAs(Arg(args, 0, name).AsString(), "com.sun.star.text.TextDocument") != nullptr;
    if (SameName(name, "Documents")) return OpenDocuments();
    if (SameName(name, "Quit")) {
      Quit();
      return {};
    }
    return PropertyBag::Member(name, args);
  }
};

// ---- 1-2-3 ---------------------------------------------------------------------------

// Its print settings are kept (every sheet prints, whatever they say).
class LotusDocument : public SuiteDocument {
public:
  using SuiteDocument::SuiteDocument;
  // A printer on a port file the converter made gets the job in that file
  // from the suite itself: a worker knows only the queues there were when it
  // started, and such a printer is made after that. A job's spool printer
  // (its private printer, the shared one) gets the suite's PDF export there,
  // the file the job hands on. Any other printer, a printing job's own
  // target, prints: into its own port file likewise, else through its
  // queue, where its driver and filters do their part and a file it prints
  // into is the print server's to write.
  void PrintTo(const std::string& printer) {
    const std::string port = printer.empty() ? std::string() : config::GetPrinterPort(printer);
    const bool ownFile = !port.empty() && port.front() == '/' && config::PortExists(port);
    if (ownFile && IsSpoolPrinter(printer)) Export(port);
    else Print(printer, ownFile ? port : std::string());
  }

protected:
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "CurrentPrintSettings")) return Variant(AsObject(settings_));
    return SuiteDocument::Member(name, args);
  }

private:
  std::shared_ptr<PropertyBag> settings_ = std::make_shared<PropertyBag>();
};

// The application prints its active document on its current printer.
class LotusApplication : public SuiteApplication<LotusDocument> {
protected:
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "OpenDocument")) {
      const std::string path = Arg(args, 0, name).AsString();
      auto document = OpenAs(path, "com.sun.star.sheet.SpreadsheetDocument");
      if (!document) throw AutomationError("The file is no worksheet: " + path);
      return Variant(AsObject(document));
    }
    if (SameName(name, "Documents")) return OpenDocuments();
    if (SameName(name, "PrintOut")) {
      const Variant printer = Value("CurrentPrinter");
      Active()->PrintTo(printer.IsEmpty() ? std::string() : printer.AsString());
      return {};
    }
    if (SameName(name, "Quit")) {
      Quit();
      return {};
    }
    return PropertyBag::Member(name, args);
  }
};

// The class's object: a workbook whose application (its parent) does the work.
class LotusWorkbook : public Dispatch {
public:
  Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Call(name, args); }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>&) override {
    if (SameName(name, "Application") || SameName(name, "Parent")) return Variant(AsObject(application_));
    Unknown(name);
  }

private:
  std::shared_ptr<LotusApplication> application_ = std::make_shared<LotusApplication>();
};

}  // namespace

void RegisterWordProApplication() {
  automation::RegisterClass(kWordProProgID, [] { return std::make_shared<WordProApplication>(); });
}

void RegisterLotus123Application() {
  automation::RegisterClass(kLotus123ProgID, [] { return std::make_shared<LotusWorkbook>(); });
}

}  // namespace office
