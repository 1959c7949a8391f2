/*
 * Reads and changes printers, their paper settings, forms and ports through the spooler that
 * sp::Current() returns. Each operation fetches the spooler anew and treats a null one as an
 * ordinary failure, answered with false, an empty value or an error code. The editors collect
 * their values in a DeviceChange, leaving out invalid ones, and send it in one call through
 * Change. Device paper sizes are in tenths of a millimetre, while forms and standard papers use
 * thousandths, so the two must not be mixed.
 */
#include "converter/config/PrinterUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <mutex>

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "paper/PaperUtils.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace config {

namespace sp = platform::spooler;

namespace {

constexpr int kMillimetres = 3;
constexpr size_t kMaxFormNameChars = 31;
// Error numbers the port log line reports.
constexpr int kErrorAlreadyExists = 183;
constexpr int kErrorInvalidParameter = 87;

bool DebugMode() {
  // With no settings object debug mode counts as off, so logging never depends on the settings
  // being there.
  auto settings = Settings();
  return settings && settings->Debug;
}

bool Change(const std::string& printer, const sp::DeviceChange& change) {
  auto spooler = sp::Current();
  // False means either that there is no spooler or that it refused the change; callers cannot tell
  // which.
  return spooler && spooler->ChangeDeviceSettings(printer, change);
}

void SetOrientationIfValid(sp::DeviceChange& change, int orientation) {
  // Any value other than 1 or 2 leaves the change's orientation as it was, so a bad setting does
  // not stop the rest from being applied.
  if (orientation == 1 || orientation == 2) change.orientation = orientation;
}

void SetScaleIfValid(sp::DeviceChange& change, int scale) {
  if (scale > 0) change.scale = scale;
}

void SetCustomPaper(sp::DeviceChange& change, int width, int length) {
  // The code and both measures are set together, because the measures are what describe a custom
  // paper.
  change.paperSize = sp::kCustomPaper;
  change.paperWidth = width;
  change.paperLength = length;
}

// Paper of a table row in tenths of a millimetre; false for row 0.
bool SetRowPaper(sp::DeviceChange& change, int row) {
  if (row <= 0) return false;
  // The factor 10 turns millimetres into tenths and lround takes the nearest whole number: 215.9
  // mm becomes 2159.
  SetCustomPaper(change,
                 static_cast<int>(std::lround(PointsToUnits(kMillimetres, paper::PaperWidthByIndex(row)) * 10)),
                 static_cast<int>(std::lround(PointsToUnits(kMillimetres, paper::PaperHeightByIndex(row)) * 10)));
  return true;
}

bool IsStandardCode(int code) {
  const auto& papers = sp::StandardPapers();
  return std::any_of(papers.begin(), papers.end(),
                     [code](const sp::StandardPaper& p) { return p.code == code; });
}

// Three significant digits, then two decimals in the user's separator.
std::string InchText(int thousandthsOfMm) {
  // An inch is 25400 thousandths of a millimetre. For 210000 the quotient is 8.2677, the scale 100
  // and the text 8.27; for 297000 it is 11.6929, the scale only 10 and the text 11.70.
  double inches = thousandthsOfMm / 25400.0;
  // Zero and negative sizes skip the rounding, since they have no usable logarithm.
  if (inches > 0) {
    double scale = std::pow(10.0, 2 - std::floor(std::log10(inches)));
    inches = std::round(inches * scale) / scale;
  }
  std::string s = platform::text::FormatFixed(inches, 2);
  const char sep = platform::text::Regional().decimalSeparator;
  std::replace(s.begin(), s.end(), '.', sep);
  return s;
}

bool IsProductPrinter(const std::string& printer) {
  for (const char* name : {kConverterPrinter, kShellPrintPrinter, kDwfPrinter}) {
    if (platform::text::SameText(printer, name)) return true;
  }
  return false;
}

}  // namespace

// ---- editors --------------------------------------------------------------------------

