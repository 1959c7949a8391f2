// autocall ProgID member args... [";" member args...]
//
// Creates one object of the class and calls its members in order: a
// property is read, or set when it is given one value; a method is called
// with the words as its arguments. Each result is printed on a line of its
// own (several out values one per line). The first failure is reported on
// stderr and ends the program with exit code 1. With no member the object
// is only created: whether the class can be.
//
// autocall --regserver LIB | --unregserver LIB
//
// Registers (or removes) the classes of an in-process server library
// through its own registration entry point.
#include <iostream>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/automation_server.h"
#include "platform/run_root.h"

namespace automation = platform::automation;

namespace {

void Print(const automation::Variant& v) {
  if (v.IsEmpty()) return;
  if (auto list = std::get_if<automation::Variant::List>(&v.value)) {
    for (const auto& item : *list) Print(item);
    return;
  }
  if (std::holds_alternative<std::shared_ptr<automation::Dispatch>>(v.value)) {
    std::cout << "(object)\n";
    return;
  }
  std::cout << v.AsString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Started through a run root's link: classes are found in that root's hive.
  platform::run_root::AdoptRunRoot(argv[0]);
  if (argc < 2) {
    std::cerr << "usage: autocall ProgID [member [args...] [\";\" member [args...]]...]\n";
    return 1;
  }
  if (const std::string verb = argv[1]; verb == "--regserver" || verb == "--unregserver") {
    if (argc != 3) {
      std::cerr << "usage: autocall " << verb << " LIB\n";
      return 1;
    }
    std::string error;
    if (!automation::CallLibraryRegistration(argv[2], verb == "--unregserver", &error)) {
      std::cerr << "autocall: " << error << "\n";
      return 1;
    }
    return 0;
  }
  std::vector<std::vector<std::string>> calls(1);
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == ";") {
      calls.emplace_back();
      continue;
    }
    calls.back().push_back(argv[i]);
  }
  try {
    auto object = automation::CreateOleObject(argv[1]);
    for (const auto& call : calls) {
      if (call.empty()) continue;
      const std::string& member = call[0];
      std::vector<automation::Variant> args(call.begin() + 1, call.end());
      if (args.size() == 1 && object->IsWritableProperty(member)) {
        object->Put(member, args[0]);
        continue;
      }
      Print(object->Call(member, args));
    }
  } catch (const std::exception& e) {
    std::cerr << "autocall: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
