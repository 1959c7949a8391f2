#pragma once
// The printer installer: (re)installs the converter's PostScript printer
// "Varnel Converter" in the print system, on the port that discards, with
// our driver description TESSA.PPD taken from the program's folder, and
// makes it the print system's default printer.
#include <string>

#include "platform/spooler.h"

namespace setup {

inline constexpr const char* kDriverMessage = "Error Adding Varnel Converter Driver";
inline constexpr const char* kPrinterMessage = "Error Adding Varnel Converter Printer";
inline constexpr const char* kDefaultMessage = "Error Setting Varnel Converter as the Default Printer";

struct QueuePickPlaces {
  std::string programFolder;  // where TESSA.PPD lies, ends with "/"
  std::string installFolder;  // the installation (Path), ends with "/"; empty when unknown
  std::string logFolder;      // where printer.log is made, ends with "/"
};

// One run. Messages go to err, one line each; 0 when driver and printer were
// added, else 1. A description that is missing or not PostScript leaves the
// installed printer and driver as they were.
int RunQueuePick(platform::spooler::Spooler& spooler, const QueuePickPlaces& places, std::string* err);

}  // namespace setup
