/*
 * Answers automation calls made by member name and turns them into calls on the drawing program's
 * own document objects. An application object asks for its session when documents are first
 * wanted, and opening a file wraps the suite's document in a class that knows the Visio or
 * CorelDRAW member names. Visio pages, page sheets and cells are thin wrappers made anew for each
 * request, so sizes are read from the open document. Both document classes export through one PDF
 * helper and leave the names they don't know to their common base, which handles closing. Names
 * that nobody handles end in Unknown.
 */
#include "converter/office/DrawApplications.h"

#include "converter/office/SuiteObjects.h"

#include "platform/automation.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace office {

namespace automation = platform::automation;
using automation::AutomationError;
using automation::Dispatch;
using automation::MakePropertyValue;
using automation::SameName;
using automation::Variant;
using suite::Arg;
using suite::Print;
using suite::PropertyBag;
using suite::Session;
using suite::Unknown;

namespace {

// Takes a double as it stands and reads every other kind through AsInt, so page sizes held as
// whole numbers work too and callers can divide the result without losing the fraction.
double NumberOf(const Variant& v) {
  if (const auto* d = std::get_if<double>(&v.value)) return *d;
  return double(v.AsInt());
}

// The drawing program's own PDF writer; PDF/A-1b when asked.
void ExportPdf(Dispatch& document, const std::string& path, bool pdfa) {
  // The filter's own options form a list of their own, which travels as the FilterData value
  // inside the store arguments; at the outer level the filter would not see them.
  Variant::List data = {MakePropertyValue("SelectPdfVersion", pdfa ? 1 : 0)};
  Variant::List store = {MakePropertyValue("FilterName", "draw_pdf_Export"), MakePropertyValue("FilterData", Variant(data))};
  // storeToURL writes a copy and leaves the document's own location as it was, unlike storeAsURL.
  // It takes a URL, hence the conversion of the path.
  document.Call("storeToURL", {platform::office::FileUrl(path), Variant(store)});
}

// A drawing open in the worker; Close closes it.
class DrawDocument : public PropertyBag {
public:
  DrawDocument(std::shared_ptr<Session> session, std::shared_ptr<Dispatch> document)
      : session_(std::move(session)), document_(std::move(document)) {}

protected:
  // The derived classes try their own names first and fall back to this. It relies on Unknown not
  // returning: otherwise any unhandled name would go on to close the document.
  Variant Member(const std::string& name, const std::vector<Variant>&) override {
    if (!SameName(name, "Close")) Unknown(name);
    // True hands ownership to whoever objects to the close, who then has to close the document
    // later.
    document_->Call("close", {true});
    return {};
  }
  // Declared before document_ so that it is destroyed after it: the document's reference is
  // dropped while the session is still held.
  std::shared_ptr<Session> session_;
  std::shared_ptr<Dispatch> document_;
};

// ---- Visio --------------------------------------------------------------------------

class VisioCell : public Dispatch {
public:
  explicit VisioCell(double millimetres) : mm_(millimetres) {}
  // A cell's Result takes an argument, so a caller may fetch it as a property or call it as a
  // method; both ways lead to the same code.
  Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Call(name, args); }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    if (!SameName(name, "Result")) Unknown(name);
    const std::string unit = Arg(args, 0, name).AsString();
    if (SameName(unit, "Millimeters") || SameName(unit, "mm")) return mm_;
    // The size is held in millimetres and converted on request: 297 mm gives about 11.69 inches.
    if (SameName(unit, "Inches") || SameName(unit, "in")) return mm_ / 25.4;
    throw AutomationError("Unknown unit: " + unit);
  }

private:
  double mm_;
};

// The page sheet of the drawing's first page: its width and height.
class VisioPageSheet : public Dispatch {
public:
  explicit VisioPageSheet(std::shared_ptr<Dispatch> page) : page_(std::move(page)) {}
  Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Call(name, args); }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    if (!SameName(name, "CellsU") && !SameName(name, "Cells")) Unknown(name);
    const std::string cell = Arg(args, 0, name).AsString();
    // The drawing program measures in hundredths of a millimetre.
    if (SameName(cell, "PageWidth")) return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioCell>(NumberOf(page_->Get("Width")) / 100)));
    // Read from the page at each request: an A4 height of 29700 becomes 297 mm.
    if (SameName(cell, "PageHeight")) return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioCell>(NumberOf(page_->Get("Height")) / 100)));
    throw AutomationError("Unknown cell: " + cell);
  }

private:
  std::shared_ptr<Dispatch> page_;
};

class VisioPage : public Dispatch {
public:
  explicit VisioPage(std::shared_ptr<Dispatch> page) : page_(std::move(page)) {}
  Variant Get(const std::string& name, const std::vector<Variant>&) override {
    if (SameName(name, "PageSheet")) return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioPageSheet>(page_)));
    Unknown(name);
  }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override { return Get(name, args); }

private:
  std::shared_ptr<Dispatch> page_;
};

// The page collection is fetched from the document on every call, so the count and the index check
// below use its present state.
class VisioPages : public Dispatch {
public:
  explicit VisioPages(std::shared_ptr<Dispatch> document) : document_(std::move(document)) {}
  Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Call(name, args); }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    auto pages = document_->Get("DrawPages").AsDispatch();
    if (SameName(name, "Count")) return pages->Call("getCount");
    if (!SameName(name, "Item")) Unknown(name);
    const int64_t n = Arg(args, 0, name).AsInt();
    // Visio counts pages from 1 and the drawing program from 0. With three pages, items 1 to 3
    // become indexes 0 to 2, while 0 and 4 are refused here.
    if (n < 1 || n > pages->Call("getCount").AsInt()) throw AutomationError("Invalid page index");
    return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioPage>(pages->Call("getByIndex", {int(n - 1)}).AsDispatch())));
  }

