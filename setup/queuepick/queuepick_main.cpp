// queuepick: installs the converter's PostScript printer "Varnel Converter"
// in the print system reached through CUPS_SERVER (else the machine's). No
// arguments; what went wrong is said on standard error and by exit code 1.
#include <cstdio>
#include <string>

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/run_root.h"
#include "platform/spooler.h"
#include "setup/QueuePick.h"

int main(int, char** argv) {
  platform::run_root::AdoptRunRoot(argv[0]);
  platform::fs::RemoveTempFilesOnTermination();
  config::LoadProgramPaths();
  const auto paths = config::ProgramPaths();
  setup::QueuePickPlaces places;
  places.programFolder = config::RunningProgramFolder();
  places.installFolder = paths->Path;
  places.logFolder = paths->LOGS_PATH;
  // The printer is made with the driver this run places.
  auto spooler = platform::spooler::MakeCupsSpooler(
      "", {{config::kConverterPrinter, config::DriverFolder() + config::kConverterPpd}});
  std::string err;
  const int code = setup::RunQueuePick(*spooler, places, &err);
  std::fputs(err.c_str(), stderr);
  return code;
}
