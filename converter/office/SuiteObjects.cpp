/*
 * Carries out opening, printing and PDF export through the office suite's automation interface,
 * and supplies the property storage for the objects built on it. A Session creates the service
 * manager and, through it, the desktop that loads documents. Print and ExportPdf act on a loaded
 * document and share WriteInPlaceOf, which replaces a target file only after the suite has
 * produced something. Failures surface as AutomationError, including missing arguments and unknown
 * member names.
 */
#include "converter/office/SuiteObjects.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"

#include <algorithm>
#include <functional>

namespace office::suite {

namespace fs = platform::fs;
namespace ids = platform::ids;
using automation::AutomationError;
using automation::MakePropertyValue;
using automation::SameName;
using automation::Variant;

// Returns a reference into args, so the result must not outlive that list.
const Variant& Arg(const std::vector<Variant>& args, size_t i, const std::string& member) {
  if (i >= args.size()) throw AutomationError("Argument not optional: " + member);
  return args[i];
}

void Unknown(const std::string& name) { throw AutomationError("Unknown name: " + name); }

Session::Session() {
  manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
}

// The filter name is added only when given, because an empty one stands for letting the suite
// detect the type. A load that fails may answer Empty instead of throwing, so that case is turned
// into an error here.
std::shared_ptr<automation::Dispatch> Session::Open(const std::string& path, const std::string& filter,
                                                    bool readOnly) {
  Variant::List load = {MakePropertyValue("Hidden", true), MakePropertyValue("ReadOnly", readOnly),
                        MakePropertyValue("UpdateDocMode", 0)};
  if (!filter.empty()) load.insert(load.begin(), MakePropertyValue("FilterName", filter));
  const Variant loaded =
      desktop->Call("LoadComponentFromURL", {platform::office::FileUrl(path), "_blank", 0, Variant(load)});
  if (loaded.IsEmpty()) throw AutomationError("The document cannot be opened: " + path);
  return loaded.AsDispatch();
}

namespace {

// The office opens the file it is given as it finds it: through a link, cut
// short in place, what was there gone before anything replaces it. It
// writes into a fresh name beside the file instead (of the same ending,
// which may tell it what to write), and what it wrote takes the file's
// place whole, once there is something. what: "printed" or "exported".
void WriteInPlaceOf(const std::string& file, const char* what, const std::function<void(const std::string&)>& write) {
  const std::string into = ids::UniqueName(fs::ExtractFilePath(file), fs::ExtractFileExt(file), true);
  try {
    write(into);
  } catch (...) {
    fs::RemoveRegularFile(into);
    throw;
  }
  // A missing file counts as size 0, and the copy is attempted only when there is content. The
  // temporary file is removed before either error is thrown, so neither leaves it behind.
  const bool written = fs::FileSize(into).value_or(0) > 0;
  std::string error;
  const bool placed = written && fs::CopyDocument(into, file, &error);
  fs::RemoveRegularFile(into);
  if (!written) throw AutomationError(std::string("The office ") + what + " nothing into " + file);
  if (!placed) throw AutomationError(std::string("The ") + what + " file cannot be placed: " + error);
}

}  // namespace

// The printer is set on the document before the print call, which does not name it again. Without
// a file, the job goes straight to that printer.
void Print(automation::Dispatch& document, const std::string& printer, const std::string& file) {
  document.Call("setPrinter",
                {Variant(Variant::List{MakePropertyValue("Name", platform::spooler::QueueName(printer))})});
  auto print = [&](const std::string& into) {
    Variant::List options;
    if (!into.empty()) options.push_back(MakePropertyValue("FileName", into));
    // Makes the call return only when the job is done; otherwise WriteInPlaceOf could measure and
    // copy an unfinished file.
    options.push_back(MakePropertyValue("Wait", true));
    document.Call("print", {Variant(options)});
  };
  if (file.empty()) print({});
  else WriteInPlaceOf(file, "printed", print);
}

void ExportPdf(automation::Dispatch& document, const std::string& filter, const std::string& file, bool pdfa) {
  WriteInPlaceOf(file, "exported", [&](const std::string& into) {
    // Version 1 selects PDF/A-1b and 0 the suite's ordinary PDF. The choice travels as a nested
    // list inside the store options.
    Variant::List data = {MakePropertyValue("SelectPdfVersion", pdfa ? 1 : 0)};
    Variant::List store = {MakePropertyValue("FilterName", filter), MakePropertyValue("FilterData", Variant(data))};
    document.Call("storeToURL", {platform::office::FileUrl(into), Variant(store)});
  });
}

// A value that is not a list answers false, and entries that are not strings are passed over. The
// service name must match exactly.
bool Offers(const Variant& names, const std::string& service) {
  const Variant::List* services = std::get_if<Variant::List>(&names.value);
  return services && std::any_of(services->begin(), services->end(), [&](const Variant& n) {
           const std::string* text = std::get_if<std::string>(&n.value);
           return text && *text == service;
         });
}

// A stored value wins over a member of the same name, and args are then ignored; only names not
// stored reach Member.
Variant PropertyBag::Get(const std::string& name, const std::vector<Variant>& args) {
  for (const auto& [key, value] : values_)
    if (SameName(key, name)) return value;
  return Member(name, args);
}

// Overwrites in place and keeps the first spelling of the name, so names that SameName treats as
// equal share one entry.
void PropertyBag::Put(const std::string& name, const Variant& value) {
  for (auto& [key, v] : values_)
    if (SameName(key, name)) {
      v = value;
      return;
    }
  values_.emplace_back(name, value);
}

// Unlike Get, this does not fall back to Member, so asking for a name that was not put cannot
// raise the unknown-name error.
Variant PropertyBag::Value(const std::string& name) const {
  for (const auto& [key, value] : values_)
    if (SameName(key, name)) return value;
  return {};
}

}  // namespace office::suite