bool ChangePrinterFormName(const std::string& printer, const std::string& formName) {
  // The limit is counted in UTF-16 units, not in UTF-8 bytes, so the name is converted before the
  // cut and back after it.
  std::u16string wide = platform::text::Utf8ToUtf16(formName);
  if (wide.size() > kMaxFormNameChars) wide.resize(kMaxFormNameChars);
  return Change(printer, {.formName = platform::text::Utf16ToUtf8(wide)});
}

bool ChangePrinterPaperSettings(const std::string& printer, const TPrinterPaperSettings& s) {
  sp::DeviceChange change;
  SetOrientationIfValid(change, s.Orientation);
  if (s.PaperSize == sp::kCustomPaper) {
    // Without two positive measures the paper stays out of the change, but orientation and scale
    // are still sent.
    if (s.PaperWidth > 0 && s.PaperLength > 0) SetCustomPaper(change, s.PaperWidth, s.PaperLength);
  } else if (IsStandardCode(s.PaperSize)) {
    // A standard code is enough by itself; the caller's PaperWidth and PaperLength are ignored
    // here.
    change.paperSize = s.PaperSize;
  } else if (s.PaperSize > 0) {
    // A paper code the print system has no name for: its size from the table.
    SetRowPaper(change, s.PaperSize);
  }
  SetScaleIfValid(change, s.Scale);
  return Change(printer, change);
}

bool ChangePrinterPaperByIndex(const std::string& printer, int row, int orientation, int scale) {
  sp::DeviceChange change;
  SetOrientationIfValid(change, orientation);
  // The row is sent as a custom size even when it matches a standard paper. Row 0 or below leaves
  // the paper out and changes only orientation and scale.
  SetRowPaper(change, row);
  SetScaleIfValid(change, scale);
  return Change(printer, change);
}

bool ChangePrinterPort(const std::string& printer, const std::string& port) {
  auto spooler = sp::Current();
  return spooler && spooler->SetPrinterPort(printer, port);
}

// ---- readers ----------------------------------------------------------------------------

TPrinterPaperSettings GetPrinterPaperSettings(const std::string& printer) {
  TPrinterPaperSettings result;
  auto spooler = sp::Current();
  // A missing spooler or unreadable settings give a default-constructed result, not an error.
  if (!spooler) return result;
  auto s = spooler->GetDeviceSettings(printer);
  if (!s) return result;
  result.PaperSize = s->paperSize;
  result.Orientation = s->orientation;
  result.Scale = s->scale;
  // The measures are copied for a custom paper only; for any other code they keep their defaults,
  // and GetPrinterPaperDimensions finds the size.
  if (s->paperSize == sp::kCustomPaper) {
    result.PaperWidth = s->paperWidth;
    result.PaperLength = s->paperLength;
  }
  return result;
}

TPaperDimensions GetPrinterPaperDimensions(const std::string& printer) {
  auto spooler = sp::Current();
  if (!spooler) return {};
  auto s = spooler->GetDeviceSettings(printer);
  if (!s) return {};
  if (s->paperSize == sp::kCustomPaper) return {s->paperWidth, s->paperLength};
  for (const auto& p : sp::StandardPapers()) {
    // Thousandths of a millimetre are rounded to tenths by adding half the divisor: 215850 gives
    // 2159, 215849 gives 2158. A code absent from the table ends in the empty result below.
    if (p.code == s->paperSize) return {(p.width + 50) / 100, (p.height + 50) / 100};
  }
  return {};
}

std::string GetPrinterPort(const std::string& printer) {
  auto spooler = sp::Current();
  if (!spooler) return {};
  auto info = spooler->GetPrinter(printer);
  return info ? info->port : std::string();
}

// The folder name is appended directly, so Path has to end with its separator.
std::string DriverFolder() { return ProgramPaths()->Path + "drivers/"; }

sp::DriverTable ConverterDrivers() {
  const std::string ppd = DriverFolder() + kConverterPpd;
  // The converter's own PPD is used when it is on disk; otherwise the printer gets the generic
  // PostScript model.
  return {{kConverterPrinter, platform::fs::FileExists(ppd) ? ppd : std::string(kGenericPostScriptModel)}};
}

