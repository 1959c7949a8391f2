// PostScript to PDF through the output pipeline beside the same renderer run
// by hand, on a private installation; prints both times and their ratio.
#include "converter/config/ProgramSettings.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/PdfSideFiles.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Both totals are divided by this count, so the printed times are means over five rounds.
constexpr int kRounds = 5;
constexpr int kPages = 60;

// The steady clock never jumps when the system time is set, so a difference between two readings
// is a true elapsed time.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  platform::ids::TempDir dir("pipeline-bench");
  ::setenv("TESSALINE_REGISTRY", (dir / "registry").c_str(), 1);
  for (const char* sub : {"inst/modules", "tmp", "in", "out", "work"}) platform::fs::ForceDirectories(dir / sub);
  // The slash operator binds tighter than plus, so the folder path is joined first and then
  // appended as the script's argument. The same folder is registered as RES_PATH below.
  const std::string layout = std::string("bash ") + TESSA_SOURCE_DIR + "/scripts/gs-resources " + dir / "res";
  if (std::system(layout.c_str()) != 0) return 1;
  // Opened after TESSALINE_REGISTRY is set, so that these values go to the private installation's
  // registry.
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", dir / "inst/");
  hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "TEMP", dir / "tmp");
  hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "RES_PATH", dir / "res/");
  config::LoadProgramPaths();

  const std::string ps = dir / "in/book.ps";
  {
    // The enclosing block closes the stream, so the whole book is on disk before either renderer
    // reads it.
    std::ofstream out(ps);
    out << "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
    for (int p = 0; p < kPages; ++p) {
      // Baselines run from 780 down to 780 - 59 * 12 = 72, so all 60 lines stay on the page.
      for (int line = 0; line < 60; ++line)
        out << "50 " << 780 - line * 12 << " moveto (Page " << p << " line " << line
            << ": the quick brown fox jumps over the lazy dog) show\n";
      out << "showpage\n";
    }
  }
  config::JobOptions job;
  job.JobType = "PDF";
  job.InputFile = job.DocumentFile = ps;
  job.OutputFolder = dir / "out/";
  job.OutputBaseName = "book";
  job.ParserInfo.ParserTimeout = 3600;
  job.PDFOrientation = -1;
  job.EmbedAllFonts = job.SubsetFonts = true;

  double pipelineTime = 0, directTime = 0;
  for (int round = 0; round < kRounds; ++round) {
    job.WorkFolder = dir / "work/";
    job.StartTime = std::chrono::system_clock::now();
    auto start = std::chrono::steady_clock::now();
    // Exit codes tell the failing stage: 1 for the resource layout, 2 for the pipeline, 3 for the
    // renderer alone.
    if (pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, false) != 0) return 2;
    pipelineTime += Seconds(start);

    // The renderer alone with the words and side files the pipeline gives it.
    const std::string prologue = dir / "work/direct.joboptions", docInfo = dir / "work/direct-info.ps";
    // The side files are written before the clock is restarted, so preparing them by hand is not
    // counted in the direct time.
    pipeline::WriteSideFile(prologue, pipeline::BuildPdfPrologueText(job, false));
    pipeline::WriteSideFile(docInfo, pipeline::BuildDocInfoText(job, "bench", std::chrono::system_clock::now()));
    config::TWordList words = pipeline::GhostCommonSwitches(pipeline::PSPDFOptionsOf(job), kernel::RenderInput::PS);
    // Ghostscript takes its arguments in order: the switches come first, "-c" runs PostScript up
    // to "-f", then the prologue and the document information are read before the book they apply
    // to. The closing "quit" ends the process instead of leaving it at its prompt.
    words.insert(words.end(), {"-sDEVICE=pdfwrite", "-r72x72", "-dMaxInlineImageSize=0", "-dCompatibilityLevel=1.2",
                               "-sOutputFile=" + dir / "work/direct.pdf", "-c", "30000000 setvmthreshold", "-f",
                               prologue, docInfo, ps, "-c", "quit"});
    start = std::chrono::steady_clock::now();
    if (pipeline::RunGhostscript(words, dir / "work/", "", 3600) != 0) return 3;
    directTime += Seconds(start);
  }
  std::printf("pipeline PS->PDF (%d pages): %.3f s per run\n", kPages, pipelineTime / kRounds);
  std::printf("Ghostscript alone:          %.3f s per run\n", directTime / kRounds);
  // The number of rounds cancels out, so the totals can be divided directly. A ratio of 1.05 means
  // the pipeline took 5% longer; the goal is only printed and does not change the exit code.
  std::printf("ratio: %.3f (goal <= 1.05)\n", pipelineTime / directTime);
  return 0;
}
