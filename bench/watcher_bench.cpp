// The folder watcher under a flood: N one-byte files of no known kind in the
// input folder (each filed into the error folder), then a PDF dropped after
// them. Prints the files filed per second and how long the PDF waited for
// its turn, for 10,000 and 30,000 files: with a pass cost linear in the
// folder's entries the rate stays about the same and the wait grows with N,
// not with its square.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/process.h"

namespace {

namespace fs = platform::fs;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Log(const std::string& root) {
  std::string all;
  for (const std::string& n : config::ListFiles(root + "LogFiles/", "*.*"))
    all += fs::ReadFile(root + "LogFiles/" + n, 1u << 30).value_or("");
  return all;
}

size_t Entries(const std::string& folder) {
  size_t n = 0;
  for (const std::string& name : config::ListFiles(folder, "*.*"))
    if (name.find(".$$$") == std::string::npos) ++n;
  return n;
}

bool Round(int files) {
  platform::ids::TempDir dir("watcher-bench");
  const std::string root = dir / "";
  for (const char* f : {"registry/HKLM", "registry/HKCU", "modules", "LogFiles", "temp", "configs/locks"})
    fs::ForceDirectories(root + f);
  fs::WriteFile(root + "registry/HKLM/hive.reg", "[SOFTWARE\\Varnel\\Tessaline]\n\"Path\"=\"" + root +
                                                   "\"\n\"LOGS_PATH\"=\"" + root + "LogFiles/\"\n\"TEMP\"=\"" + root +
                                                   "temp/\"\n");
  ::setenv("TESSALINE_REGISTRY", (root + "registry").c_str(), 1);
  fs::WriteFile(root + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
  if (platform::process::Run({TESSALINE_PROGRAM, "-installlt"}).code != 0) return false;
  {
    platform::ini::TIniFile ini(root + "tessaline.ini");
    ini.WriteInteger("Main", "TotalThreadsLimit", 8);
    ini.WriteInteger("Main", "ScanningDelay", 100);
  }
  config::LoadProgramPaths();
  const std::string folderFile = config::FolderConfigFileName("default");
  config::JobOptions job;
  config::ReadFolderConfig(folderFile, job);
  job.ProcessAllFiles = true;
  config::WriteFolderConfig(folderFile, job);

  const std::string in = root + "DEF_FOLDERS/IN/";
  const std::string error = root + "DEF_FOLDERS/ERROR/";
  fs::ForceDirectories(in);
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "f%06d.dat", i);
    fs::WriteFile(in + name, "x");
  }
  platform::process::StartOptions so;
  so.outputFile = root + "server.out";
  so.resultChannel = false;
  platform::process::Child server = platform::process::Start({TESSALINE_PROGRAM, "-service"}, so);
  const auto start = Clock::now();
  // The PDF arrives once the watcher has listed the flood and is filing it
  // (each file of no known kind is logged as such, not checked).
  while (Log(root).find("Unknown file type: ") == std::string::npos && Seconds(start) < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fs::WriteFile(in + "late.pdf", "%PDF-1.4\n%%EOF\n");
  const auto dropped = Clock::now();
  double wait = -1, filed = -1;
  while (Seconds(start) < 3600 && (wait < 0 || filed < 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (wait < 0 && Log(root).find("Checking file: " + in + "late.pdf") != std::string::npos) wait = Seconds(dropped);
    if (filed < 0 && Entries(error) >= size_t(files)) filed = Seconds(start);
  }
  ::kill(server.Pid(), SIGTERM);
  server.Wait();
  std::printf("%6d files: %8.1f files/s filed, the PDF dropped after them waited %6.1f s\n", files,
              filed > 0 ? files / filed : 0.0, wait);
  std::fflush(stdout);
  return filed > 0 && wait >= 0;
}

}  // namespace

int main() {
  bool ok = true;
  for (int files : {10000, 30000}) ok = Round(files) && ok;
  return ok ? 0 : 1;
}