std::string GetPrinterDriver(const std::string& printer) {
  auto spooler = sp::Current();
  if (spooler) {
    auto info = spooler->GetPrinter(printer);
    if (info && !info->driver.empty()) return info->driver;
  }
  // An unknown printer, an empty driver name and a missing spooler all fall back to this name,
  // which is also the key in ConverterDrivers.
  return kConverterPrinter;
}

bool PrinterExists(const std::string& printer) {
  auto spooler = sp::Current();
  return spooler && spooler->PrinterExists(platform::text::Trim(printer));
}

std::string ShowPrinterProperties(const std::string& printer, const std::function<bool(const std::string&)>& open) {
  // The result is empty on success and otherwise a message to show. The trimmed name is used
  // throughout, so blanks around it do not matter.
  const std::string name = platform::text::Trim(printer);
  if (name.empty()) return "No printer is chosen, so there are no printer settings to configure.";
  if (!PrinterExists(name)) {
    platform::log::Error("Error retrieving printer handle!");
    return "The printer \"" + name + "\" does not exist on the print server.";
  }
  const char* configured = std::getenv("CUPS_SERVER");
  // An unset and an empty variable both lead to the local default, so server is never empty and
  // its first character can be read below.
  std::string server = configured && *configured ? configured : "localhost:631";
  // A leading slash means a socket path, which cannot be put into an http address.
  if (server[0] == '/')
    return "The printer \"" + name + "\" belongs to the print server at " + server +
           ", which serves no settings page. Its options are changed with: lpadmin -h " + server + " -p \"" + name +
           "\" -o <option>=<value>";
  // A server named without its port listens on the print system's own.
  if (server.find(':') == std::string::npos || server.back() == ']') server += ":631";
  // The name is one path segment of the address, whatever it holds.
  std::string address = "http://" + server + "/printers/";
  static const char kHex[] = "0123456789ABCDEF";
  // Bytes are taken as unsigned, which keeps isalnum defined and both kHex indexes within 0 to 15.
  // A space, 0x20, becomes %20.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      address += char(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  // An empty open function counts as a failure to open, and the address is then given in the
  // message.
  if (open && open(address)) return {};
  return "The print server's page " + address + " could not be opened: the desktop has no program to show it.";
}

std::string GetDefaultPrinter() {
  auto spooler = sp::Current();
  return spooler ? spooler->DefaultPrinter() : std::string();
}

// ---- printers ----------------------------------------------------------------------------

int CreatePrinter(const std::string& printer, const std::string& port, const std::string& driver,
                  const std::string& /*printProcessor*/) {
  auto spooler = sp::Current();
  // Zero or another code comes from the spooler itself; this one stands for having no spooler to
  // ask.
  if (!spooler) return sp::kErrorServerUnavailable;
  return spooler->CreatePrinter(printer, port, driver);
}

bool DeletePrinterByName(const std::string& printer) {
  auto spooler = sp::Current();
  return spooler && spooler->DeletePrinter(printer);
}

bool CopyPrinterDevMode(const std::string& source, const std::string& target) {
  auto spooler = sp::Current();
  return spooler && spooler->CopyDeviceSettings(source, target);
}

bool RemovePrinter(const std::string& printer) {
  // The product's own printers are refused, in any letter case.
  if (IsProductPrinter(printer)) return false;
  // The port has to be read before the printer is moved to the null port, or its real name would
  // be lost.
  const std::string port = GetPrinterPort(printer);
  // The printer lets go of its port first, so that the port can be deleted.
  ChangePrinterPort(printer, std::string(sp::kNullPort));
  const bool deleted = DeletePrinterByName(printer);
  // The null port is never deleted, and the result of deleting the port does not affect the return
  // value, which speaks of the printer alone.
  if (!port.empty() && !platform::text::SameText(port, sp::kNullPort)) DeletePrinterPort(port);
  return deleted;
}

// ---- forms ----------------------------------------------------------------------------------

std::string CustomFormName(int width, int height) {
  // With a dot as separator, 210000 by 297000 gives VR 8.27"x11.70".
  return "VR " + InchText(width) + "\"x" + InchText(height) + "\"";
}

