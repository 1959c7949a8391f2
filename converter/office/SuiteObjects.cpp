#include "converter/office/SuiteObjects.h"

#include "platform/office_suite.h"
#include "platform/spooler.h"

#include <algorithm>

namespace office::suite {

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
  Variant::List options;
  if (!file.empty()) options.push_back(MakePropertyValue("FileName", file));
  options.push_back(MakePropertyValue("Wait", true));
  document.Call("print", {Variant(options)});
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