private:
  std::shared_ptr<Dispatch> document_;
};

class VisioDocument : public DrawDocument {
public:
  using DrawDocument::DrawDocument;

protected:
  // Export and print requests are picked apart by argument position, so the order of the checks
  // against each argument list matters; closing is left to the base class.
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "Pages")) return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioPages>(document_)));
    if (SameName(name, "ExportAsFixedFormat")) {
      // Format, file, intent, range, from, to, colour as black, background,
      // document information, structure tags, PDF/A.
      if (Arg(args, 0, name).AsInt() != 1) throw AutomationError("Only PDF is written");
      // PDF/A is the eleventh argument. A shorter list is accepted and gives an ordinary PDF.
      ExportPdf(*document_, Arg(args, 1, name).AsString(), args.size() > 10 && args[10].AsBool());
      return {};
    }
    if (SameName(name, "PrintOut")) {
      // Range, from, to, scale, printer, to file, file name, copies, collate,
      // colour as black.
      const bool toFile = args.size() > 5 && args[5].AsBool();
      // The file name is looked up only when printing to a file, so callers printing on paper may
      // leave it out; the printer name is needed in both cases.
      Print(*document_, Arg(args, 4, name).AsString(), toFile ? Arg(args, 6, name).AsString() : std::string());
      return {};
    }
    if (SameName(name, "Print")) {
      // This form carries no printer, so the default is asked for at the moment of the call; a
      // change of default made before it takes effect.
      Print(*document_, platform::spooler::Current()->DefaultPrinter(), {});
      return {};
    }
    // The drawing program writes no Visio files: the document stays as opened.
    if (SameName(name, "SaveAs") || SameName(name, "Save")) return {};
    return DrawDocument::Member(name, args);
  }
};

class VisioDocuments : public Dispatch {
public:
  explicit VisioDocuments(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Call(name, args); }
  void Put(const std::string& name, const Variant&) override { Unknown(name); }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    if (!SameName(name, "OpenEx") && !SameName(name, "Open")) Unknown(name);
    // Flag 2 of OpenEx: read-only.
    const bool readOnly = SameName(name, "Open") || (args.size() > 1 && (args[1].AsInt() & 2));
    auto document = session_->Open(Arg(args, 0, name).AsString(), "Visio Document", readOnly);
    return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioDocument>(session_, document)));
  }

private:
  std::shared_ptr<Session> session_;
};

// The release whose members it offers (the PDF export among them).
class VisioApplication : public PropertyBag {
public:
  VisioApplication() { Put("Version", "12.0"); }

protected:
  Variant Member(const std::string& name, const std::vector<Variant>&) override {
    if (SameName(name, "Documents"))
      return Variant(std::shared_ptr<Dispatch>(std::make_shared<VisioDocuments>(session_.Get())));
    // Quit only has to succeed. Documents already handed out share ownership of the session, so it
    // does not vanish under them.
    if (SameName(name, "Quit")) return {};
    Unknown(name);
  }

private:
  suite::LazySession session_;
};

// ---- CorelDRAW ---------------------------------------------------------------------

// The PDF settings: every value is kept; only the version is read (7 is
// PDF/A-1b).
class CorelPdfSettings : public PropertyBag {
protected:
  Variant Member(const std::string& name, const std::vector<Variant>&) override {
    if (SameName(name, "Load")) return {};
    Unknown(name);
  }
};

class CorelDocument : public DrawDocument {
public:
  using DrawDocument::DrawDocument;

protected:
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    // The same object is returned each time, so values the caller sets through it are still there
    // when PublishToPdf reads them.
    if (SameName(name, "PDFSettings")) return Variant(std::shared_ptr<Dispatch>(settings_));
    if (SameName(name, "PublishToPdf")) {
      const Variant version = settings_->Get("pdfVersion", {});
      // An empty version is tested first and means an ordinary PDF, as does any number other than
      // 7.
      ExportPdf(*document_, Arg(args, 0, name).AsString(), !version.IsEmpty() && version.AsInt() == 7);
      return {};
    }
    return DrawDocument::Member(name, args);
  }

private:
  // Created with the document and shared with callers, so settings made for one drawing don't
  // reach another.
  std::shared_ptr<CorelPdfSettings> settings_ = std::make_shared<CorelPdfSettings>();
};

class CorelApplication : public PropertyBag {
public:
  CorelApplication() { Put("Version", "13.0"); }

protected:
  Variant Member(const std::string& name, const std::vector<Variant>& args) override {
    if (SameName(name, "OpenDocument")) {
      const std::shared_ptr<Session>& session = session_.Get();
      // Opened read-only in every case: this class offers export and close, but no saving.
      auto document = session->Open(Arg(args, 0, name).AsString(), "Corel Draw Document", true);
      return Variant(std::shared_ptr<Dispatch>(std::make_shared<CorelDocument>(session, document)));
    }
    if (SameName(name, "Quit")) return {};
    Unknown(name);
  }

private:
  suite::LazySession session_;
};

}  // namespace

// Each run of a factory makes a new application with its own session holder. Building one only
// sets its version; the session is asked for later, when a document is wanted.
void RegisterDrawApplications() {
  automation::RegisterClass(kVisioProgID, [] { return std::make_shared<VisioApplication>(); });
  automation::RegisterClass(kCorelDrawProgID, [] { return std::make_shared<CorelApplication>(); });
}

}  // namespace office
