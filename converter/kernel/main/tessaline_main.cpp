// tessaline: the document-conversion server.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProductVersion.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/MainBlock.h"
#include "converter/kernel/main/ParserKinds.h"
#include "converter/ui/WindowRoles.h"
#include "platform/browser.h"
#include "platform/office_suite.h"
#include "platform/run_root.h"
#include "platform/spooler.h"

// The version text the program reads back from its own file.
[[gnu::used]] static const char kVersionInfo[] = "\x01TESSAVERSIONINFO:ProductVersion=" TESSA_PRODUCT_VERSION;

int main(int argc, char** argv) {
  // Started through a run root's link: that root is the installation.
  platform::run_root::AdoptRunRoot(argv[0]);
  std::vector<std::string> args(argv, argv + argc);
  const std::string version = config::GetFileVersionString("/proc/self/exe", "ProductVersion");
  if (!version.empty()) kernel::ProgramVersion = version;
  kernel::RegisterBuiltInParserKinds();
  ui::InstallWindowRoles(argc, argv);
  // Every print route goes through the print system that CUPS_SERVER (else
  // the machine's) names, with the converter printer's installed driver.
  config::LoadProgramPaths();
  platform::spooler::SetCurrent(
      platform::spooler::MakeCupsSpooler(config::ProgramPaths()->Path + "configs/", config::ConverterDrivers()));
  const int status = kernel::TessalineMain(args);
  std::fflush(nullptr);
  // The web pages' browser and its profile go with us.
  platform::browser::EndSharedBrowser();
  // So do the office workers waiting warm for a job.
  platform::office::EndIdleWorkers();
  // Job threads that ignored their stop may still run: the process ends
  // without running destructors under them.
  _exit(status);
}
