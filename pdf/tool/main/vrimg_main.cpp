// vrimg: the toolkit's command-line program. One command per run; the result
// goes back through the result channel and, in its low 8 bits, as the exit
// status.
#include "pdf/tool/VrimgMain_unit.h"
#include "platform/process.h"
#include "platform/run_root.h"

int main(int argc, char** argv) {
  // Started by hand through a run root's modules/ link: that root's library
  // folder and settings, not the machine's.
  platform::run_root::AdoptRunRoot(argv[0]);
  platform::process::TakeResultChannel();
  platform::process::ExitWithResult(pdftool::RunVrimg(pdftool::TCommandLine(argc, argv)));
}
