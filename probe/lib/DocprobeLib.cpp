// libdocprobelib.so: the PDF information object inside its client's process.
// Only the four entry points leave the library; everything it is built
// from stays private to it (hidden visibility and the version script), so
// its copies never stand in for the client's own.
#include <dlfcn.h>

#include <atomic>
#include <iostream>

#include "probe/BuildEnvironment.h"
#include "probe/Docprobe.h"

namespace {

namespace automation = platform::automation;

// The library's own class identifiers: the local server's registration
// shares none of them.
const std::vector<automation::InProcClass>& Classes() {
  static const std::vector<automation::InProcClass> classes = {
      {probe::kLibraryProgID, "{8C2F4A17-5D3E-4B61-9E07-A4D2C6F1B385}"},
      {probe::kFontProgID, "{1B7E93D5-C04A-4F88-B2D6-7E5A13C9F042}"},
      {probe::kMediaBoxProgID, "{5F04C2E8-A913-4D7B-8C65-D1B3E97A2F06}"},
      {probe::kCropBoxProgID, "{E3A96B21-47DC-4F05-A8B2-0C5D17F4E9A3}"},
      {probe::kPageProgID, "{9D51F7C3-2E86-4A49-B1F0-63C8A5D2E714}"},
  };
  return classes;
}

// The library's start: the toolkit layers it carries learn how to get an
// image tool they miss.
[[maybe_unused]] const bool started = (probe::InstallToolCheck(), true);

// Objects made by the factories that are still alive.
std::atomic<int> liveObjects{0};

std::string LibraryPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&Classes), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

// Writes or removes the five classes' entries naming this library.
int Registration(bool unregister) {
  const std::string path = LibraryPath();
  std::string error = path.empty() ? "the library's own path is unknown" : "";
  const bool ok = !path.empty() && (unregister ? automation::UnregisterInProcServer(path, Classes(), &error)
                                               : automation::RegisterInProcServer(path, Classes(), &error));
  if (!ok) std::cerr << "docprobelib: " << error << "\n";
  return ok ? 0 : 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool DllGetClassObject(const char* progID,
                                                              automation::ClassFactory* factory) {
  if (!progID || !factory) return false;
  for (const auto& entry : probe::ProbeClasses(probe::Build::InProcess)) {
    if (!automation::SameName(entry.first, progID)) continue;
    // A named copy: the factory outlives this loop.
    auto make = entry.second;
    *factory = [make]() -> std::shared_ptr<automation::Dispatch> {
      auto* object = new automation::TableDispatch(make());
      ++liveObjects;
      return std::shared_ptr<automation::Dispatch>(object, [](automation::Dispatch* d) {
        delete d;
        --liveObjects;
      });
    };
    return true;
  }
  return false;
}

__attribute__((visibility("default"))) bool DllCanUnloadNow() { return liveObjects.load() == 0; }

__attribute__((visibility("default"))) int DllRegisterServer() { return Registration(false); }

__attribute__((visibility("default"))) int DllUnregisterServer() { return Registration(true); }

}  // extern "C"
