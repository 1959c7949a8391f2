// vrimg: the toolkit's command-line program. One command per run; the result
// goes back through the result channel and, in its low 8 bits, as the exit
// status.
#include <malloc.h>

#include <cstdlib>

#include "pdf/tool/VrimgMain_unit.h"
#include "platform/process.h"
#include "platform/run_root.h"

int main(int argc, char** argv) {
  // Without TZ the C library looks at /etc/localtime again for every local
  // date it makes (a split writes four per piece); naming the same file once
  // lets it keep what it read. One command runs per process, so the zone
  // cannot change under it.
  if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
  // A command makes and frees buffers the size of a stream several times
  // (the file read, its data, the output text), and every page of a fresh
  // one costs a fault. Kept in the heap, a freed buffer's pages serve the
  // next; buffers above 32 MB (the C library's own upper bound for this) are
  // still mapped apart and given back when freed, and the process ends with
  // its command anyway.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Started by hand through a run root's modules/ link: that root's library
  // folder and settings, not the machine's.
  platform::run_root::AdoptRunRoot(argv[0]);
  platform::process::TakeResultChannel();
  platform::process::ExitWithResult(pdftool::RunVrimg(pdftool::TCommandLine(argc, argv)));
}
