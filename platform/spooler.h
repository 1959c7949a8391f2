#pragma once
// The print spooler as the converter sees it: printers made of a driver and a
// port, paper forms, per-printer device settings and the account's default
// printer. One interface, two backends: the print system (CUPS) and an
// in-memory one for tests of the code above.
//
// Printer names are the converter's own ("Varnel Converter"); backends that
// cannot hold such names map them (see QueueName).
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::spooler {

// Error numbers CreatePrinter reports; callers compare with 0 and log them.
enum Error : int {
  kOk = 0,
  kErrorUnknownPort = 1796,
  kErrorUnknownDriver = 1797,
  kErrorInvalidPrinterName = 1801,
  kErrorPrinterExists = 1802,
  kErrorServerUnavailable = 1722,
  kErrorAccessDenied = 5,
  kErrorGeneral = 31,
};

// The port that discards what is printed to it; every printer can use it.
inline constexpr std::string_view kNullPort = "FILE:";

// A printer's default device settings. Paper is a Windows paper code or 256
// with a size of its own; a standard size is always reported by its code.
inline constexpr int kCustomPaper = 256;
struct DeviceSettings {
  int paperSize = -1;    // paper code, 256 custom, -1 unknown
  int paperWidth = -1;   // tenths of a millimetre (with 256)
  int paperLength = -1;  // tenths of a millimetre (with 256)
  int orientation = -1;  // 1 portrait, 2 landscape, -1 unknown
  int scale = -1;        // per cent, -1 unknown
};

// A change of device settings: only the fields present change.
struct DeviceChange {
  std::optional<int> paperSize{};  // a paper code; 256 needs width and length
  std::optional<int> paperWidth{};
  std::optional<int> paperLength{};
  std::optional<std::string> formName{};  // the paper of a form the printer knows
  std::optional<int> orientation{};
  std::optional<int> scale{};
};

// Paper forms measure in thousandths of a millimetre.
struct Form {
  std::string name;
  int width = 0;
  int height = 0;
  bool builtIn = false;  // a standard size; never deleted
};

struct PrinterInfo {
  std::string name;
  std::string port;
  std::string driver;
  bool postScript = false;
};

class Spooler {
public:
  virtual ~Spooler() = default;

  // ---- printers ---------------------------------------------------------------
  // 0 on success, else one of Error. The port must be kNullPort or a port
  // added with AddPort; the driver one the backend knows.
  virtual int CreatePrinter(const std::string& name, const std::string& port,
                            const std::string& driver) = 0;
  virtual bool DeletePrinter(const std::string& name) = 0;
  virtual std::vector<std::string> Printers() = 0;
  // Exact name, ignoring letter case.
  bool PrinterExists(std::string_view name);
  virtual std::optional<PrinterInfo> GetPrinter(const std::string& name) = 0;
  virtual bool SetPrinterPort(const std::string& name, const std::string& port) = 0;

  // ---- device settings -----------------------------------------------------------
  std::optional<DeviceSettings> GetDeviceSettings(const std::string& name);
  // False when the printer is missing or the change is refused (unknown form,
  // custom paper without a size, values out of range); nothing changes then.
  bool ChangeDeviceSettings(const std::string& name, const DeviceChange& change);
  // The target starts with the source's settings.
  bool CopyDeviceSettings(const std::string& source, const std::string& target);

  // ---- forms (shared by every printer of a driver) ------------------------------------
  // Standard sizes first, then the forms added for the printer's driver.
  // Empty when the printer is missing.
  std::vector<Form> Forms(const std::string& printer);
  // False when the printer is missing, the name is taken or invalid, or the
  // size is not positive.
  bool AddForm(const std::string& printer, const Form& form);
  // Only added forms can be deleted; names compare ignoring case.
  bool DeleteForm(const std::string& printer, const std::string& name);

  // ---- ports ---------------------------------------------------------------------
  // Port names are file paths (a printer on such a port writes each job into
  // that file) or kNullPort.
  std::vector<std::string> Ports();
  bool PortExists(std::string_view port);
  bool AddPort(const std::string& port);
  bool DeletePort(const std::string& port);

  // ---- default printer --------------------------------------------------------------
  // The account's own default (what the account's programs print to), empty
  // when it has none.
  virtual std::string DefaultPrinter() = 0;
  virtual bool SetDefaultPrinter(const std::string& name) = 0;
  // The print system's own default, which every account without one of its
  // own prints to (what an installer sets).
  virtual bool SetSystemDefaultPrinter(const std::string& name) = 0;

protected:
  // configsFolder: where forms and ports are kept so that every process of
  // the installation shares them; empty keeps them in this object only.
  explicit Spooler(std::string configsFolder);
  // What a printer's jobs get by default, as the print system words it.
  struct Defaults {
    std::string media;  // media keyword, empty when unknown
    int orientation = -1;
    int scale = -1;
  };
  virtual std::optional<Defaults> ReadDefaults(const std::string& name) = 0;
  virtual bool WriteDefaults(const std::string& name, const Defaults& defaults) = 0;

private:
  struct Store;
  std::shared_ptr<Store> store_;
};

// ---- backends --------------------------------------------------------------------------
// Driver name -> PPD: a model name the print system knows
// ("drv:///sample.drv/generic.ppd") or the path of a PPD file.
using DriverTable = std::map<std::string, std::string>;

// The print system reached through the client library's server setting
// (CUPS_SERVER or a domain socket). The account's default printer lives in
// $HOME/.cups/lpoptions of the calling account; the system's is the server's.
std::unique_ptr<Spooler> MakeCupsSpooler(std::string configsFolder, DriverTable drivers);
// Everything in memory; every driver of the table counts as PostScript unless
// its PPD text says otherwise.
// A seam for tests: a print system without a server, installed with SetCurrent.
std::unique_ptr<Spooler> MakeMemorySpooler(std::string configsFolder, DriverTable drivers);

// ---- the process's spooler -------------------------------------------------------------
// Installed at start by the program; tests install their own.
std::shared_ptr<Spooler> Current();
std::shared_ptr<Spooler> SetCurrent(std::shared_ptr<Spooler> spooler);

// ---- printing a file ------------------------------------------------------------------
// Hands a file (PostScript or PDF) to a printer of the print system under the
// job title and waits until the system is done with it, at most timeLimit
// seconds (0 or less: 600). True when the job completed; a job still pending
// at the limit is cancelled.
bool PrintFileAndWait(const std::string& printer, const std::string& file, const std::string& title,
                      int timeLimit, std::string* why = nullptr);

// ---- driver descriptions -------------------------------------------------------------
inline constexpr size_t kMaxPpdSize = 16 << 20;
// A driver description (PPD text) of a printer that takes PostScript as it is:
// it names a PostScript level and no filter that turns jobs into something else.
bool PpdIsPostScript(std::string_view ppd);

// ---- names and paper ----------------------------------------------------------------
// Queue name of a printer name: blanks become '_', characters the print system
// refuses (and '_' and '%') become %XX. PrinterName reverses it.
std::string QueueName(std::string_view printerName);
std::string PrinterName(std::string_view queueName);

// Standard media: Windows paper code <-> media keyword and size.
struct StandardPaper {
  int code;
  const char* formName;
  const char* media;  // self-describing media keyword
  int width;          // thousandths of a millimetre
  int height;
};
const std::vector<StandardPaper>& StandardPapers();
// Media keyword of a size (thousandths of a mm): a standard keyword when one
// matches, else a custom keyword.
std::string MediaForSize(int width, int height);
// Settings of a media keyword; nullopt when it cannot be read.
std::optional<DeviceSettings> PaperOfMedia(std::string_view media);

}  // namespace platform::spooler
