// The office parser against the suite's own command-line conversion of the
// same documents: twenty small .docx, the parser's warm workers beside one
// suite run per file; the times and their ratio.
#include "bench/BenchSupport.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/OpenOfficeThread.h"
#include "platform/fs.h"
#include "platform/office_suite.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fsys = std::filesystem;
const char* kSoffice = "/usr/lib/libreoffice/program/soffice";

class Exposed : public office::TOpenOfficeThread {
public:
  using office::TOpenOfficeThread::TOpenOfficeThread;
  using office::TOpenOfficeThread::Execute;
};

std::chrono::steady_clock::time_point jobStart;

}  // namespace

int main() {
  const fsys::path dir = fsys::temp_directory_path() / ("office-bench-" + std::to_string(::getpid()));
  fsys::create_directories(dir / "state");
  fsys::create_directories(dir / "by-hand");
  const std::string profile = "-env:UserInstallation=" + platform::office::FileUrl((dir / "profile").string());
  {
    std::ofstream(dir / "bench.fodt")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>";
    std::ofstream out(dir / "bench.fodt", std::ios::app);
    for (int i = 0; i < 400; ++i) out << "<text:p>Paragraph " << i << " of the benchmark document.</text:p>";
    out << "</office:text></office:body></office:document>\n";
  }
  fsys::current_path(dir);
  tessabench::TimeRun({kSoffice, "--headless", profile, "--convert-to", "docx", "bench.fodt"});
  if (!fsys::exists(dir / "bench.docx")) {
    std::fprintf(stderr, "bench_office: the suite made no document\n");
    return 1;
  }
  constexpr int kDocuments = 20;
  for (int i = 0; i < kDocuments; ++i)
    fsys::copy_file(dir / "bench.docx", dir / ("doc" + std::to_string(i) + ".docx"));
  platform::office::SuiteOptions suite;
  suite.stateFolder = (dir / "state").string();
  platform::office::RegisterSuite(suite);
  // The parser's PDF is its result here: the output pipeline is timed by its own bench.
  auto hooks = *kernel::Hooks();
  hooks.ProduceJobOutput = [](const std::string&, const std::string& file, config::JobOptions job, bool) {
    return platform::fs::CopyFile(file, job.WorkFolder + "result.pdf") ? 0 : -21;
  };
  kernel::InstallHooks(hooks);
  kernel::SetClock([] {
    return kernel::Moment{} +
           std::chrono::duration_cast<kernel::Moment::duration>(std::chrono::steady_clock::now() - jobStart);
  });
  // The parser: one job after another, as a folder's documents arrive.
  double parser = 0, byHand = 0;
  int failed = 0;
  for (int i = 0; i < kDocuments; ++i) {
    const fsys::path work = dir / ("work" + std::to_string(i));
    fsys::create_directories(work);
    config::JobOptions job;
    job.InputFile = (dir / ("doc" + std::to_string(i) + ".docx")).string();
    job.DocumentFile = job.InputFile;
    job.WorkFolder = work.string() + "/";
    job.JobType = "PDF";
    job.ParserInfo.ParserTimeout = 300;
    job.ParserInfo.OpenOfficeConfig.useNativePDFexport = true;  // as the folders of a new installation
    auto thread = std::make_shared<Exposed>(job);
    jobStart = std::chrono::steady_clock::now();
    const auto start = std::chrono::steady_clock::now();
    thread->Execute();
    parser += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (thread->ResultCode != 0) ++failed;
  }
  // The suite's own command line, one run per file.
  for (int i = 0; i < kDocuments; ++i)
    byHand += tessabench::TimeRun({kSoffice, "--headless", profile, "--convert-to", "pdf", "--outdir", "by-hand",
                                   "doc" + std::to_string(i) + ".docx"});
  platform::office::EndIdleWorkers();
  std::printf("office: %d small .docx: parser %.2f s, soffice --convert-to pdf per file %.2f s, ratio %.2f (goal <= 1.10)%s\n",
              kDocuments, parser, byHand, byHand > 0 ? parser / byHand : 0.0, failed ? " (parser runs failed)" : "");
  fsys::current_path("/");
  fsys::remove_all(dir);
  return failed ? 1 : 0;
}
