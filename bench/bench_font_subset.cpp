// Subsetting large fonts, ours beside fontTools' subsetter: the same glyphs
// cut from DejaVu Sans (TrueType, in process) and from the first Noto Sans
// CJK font (CFF, through typeonex), each side timed as a whole run.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/core/FontReaders_unit.h"
#include "pdf/core/TTFont_unit.h"
#include "platform/process.h"

#ifndef BENCH_TYPEONEX
#define BENCH_TYPEONEX ""
#endif

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times a whole process, start and exit included. A failure is only reported on stderr and the
// elapsed time is still returned, so a figure counts only when no such message came with it.
double RunTimed(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  platform::process::StartOptions s;
  s.outputFile = "/dev/null";
  s.resultChannel = false;
  platform::process::WaitOptions w;
  w.timeLimitSeconds = 600;
  const auto r = platform::process::Run(argv, s, w);
  if (r.outcome != platform::process::Outcome::kExited || r.code != 0)
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  return Seconds(start);
}

// The prefix goes before each number, not once before the list: glyphs 1, 11 and 21 give "1,11,21"
// with an empty prefix and "/1,/11,/21" with "/".
std::string Join(const std::vector<uint32_t>& glyphs, const char* prefix) {
  std::string s;
  for (uint32_t g : glyphs) s += (s.empty() ? "" : ",") + std::string(prefix) + std::to_string(g);
  return s;
}

void Report(const char* what, double ours, double theirs) {
  // The ratio is fontTools' time over ours, so above 1 means ours was faster: 0.010 s against
  // 0.500 s prints 50.00.
  std::printf("%-34s ours %8.3f s   fontTools %8.3f s   ratio %6.2f\n", what, ours, theirs, theirs / ours);
}

}  // namespace

int main() {
  const std::string out = "/tmp/bench_font_subset." + std::to_string(::getpid());
  // TrueType: 600 glyphs of DejaVu Sans, read and cut in process.
  std::vector<uint32_t> ttGlyphs;
  // Every third glyph from 1 to 1798, which makes the 600 that the report line names.
  for (uint32_t g = 1; g <= 1800; g += 3) ttGlyphs.push_back(g);
  auto start = std::chrono::steady_clock::now();
  pdfcore::TFontOptions options;
  options.Embedding = options.Subsetting = true;
  std::string program;
  // One subset in process is short, so ten are timed and the sum divided by ten. The font object
  // is made anew each round, which keeps its construction in the figure, whereas fontTools' single
  // run also pays for starting Python.
  for (int i = 0; i < 10; ++i) {
    pdfcore::TTrueTypeFont font(options, 1, kDejaVu);
    program = font.BuildSubset(ttGlyphs);
  }
  const double oursTT = Seconds(start) / 10;
  const double theirsTT = RunTimed({"/usr/bin/python3", "-m", "fontTools.subset", kDejaVu, "--gids=" + Join(ttGlyphs, ""),
                                    "--output-file=" + out + ".ttf", "--notdef-outline", "--no-hinting"});
  Report("DejaVu Sans, 600 glyphs", oursTT, theirsTT);

  // CFF: 2,000 CIDs of Noto Sans CJK JP.
  std::vector<uint32_t> cids;
  // Every tenth number from 1 to 19991, 2,000 in all. Both sides get the same list and the same
  // font file, and here both run as separate processes.
  for (uint32_t c = 1; c <= 20000; c += 10) cids.push_back(c);
  const double oursCFF = RunTimed({BENCH_TYPEONEX, "-g", Join(cids, "/"), "-n", "0", "-cff", "+E", kNoto, out + ".cff"});
  const double theirsCFF = RunTimed({"/usr/bin/python3", "-m", "fontTools.subset", kNoto, "--font-number=0",
                                     "--gids=" + Join(cids, ""), "--output-file=" + out + ".otf", "--notdef-outline"});
  Report("Noto Sans CJK JP, 2000 glyphs", oursCFF, theirsCFF);
  // The in-process subset stays in memory, so .ttf and .otf come from fontTools and .cff from
  // typeonex. The result of remove is ignored, so a file that a failed run never wrote does no
  // harm.
  std::remove((out + ".ttf").c_str());
  std::remove((out + ".cff").c_str());
  std::remove((out + ".otf").c_str());
  return 0;
}
