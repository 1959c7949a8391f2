#pragma once
// What the application classes offered over the office suite share (the
// drawing applications, Word Pro, 1-2-3): one worker session per application
// object, objects that keep the properties they are given, printing through
// a queue of the print system and the suite's own PDF export.
#include "platform/automation.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace office::suite {

namespace automation = platform::automation;

// The argument at i, or the application's "Argument not optional".
const automation::Variant& Arg(const std::vector<automation::Variant>& args, size_t i, const std::string& member);
[[noreturn]] void Unknown(const std::string& name);

// One office worker and its desktop; every object of one application shares
// it, so the worker goes back when the last one is dropped.
struct Session {
  std::shared_ptr<automation::Dispatch> manager, desktop;

  Session();
  // The document at path, never shown, its links left as saved. filter:
  // the import filter the document must take (anything else is no document
  // of that application); empty: the suite tells the kind from the file.
  // Throws when the suite opens nothing.
  std::shared_ptr<automation::Dispatch> Open(const std::string& path, const std::string& filter, bool readOnly);
};

// An application's session, begun at its first document: an object that
// opens nothing (a detection asks for its version and lets it go) takes no
// worker.
class LazySession {
public:
  const std::shared_ptr<Session>& Get() {
    if (!session_) session_ = std::make_shared<Session>();
    return session_;
  }

private:
  std::shared_ptr<Session> session_;
};

// Prints the document through the named printer of the print system, into
// file when one is given: the file is replaced whole by what was printed, or
// left as it was when the print fails or writes nothing (AutomationError).
void Print(automation::Dispatch& document, const std::string& printer, const std::string& file);

// Writes the document into file as the suite's PDF export with the filter
// of its module ("writer_pdf_Export", "calc_pdf_Export", ...), PDF/A-1b when
// pdfa; the file is replaced whole, or left as it was when the export fails
// or writes nothing (AutomationError).
void ExportPdf(automation::Dispatch& document, const std::string& filter, const std::string& file, bool pdfa = false);

// Whether a document whose "getSupportedServiceNames" answered names offers
// the service (such as "com.sun.star.sheet.SpreadsheetDocument").
bool Offers(const automation::Variant& names, const std::string& service);

// Objects that accept any property they are given and keep it; other
// members go to Member.
class PropertyBag : public automation::Dispatch {
public:
  automation::Variant Get(const std::string& name, const std::vector<automation::Variant>& args) override;
  void Put(const std::string& name, const automation::Variant& value) override;
  automation::Variant Call(const std::string& name, const std::vector<automation::Variant>& args) override {
    return Member(name, args);
  }
  // The value put under name, or Empty.
  automation::Variant Value(const std::string& name) const;

protected:
  virtual automation::Variant Member(const std::string& name, const std::vector<automation::Variant>&) {
    Unknown(name);
  }
  std::vector<std::pair<std::string, automation::Variant>> values_;
};

}  // namespace office::suite
