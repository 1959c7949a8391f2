// Drawings through the running converter: one DWFx drawing alone, then six
// copies of it dropped at once into the watched folder of a `make run` root
// of this build, each timed until its PDF is in OUT. The six take turns at
// the shared sheet printer, so they should take about six times one; a turn
// that waits out another's port file shows as tens of seconds. Prints the
// times and how many converted.
#include "bench/RunMain.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fsys = std::filesystem;
constexpr int kDrawings = 6;

using tessabench::Seconds;

// Drops the drawing under each name at once and waits (at most ten minutes)
// until every PDF is in out; the seconds it took. converted: the PDFs there.
double DropAndWait(const std::string& drawing, const std::string& stage, const std::string& in,
                   const std::string& out, int first, int count, int& converted) {
  const auto dropped = std::chrono::steady_clock::now();
  for (int i = first; i < first + count; ++i) {
    fsys::copy_file(drawing, stage, fsys::copy_options::overwrite_existing);
    fsys::rename(stage, in + "plan" + std::to_string(i) + ".dwfx");
  }
  const auto done = [&] {
    converted = 0;
    for (int i = first; i < first + count; ++i) converted += fsys::exists(out + "plan" + std::to_string(i) + ".pdf");
    return converted == count;
  };
  while (!done() && Seconds(dropped) < 600) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Seconds(dropped);
}

}  // namespace

int main() {
  platform::ids::TempDir dir("drawing-bench");
  const std::string root = dir / "root/", drawing = dir / "plan.dwfx";
  platform::fs::ForceDirectories(root);
  platform::process::StartOptions make;
  make.resultChannel = false;
  make.outputFile = dir / "make.out";
  if (platform::process::Start({"/usr/bin/python3", std::string(TESSA_SOURCE_DIR) + "/cadsheet/tests/make_dwfx.py",
                                drawing}, make).Wait().code != 0) {
    std::fprintf(stderr, "bench_drawings: no drawing was made (see %s)\n", make.outputFile.c_str());
    return 1;
  }
  std::ofstream(root + "tessaline.ini") << "[Main]\r\nCreateLogFiles=1\r\n";
  platform::process::Child run = tessabench::StartRunMain(root, dir / "run.out", "bench_drawings");
  if (!run.Started()) return 1;
  const std::string in = root + "DEF_FOLDERS/IN/", out = root + "DEF_FOLDERS/OUT/";
  int first = 0, converted = 0;
  const double alone = DropAndWait(drawing, dir / "stage.tmp", in, out, 0, 1, first);
  const double together = DropAndWait(drawing, dir / "stage.tmp", in, out, 1, kDrawings, converted);
  ::kill(run.Pid(), SIGTERM);
  platform::process::WaitOptions wo;
  wo.timeLimitSeconds = 60;
  run.Wait(wo);
  std::printf("drawings: one DWFx alone: %.2f s (%d converted)\n", alone, first);
  std::printf("drawings: %d copies dropped at once: %.2f s (%.2f s each; %d converted)\n", kDrawings, together,
              together / kDrawings, converted);
  return first == 1 && converted == kDrawings ? 0 : 1;
}
