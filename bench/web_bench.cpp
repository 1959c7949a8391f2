// The web-page parser against the browser's own command-line printing of the
// same pages: seconds per page and their ratio. The parser keeps its browser
// between jobs; the command line starts one per page.
#include "bench/BenchSupport.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/WebPageThread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fsys = std::filesystem;
const char* kBrowser = "/usr/bin/chromium-headless-shell";

// Makes Execute callable from main, so a job runs to its end on the calling thread and can be
// timed as a plain call.
class Exposed : public office::TIEThread {
public:
  using office::TIEThread::Execute;
  using office::TIEThread::TIEThread;
};

// Zero point of the kernel clock installed in main. It has static storage, so the lambda there can
// read it without a capture.
std::chrono::steady_clock::time_point jobStart;

}  // namespace

int main() {
  // The process id keeps the folders of benches running at the same time apart.
  const fsys::path dir = fsys::temp_directory_path() / ("web-bench-" + std::to_string(::getpid()));
  fsys::create_directories(dir / "in");
  {
    std::ofstream page(dir / "in/report.html");
    page << "<html><head><title>Bench report</title><style>td{border:1px solid #888;padding:2px}</style></head><body>";
    for (int i = 0; i < 300; ++i) page << "<p>Paragraph " << i << " of the benchmark page, with some words.</p>";
    page << "<table>";
    // Adds 200 rows of six cells, 1200 in all, so that table layout is part of the work.
    for (int r = 0; r < 200; ++r) {
      page << "<tr>";
      for (int c = 0; c < 6; ++c) page << "<td>" << r * c << "</td>";
      page << "</tr>";
    }
    page << "</table></body></html>\n";
  }
  // Kernel time becomes the time since the current job began: 2.5 s into a job it reads Moment{}
  // plus 2.5 s. Moving jobStart restarts it for the next job.
  kernel::SetClock([] {
    return kernel::Moment{} +
           std::chrono::duration_cast<kernel::Moment::duration>(std::chrono::steady_clock::now() - jobStart);
  });
  // The PDF is the end here: the pipeline's rendering is not what is timed.
  kernel::KernelHooks hooks;
  // Returning 0 reports success without rendering anything.
  hooks.ProduceJobOutput = [](kernel::RenderInput, const std::string&, config::JobOptions, bool) { return 0; };
  kernel::InstallHooks(hooks);
  // Created once outside the loop and handed to each job, so the jobs share it.
  platform::browser::Browser browser({.workRoot = dir.string()});
  const int runs = 5;
  double parser = 0, byHand = 0;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    // Each run has its own work folder and page copy, made before the clock starts.
    const fsys::path work = dir / ("work" + std::to_string(i));
    fsys::create_directories(work);
    fsys::copy_file(dir / "in/report.html", work / "report.html");
    config::JobOptions job;
    job.InputFolder = (dir / "in").string();
    job.InputFile = (dir / "in/report.html").string();
    job.DocumentFile = (work / "report.html").string();
    job.WorkFolder = work.string() + "/";
    job.JobType = "PDF";
    job.ParserInfo.ParserTimeout = 120;
    auto thread = std::make_shared<Exposed>(job, browser);
    jobStart = std::chrono::steady_clock::now();
    const auto start = std::chrono::steady_clock::now();
    thread->Execute();
    parser += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run succeeds only with a zero result code and a spool file on disk. Failed runs still add
    // their time, so the report marks them and the exit code becomes 1.
    if (thread->ResultCode != 0 || !fsys::exists(thread->SpoolFile)) ++failed;
    std::vector<std::string> argv{kBrowser};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    // The separate profile folder is shared by the command-line runs, so the first one creates it
    // and later ones find it in place.
    argv.insert(argv.end(), {"--user-data-dir=" + (dir / "by-hand-profile").string(),
                             "--print-to-pdf=" + (work / "by-hand.pdf").string(),
                             "file://" + (dir / "in/report.html").string()});
    byHand += tessabench::TimeRun(argv);
  }
  std::printf("web: parser %.2f s, %s --print-to-pdf %.2f s per page, ratio %.2f%s\n", parser / runs, kBrowser,
              byHand / runs, byHand > 0 ? parser / byHand : 0.0, failed ? " (parser runs failed)" : "");
  // The browser's work root lies inside this folder, so it is stopped before the folder is
  // removed.
  browser.Stop();
  fsys::remove_all(dir);
  return failed ? 1 : 0;
}