std::string PlainCustomFormName(int width, int height) {
  return "VR " + InchText(width) + "x" + InchText(height);
}

std::string FindOrAddPrinterForm(const std::string& printer, int width, int height, const std::string& newName) {
  auto spooler = sp::Current();
  if (!spooler) return {};
  for (const auto& form : spooler->Forms(printer)) {
    // An existing form of exactly this size wins, whatever its name, so newName matters only when
    // a form has to be added.
    if (form.width == width && form.height == height) return form.name;
  }
  const std::string name = newName.empty() ? CustomFormName(width, height) : newName;
  return spooler->AddForm(printer, sp::Form{name, width, height}) ? name : std::string();
}

std::string AddPrinterForm(const std::string& printer, int width, int height) {
  auto spooler = sp::Current();
  if (!spooler) return {};
  const std::string name = CustomFormName(width, height);
  if (spooler->AddForm(printer, sp::Form{name, width, height})) return name;
  // Added before (by an earlier job): the name still serves.
  for (const auto& form : spooler->Forms(printer)) {
    // The size is compared as well because the name is rounded: widths 210000 and 210001 both read
    // 8.27.
    if (platform::text::SameText(form.name, name) && form.width == width && form.height == height) {
      return form.name;
    }
  }
  return {};
}

bool DeletePrinterForm(const std::string& printer, const std::string& formName) {
  if (platform::text::Trim(formName).empty()) return false;
  // Only names with the prefix that CustomFormName and PlainCustomFormName write may be deleted; a
  // form added under a different newName is refused.
  if (!platform::text::StartsText("VR ", platform::text::UpperCase(formName))) return false;
  auto spooler = sp::Current();
  return spooler && spooler->DeleteForm(printer, formName);
}

// ---- ports ----------------------------------------------------------------------------------

bool PortExists(const std::string& port) {
  auto spooler = sp::Current();
  return spooler && spooler->PortExists(port);
}

bool AddLocalPort(const std::string& port) {
  auto spooler = sp::Current();
  if (!spooler) {
    if (DebugMode()) platform::log::Line("Error loading WINSPOOL.DRV", 0);
    return false;
  }
  if (spooler->AddPort(port)) return true;
  if (DebugMode()) {
    // AddPort tells only success or failure, so the code for the log is worked out by asking
    // whether the port is already there.
    const int code = spooler->PortExists(port) ? kErrorAlreadyExists : kErrorInvalidParameter;
    platform::log::Line("Error Adding Printer Port: " + port +
                            ", Error Code: " + platform::text::IntToStr(code),
                        0);
  }
  return false;
}

int DeletePrinterPort(const std::string& port) {
  // The result is 0 for success and -1 for any failure; an empty name fails without reaching the
  // spooler.
  if (port.empty()) return -1;
  auto spooler = sp::Current();
  return spooler && spooler->DeletePort(port) ? 0 : -1;
}

bool SetDefaultPrinter(const std::string& printer) {
  auto spooler = sp::Current();
  return spooler && spooler->SetDefaultPrinter(printer);
}

const std::vector<std::string>& InstalledPostScriptPrinters() {
  static std::once_flag once;
  static std::vector<std::string> printers;
  // The list is gathered once per process and not changed afterwards, so the returned reference
  // can be read without a lock. Printers installed later do not appear, and a spooler missing at
  // the first call leaves the list empty.
  std::call_once(once, [] {
    // An exception leaving the lambda would reach the caller and make call_once run again next
    // time. Caught here, the names gathered so far stay as the final list.
    try {
      auto spooler = sp::Current();
      if (!spooler) return;
      for (const auto& name : spooler->Printers()) {
        auto info = spooler->GetPrinter(name);
        if (info && info->postScript) printers.push_back(platform::text::Trim(name));
      }
    } catch (const std::exception&) {
      if (DebugMode()) platform::log::Line("Error retrieving installed printers.", 0);
    }
  });
  return printers;
}

}  // namespace config
