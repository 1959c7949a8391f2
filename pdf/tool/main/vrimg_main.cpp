// vrimg: the toolkit's command-line program. One command per run; the result
// goes back through the result channel and, in its low 8 bits, as the exit
// status.
#include "pdf/tool/VrimgMain_unit.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  platform::process::ExitWithResult(pdftool::RunVrimg(pdftool::TCommandLine(argc, argv)));
}
