#pragma once
// Printers, paper forms, ports, device settings and the default printer, on
// the process's spooler (platform::spooler::Current()). Most parsers convert by
// printing to a PostScript printer whose port is a file in the job's folder;
// these routines make such printers and set their paper.
//
// Nothing here takes a lock: callers hold the default-printer lock while they
// switch the default printer and the paper-form lock while they add or delete
// forms. Failures are reported by the result, never thrown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace config {

// The product's printers; RemovePrinter never removes them.
inline constexpr const char* kConverterPrinter = "Varnel Converter";  // also the default driver
inline constexpr const char* kShellPrintPrinter = "Varnel ShellPrintPDF";
inline constexpr const char* kDwfPrinter = "Varnel DWFtoPDF";

// The converter printer's driver description, which queuepick places in
// DriverFolder().
inline constexpr const char* kConverterPpd = "TESSA.PPD";
// The print system's own PostScript description, used while ours is absent.
inline constexpr const char* kGenericPostScriptModel = "drv:///sample.drv/generic.ppd";
// <Path>drivers/
std::string DriverFolder();
// The drivers the converter's printers are made with: "Varnel Converter" is
// <Path>drivers/TESSA.PPD once that is in place, else the generic model.
platform::spooler::DriverTable ConverterDrivers();

// A printer's paper as its device settings hold it. -1 in a field read back
// means it could not be read.
struct TPrinterPaperSettings {
  int32_t PaperSize = -1;    // Windows paper code, 256 custom
  int32_t PaperWidth = -1;   // tenths of a millimetre, with 256
  int32_t PaperLength = -1;  // tenths of a millimetre, with 256
  int32_t Orientation = -1;  // 1 portrait, 2 landscape
  int32_t Scale = -1;        // per cent
};

struct TPaperDimensions {
  int32_t Width = 0;   // tenths of a millimetre
  int32_t Length = 0;
};

// ---- device-setting editors: false when the printer cannot be found or the
// change is refused; the printer then stays as it was.
// The paper of a form the printer knows; the name is cut to 31 characters.
bool ChangePrinterFormName(const std::string& printer, const std::string& formName);
bool ChangePrinterPaperSettings(const std::string& printer, const TPrinterPaperSettings& settings);
// Paper-table row (row 0 changes no paper); orientation only when 1 or 2,
// scale only when above 0.
bool ChangePrinterPaperByIndex(const std::string& printer, int row, int orientation, int scale);
bool ChangePrinterPort(const std::string& printer, const std::string& port);

// ---- readers ---------------------------------------------------------------------
TPrinterPaperSettings GetPrinterPaperSettings(const std::string& printer);
// 0 and 0 when unreadable.
TPaperDimensions GetPrinterPaperDimensions(const std::string& printer);
// Empty when unreadable.
std::string GetPrinterPort(const std::string& printer);
// kConverterPrinter when the printer or its driver is unknown.
std::string GetPrinterDriver(const std::string& printer);
bool PrinterExists(const std::string& printer);
// The account's default printer, empty when there is none.
std::string GetDefaultPrinter();

// There is no per-printer properties window here: the print server's own
// page of the printer (http://<CUPS_SERVER, else localhost:631>/printers/
// <name>) is handed to `open`, the caller's way of showing an address.
// Empty when it was opened, else why not, worded for the user: no printer
// named, an unknown one (also logged as "Error retrieving printer handle!"),
// a server reached through a local socket (it serves no pages; the reason
// names the command that changes the printer's options), or an address
// `open` could not show.
std::string ShowPrinterProperties(const std::string& printer, const std::function<bool(const std::string&)>& open);

// ---- printers, forms, ports -----------------------------------------------------------
// 0 on success, else an error number. The print processor is accepted for the
// callers' sake; the print system has none to choose.
int CreatePrinter(const std::string& printer, const std::string& port, const std::string& driver,
                  const std::string& printProcessor);
bool DeletePrinterByName(const std::string& printer);
bool CopyPrinterDevMode(const std::string& source, const std::string& target);
bool RemovePrinter(const std::string& printer);

// "VR " + width + '"' + "x" + height + '"' in inches (thousandths of a mm in).
std::string CustomFormName(int width, int height);
// "VR " + width + "x" + height in inches, without inch marks: the name the
// automation server gives the forms it adds.
std::string PlainCustomFormName(int width, int height);
// A form of exactly that size, or the form added for it under newName
// (default CustomFormName); empty on failure.
std::string FindOrAddPrinterForm(const std::string& printer, int width, int height,
                                 const std::string& newName = {});
// The "VR " form of that size; empty when it could not be added (a form of
// that name and size that is already there counts as added).
std::string AddPrinterForm(const std::string& printer, int width, int height);
// Deletes only forms whose name begins with "VR ".
bool DeletePrinterForm(const std::string& printer, const std::string& formName);

bool PortExists(const std::string& port);
bool AddLocalPort(const std::string& port);
// 0 when deleted, -1 otherwise.
int DeletePrinterPort(const std::string& port);

bool SetDefaultPrinter(const std::string& printer);

// The installed PostScript printers, listed once on first use.
const std::vector<std::string>& InstalledPostScriptPrinters();

}  // namespace config
