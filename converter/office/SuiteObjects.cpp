#include "converter/office/SuiteObjects.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"

#include <algorithm>

namespace office::suite {

namespace fs = platform::fs;
namespace ids = platform::ids;
using automation::AutomationError;
using automation::MakePropertyValue;
using automation::SameName;
using automation::Variant;

const Variant& Arg(const std::vector<Variant>& args, size_t i, const std::string& member) {
  if (i >= args.size()) throw AutomationError("Argument not optional: " + member);
  return args[i];
}

void Unknown(const std::string& name) { throw AutomationError("Unknown name: " + name); }

Session::Session() {
  manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
}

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

void Print(automation::Dispatch& document, const std::string& printer, const std::string& file) {
  document.Call("setPrinter",
                {Variant(Variant::List{MakePropertyValue("Name", platform::spooler::QueueName(printer))})});
  // The office opens the file it is given as it finds it: through a link,
  // cut short in place, what was there gone before anything replaces it. It
  // prints into a fresh name beside the file instead (of the same ending,
  // which may tell it what to write), and what it printed takes the file's
  // place whole, once there is something.
  const std::string into =
      file.empty() ? std::string() : ids::UniqueName(fs::ExtractFilePath(file), fs::ExtractFileExt(file), true);
  Variant::List options;
  if (!into.empty()) options.push_back(MakePropertyValue("FileName", into));
  options.push_back(MakePropertyValue("Wait", true));
  try {
    document.Call("print", {Variant(options)});
  } catch (...) {
    if (!into.empty()) fs::RemoveRegularFile(into);
    throw;
  }
  if (into.empty()) return;
  const bool printed = fs::FileSize(into).value_or(0) > 0;
  std::string error;
  const bool placed = printed && fs::CopyDocument(into, file, &error);
  fs::RemoveRegularFile(into);
  if (!printed) throw AutomationError("The office printed nothing into " + file);
  if (!placed) throw AutomationError("The printed file cannot be placed: " + error);
}

bool Offers(const Variant& names, const std::string& service) {
  const Variant::List* services = std::get_if<Variant::List>(&names.value);
  return services && std::any_of(services->begin(), services->end(), [&](const Variant& n) {
           const std::string* text = std::get_if<std::string>(&n.value);
           return text && *text == service;
         });
}

Variant PropertyBag::Get(const std::string& name, const std::vector<Variant>& args) {
  for (const auto& [key, value] : values_)
    if (SameName(key, name)) return value;
  return Member(name, args);
}

void PropertyBag::Put(const std::string& name, const Variant& value) {
  for (auto& [key, v] : values_)
    if (SameName(key, name)) {
      v = value;
      return;
    }
  values_.emplace_back(name, value);
}

Variant PropertyBag::Value(const std::string& name) const {
  for (const auto& [key, value] : values_)
    if (SameName(key, name)) return value;
  return {};
}

}  // namespace office::suite
