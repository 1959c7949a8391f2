// The office parser through the running converter against the suite's own
// command-line conversion of the same documents: twenty small .docx dropped
// at once into the watched folder of a `make run` root of this build with
// [OPENOFFICE] Threads 3, timed until the last PDF is in OUT, beside
// `soffice --headless --convert-to pdf` run once per document (each run pays
// the cold start that the converter's warm workers save). Prints both times
// and their ratio.
#include "bench/BenchSupport.h"
#include "RunMain.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/office_suite.h"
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
const char* kSoffice = "/usr/lib/libreoffice/program/soffice";
constexpr int kDocuments = 20;
constexpr int kThreads = 3;

using tessabench::Seconds;

size_t CountPdfs(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(folder, ec)) n += e.path().extension() == ".pdf";
  return n;
}

}  // namespace

int main() {
  platform::ids::TempDir dir("office-bench");
  const std::string root = dir / "root/";
  const std::string source = dir / "source/";
  for (const std::string& folder : {root, source, dir / "by-hand/"}) platform::fs::ForceDirectories(folder);
  const std::string profile = "-env:UserInstallation=" + platform::office::FileUrl(dir / "profile");
  {
    std::ofstream out(source + "bench.fodt");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>";
    for (int i = 0; i < 400; ++i) out << "<text:p>Paragraph " << i << " of the benchmark document.</text:p>";
    out << "</office:text></office:body></office:document>\n";
  }
  // Also seeds the by-hand runs' profile, so none of them pays a first start.
  tessabench::TimeRun({kSoffice, "--headless", profile, "--convert-to", "docx", "--outdir", source, source + "bench.fodt"});
  if (!fsys::exists(source + "bench.docx")) {
    std::fprintf(stderr, "bench_office: the suite made no document\n");
    return 1;
  }
  for (int i = 0; i < kDocuments; ++i) fsys::copy_file(source + "bench.docx", source + "doc" + std::to_string(i) + ".docx");

  std::ofstream(root + "tessaline.ini") << "[Main]\r\nCreateLogFiles=1\r\nTotalThreadsLimit=" << kThreads
                                        << "\r\n[OPENOFFICE]\r\nEnabled=1\r\nThreads=" << kThreads << "\r\n";
  platform::process::Child run = tessabench::StartRunMain(root, dir / "run.out", "bench_office");
  if (!run.Started()) return 1;
  const std::string in = root + "DEF_FOLDERS/IN/", out = root + "DEF_FOLDERS/OUT/";
  // Dropped at once, each renamed into IN complete. The first jobs start
  // their workers cold, as a converter's first office jobs do.
  const auto dropped = std::chrono::steady_clock::now();
  for (int i = 0; i < kDocuments; ++i) {
    const std::string name = "doc" + std::to_string(i) + ".docx";
    fsys::copy_file(source + name, dir / "stage.tmp", fsys::copy_options::overwrite_existing);
    fsys::rename(dir / "stage.tmp", in + name);
  }
  while (CountPdfs(out) < size_t(kDocuments) && Seconds(dropped) < 1800)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double converter = Seconds(dropped);
  const size_t converted = CountPdfs(out);
  ::kill(run.Pid(), SIGTERM);
  platform::process::WaitOptions wo;
  wo.timeLimitSeconds = 60;
  run.Wait(wo);

  // The suite's own command line, one run per document.
  double byHand = 0;
  for (int i = 0; i < kDocuments; ++i)
    byHand += tessabench::TimeRun({kSoffice, "--headless", profile, "--convert-to", "pdf", "--outdir", dir / "by-hand",
                                   source + "doc" + std::to_string(i) + ".docx"});
  std::printf("office: %d small .docx through the converter, %d jobs at once: %.2f s (%zu converted)\n", kDocuments,
              kThreads, converter, converted);
  std::printf("soffice --headless --convert-to pdf, once per document:    %.2f s (%zu converted)\n", byHand,
              CountPdfs(dir / "by-hand"));
  std::printf("ratio: %.2f (goal <= 0.50)\n", byHand > 0 ? converter / byHand : 0.0);
  return converted == size_t(kDocuments) ? 0 : 1;
}
