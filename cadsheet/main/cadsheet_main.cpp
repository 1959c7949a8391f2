// cadsheet: prints the chosen sheets of a DWFx drawing to a printer whose
// port is a file and collects one PostScript file per sheet.
//
//   cadsheet -ftp <drawing> -prn <printer> -ofld <folder> [-cspace <choice>] [-page <row>] ...
//
// The result (0, or the negative codes of cadsheet_unit.h) goes through the
// result channel; a failure is also told in one line on standard error.
#include "cadsheet/DwfxViewer.h"
#include "cadsheet/cadsheet_unit.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spooler.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each sheet's print may take this long.
constexpr int kPrintLimit = 600;

// The printer by the converter's name, else by its queue's name as the print
// system lists it (lpstat -p: "Sheet_Plotter" for "Sheet Plotter").
std::optional<platform::spooler::PrinterInfo> FindPrinter(platform::spooler::Spooler& spooler, const std::string& name) {
  if (auto info = spooler.GetPrinter(name)) return info;
  const std::string listed = platform::spooler::PrinterName(name);
  return listed != name ? spooler.GetPrinter(listed) : std::nullopt;
}

[[noreturn]] void End(int32_t result, const std::string& line = {}) {
  if (!line.empty()) std::fprintf(stderr, "cadsheet: %s\n", line.c_str());
  platform::process::ExitWithResult(result);
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  const cadsheet::CadSheetArgs args = cadsheet::ParseCadSheetArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (args.drawing.empty() || args.printer.empty() || args.folder.empty())
    End(cadsheet::kCadSheetBadCommandLine, "usage: cadsheet -ftp <drawing> -prn <printer> -ofld <folder> "
                                           "[-cspace <choice>] [-page <row>]");
  // Nothing is written for a drawing that cannot be read.
  std::string why;
  if (!platform::fs::FileExists(args.drawing)) End(cadsheet::kCadSheetUnreadable, "Unable to read the drawing: no such file");
  platform::fs::MakeFolder(args.folder, 0755);
  platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler("", {}));
  const auto printer = FindPrinter(*platform::spooler::Current(), args.printer);
  auto viewer = cadsheet::OpenDwfx(args.drawing, printer ? printer->name : args.printer, args.folder, kPrintLimit, &why);
  if (!viewer) End(cadsheet::kCadSheetUnreadable, "Unable to read the drawing: DWFx sheets only (" + why + ")");
  if (!printer)
    End(cadsheet::kCadSheetNotPrinted, "A chosen sheet was not printed: unknown printer \"" + args.printer +
                                           "\" (the print system has no such queue)");
  // A printer whose port is no file prints the sheets itself: nothing to collect.
  const std::string port = printer->port.rfind('/', 0) == 0 ? printer->port : std::string();
  const int32_t result = cadsheet::RunCadSheet(args, *viewer, port);
  if (result == cadsheet::kCadSheetNoMatch) End(result, "No sheet matches the choice: " + args.choice);
  if (result == cadsheet::kCadSheetNotPrinted) End(result, "A chosen sheet was not printed");
  End(result);
}
