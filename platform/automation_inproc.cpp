// The in-process half of the automation classes: a library named by a
// class's hive entry is loaded into this process and its factory makes the
// object.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>

#include "platform/automation_server.h"
#include "platform/registry.h"

namespace platform::automation {

namespace {

std::string ClassKey(const std::string& progID) { return "SOFTWARE\\Classes\\" + progID; }

// The library carries its own copy of everything it is built from: an
// exception it throws is not certain to be caught as this process's type.
// Every call goes through this wrapper, which hands on the message as our
// own AutomationError and wraps the objects the library returns in turn.
class InProcDispatch final : public Dispatch {
public:
  explicit InProcDispatch(std::shared_ptr<Dispatch> inner) : inner_(std::move(inner)) {}
  Variant Get(const std::string& name, const std::vector<Variant>& args) override {
    return Guard([&] { return Wrap(inner_->Get(name, args)); });
  }
  void Put(const std::string& name, const Variant& value) override {
    Guard([&] {
      inner_->Put(name, value);
      return Variant();
    });
  }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    return Guard([&] { return Wrap(inner_->Call(name, args)); });
  }
  bool IsWritableProperty(const std::string& name) override {
    return Guard([&] { return Variant(inner_->IsWritableProperty(name)); }).AsBool();
  }

  static Variant Wrap(Variant v) {
    if (auto d = std::get_if<std::shared_ptr<Dispatch>>(&v.value); d && *d)
      return Variant(std::shared_ptr<Dispatch>(std::make_shared<InProcDispatch>(*d)));
    if (auto list = std::get_if<Variant::List>(&v.value))
      for (Variant& item : *list) item = Wrap(std::move(item));
    return v;
  }

private:
  template <class F>
  static Variant Guard(F f) {
    try {
      return f();
    } catch (const std::exception& e) {
      throw AutomationError(e.what());
    } catch (...) {
      throw AutomationError("Unknown failure of an in-process server");
    }
  }
  std::shared_ptr<Dispatch> inner_;
};

// Loaded libraries by path, never unloaded: their code backs every object
// and factory they handed out.
std::mutex& LibrariesMutex() {
  static std::mutex m;
  return m;
}

void* LoadLibrary(const std::string& path) {
  std::lock_guard<std::mutex> lock(LibrariesMutex());
  static std::map<std::string, void*> loaded;
  if (auto it = loaded.find(path); it != loaded.end()) return it->second;
  // RTLD_LOCAL: the library's symbols never stand in for ours or another's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw AutomationError("Cannot load " + path + ": " + (why ? why : "unknown error"));
  }
  loaded.emplace(path, handle);
  return handle;
}

void* Entry(void* library, const char* name, const std::string& path) {
  void* entry = ::dlsym(library, name);
  if (!entry) throw AutomationError(std::string(name) + " missing in " + path);
  return entry;
}

}  // namespace

bool RegisterInProcServer(const std::string& library, const std::vector<InProcClass>& classes, std::string* error) {
  registry::TRegistry hive(registry::Hive::LocalMachine);
  for (const InProcClass& c : classes) {
    // The class goes to the server registered last.
    if (!hive.DeleteKey(ClassKey(c.progID), error)) return false;
    if (!hive.WriteString(ClassKey(c.progID), "InprocServer", library, error)) return false;
    if (!hive.WriteString(ClassKey(c.progID), "ThreadingModel", "Apartment", error)) return false;
    if (!hive.WriteString(ClassKey(c.progID), "CLSID", c.clsid, error)) return false;
  }
  return true;
}

bool UnregisterInProcServer(const std::string& library, const std::vector<InProcClass>& classes,
                            std::string* error) {
  registry::TRegistry hive(registry::Hive::LocalMachine);
  for (const InProcClass& c : classes)
    if (hive.ReadString(ClassKey(c.progID), "InprocServer") == library &&
        !hive.DeleteKey(ClassKey(c.progID), error))
      return false;
  return true;
}

std::shared_ptr<Dispatch> CreateInProcObject(const std::string& progID) {
  const registry::TRegistry hive(registry::Hive::LocalMachine);
  const std::string path = hive.ReadString(ClassKey(progID), "InprocServer").value_or("");
  if (path.empty()) return nullptr;
  void* library = LoadLibrary(path);
  auto getClassObject = reinterpret_cast<GetClassObjectEntry>(Entry(library, "DllGetClassObject", path));
  ClassFactory factory;
  if (!getClassObject(progID.c_str(), &factory) || !factory)
    throw AutomationError("Class not available: " + progID);
  std::shared_ptr<Dispatch> object;
  try {
    object = factory();
  } catch (const std::exception& e) {
    throw AutomationError(e.what());
  }
  if (!object) throw AutomationError("Server execution failed: " + progID);
  return std::make_shared<InProcDispatch>(std::move(object));
}

bool CallLibraryRegistration(const std::string& library, bool unregister, std::string* error) {
  // The library records the path it was loaded by: a whole one, never one a
  // search or the current folder decided.
  char resolved[PATH_MAX];
  if (!::realpath(library.c_str(), resolved)) {
    if (error) *error = "Cannot find " + library;
    return false;
  }
  try {
    void* handle = LoadLibrary(resolved);
    auto entry = reinterpret_cast<RegisterServerEntry>(
        Entry(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer", resolved));
    if (entry() != 0) {
      if (error) *error = std::string(unregister ? "DllUnregisterServer" : "DllRegisterServer") + " failed";
      return false;
    }
    return true;
  } catch (const AutomationError& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace platform::automation
