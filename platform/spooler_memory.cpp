// The spooler kept in memory, for tests of the code above the layer. It
// follows the print system's rules so that both pass the same contract tests.
#include <mutex>

#include "platform/fs.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace platform::spooler {

namespace {

// Printers and the two default names change only under mutex_, which is not recursive, so a method
// that holds it must not call another one that locks. The driver table is const and is read
// without the lock.
class MemorySpooler final : public Spooler {
public:
  MemorySpooler(std::string configsFolder, DriverTable drivers)
      : Spooler(std::move(configsFolder)), drivers_(std::move(drivers)) {}

  // The checks run in a fixed order and the first failure decides the code: a bad name wins over
  // an unknown driver, that over an unknown port, and that over a name already taken. Nothing is
  // stored unless all of them pass.
  int CreatePrinter(const std::string& name, const std::string& port,
                    const std::string& driver) override {
    if (!ValidPrinterName(name)) return kErrorInvalidPrinterName;
    auto drv = FindDriver(driver);
    if (!drv) return kErrorUnknownDriver;
    if (!PortExists(port)) return kErrorUnknownPort;
    std::lock_guard<std::mutex> lock(mutex_);
    if (Find(name)) return kErrorPrinterExists;
    Printer p;
    // The driver is recorded in the table's spelling, drv->first, not in the caller's.
    p.info = {name, port, drv->first, IsPostScriptDriver(drv->second)};
    p.defaults.media = "na_letter_8.5x11in";
    p.defaults.orientation = 1;
    p.defaults.scale = 100;
    printers_.push_back(p);
    return kOk;
  }

  bool DeletePrinter(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = printers_.begin(); it != printers_.end(); ++it) {
      if (text::SameText(it->info.name, name)) {
        // Both defaults are names, so they are cleared along with the printer; otherwise
        // DefaultPrinter would go on returning one that no longer exists.
        if (text::SameText(defaultPrinter_, name)) defaultPrinter_.clear();
        if (text::SameText(systemDefault_, name)) systemDefault_.clear();
        printers_.erase(it);
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> Printers() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& p : printers_) names.push_back(p.info.name);
    return names;
  }

  std::optional<PrinterInfo> GetPrinter(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* p = Find(name)) return p->info;
    return std::nullopt;
  }

  bool SetPrinterPort(const std::string& name, const std::string& port) override {
    if (!PortExists(port)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto* p = Find(name);
    if (!p) return false;
    // Whatever spelling SameText accepts for the null port is stored as kNullPort itself; other
    // ports keep the caller's spelling.
    p->info.port = text::SameText(port, kNullPort) ? std::string(kNullPort) : port;
    return true;
  }

  // With system default A and default B this gives B; once B is deleted it gives A again, and an
  // empty string when neither is set.
  std::string DefaultPrinter() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return defaultPrinter_.empty() ? systemDefault_ : defaultPrinter_;
  }

  bool SetSystemDefaultPrinter(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* p = Find(name);
    if (!p) return false;
    // Keeps the name as the printer was created with, whatever spelling the caller used.
    systemDefault_ = p->info.name;
    return true;
  }

  bool SetDefaultPrinter(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* p = Find(name);
    if (!p) return false;
    defaultPrinter_ = p->info.name;
    return true;
  }

protected:
  std::optional<Defaults> ReadDefaults(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* p = Find(name)) return p->defaults;
    return std::nullopt;
  }

  // Replaces the whole record; nothing of the old defaults is merged in.
  bool WriteDefaults(const std::string& name, const Defaults& defaults) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* p = Find(name);
    if (!p) return false;
    p->defaults = defaults;
    return true;
  }

private:
  struct Printer {
    PrinterInfo info;
    Defaults defaults;
  };

  // Call with mutex_ held. The pointer leads into printers_, so it must not be used after a
  // push_back or erase, nor once the lock is released.
  Printer* Find(std::string_view name) {
    for (auto& p : printers_) {
      if (text::SameText(p.info.name, name)) return &p;
    }
    return nullptr;
  }

  const std::pair<const std::string, std::string>* FindDriver(std::string_view driver) const {
    for (const auto& d : drivers_) {
      if (text::SameText(d.first, driver)) return &d;
    }
    return nullptr;
  }

  // A driver given as a PPD file is judged by its text; a model name of the
  // print system counts as PostScript.
  static bool IsPostScriptDriver(const std::string& ppd) {
    // The empty test comes first because front() on an empty string is undefined.
    if (ppd.empty() || ppd.front() != '/') return true;
    auto data = fs::ReadFile(ppd, kMaxPpdSize);
    // A file that yields no data counts as not PostScript.
    return data && PpdIsPostScript(*data);
  }

  const DriverTable drivers_;
  std::mutex mutex_;
  std::vector<Printer> printers_;
  std::string defaultPrinter_;
  std::string systemDefault_;
};

}  // namespace

std::unique_ptr<Spooler> MakeMemorySpooler(std::string configsFolder, DriverTable drivers) {
  return std::make_unique<MemorySpooler>(std::move(configsFolder), std::move(drivers));
}

}  // namespace platform::spooler
