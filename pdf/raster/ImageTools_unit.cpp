#include "pdf/raster/ImageTools_unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/ColorConversion_unit.h"
#include "platform/fs.h"

#ifndef TESSA_IMAGE_TOOLS_DIR
#define TESSA_IMAGE_TOOLS_DIR ""
#endif

namespace pdfraster {

namespace {
std::string RunningProgramFolder() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  return platform::fs::ExtractFilePath(path);
}

bool IsRegularFile(const std::string& name, struct stat& st) {
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::mutex g_installMutex;
}  // namespace

std::string EnsureImageTool(const std::string& fileName) {
  pdfbase::EnsureLibsFolder();
  const std::string target = pdfbase::GetLibsFolder() + fileName;
  std::string source;
  struct stat sourceStat {};
  for (const std::string& folder : {RunningProgramFolder(), std::string(TESSA_IMAGE_TOOLS_DIR)}) {
    if (folder.empty()) continue;
    std::string candidate = platform::fs::IncludeTrailingSlash(folder) + fileName;
    if (candidate != target && IsRegularFile(candidate, sourceStat)) {
      source = candidate;
      break;
    }
  }
  std::lock_guard lock(g_installMutex);
  struct stat targetStat {};
  bool present = IsRegularFile(target, targetStat);
  if (source.empty()) {
    if (present) return target;
    RaiseRasterError("EnsureImageTool", "The tool " + fileName + " is not installed");
  }
  if (present && targetStat.st_size == sourceStat.st_size && targetStat.st_mtime >= sourceStat.st_mtime)
    return target;
  std::string error;
  if (!platform::fs::CopyFile(source, target, &error))
    RaiseRasterError("EnsureImageTool", "Cannot install " + fileName + ": " + error);
  return target;
}

TToolWorkFiles::TToolWorkFiles(std::string_view inputExtension, std::string_view outputExtension) {
  const std::string guid = pdfbase::NewGUIDText(), temp = pdfbase::GetTempSubfolder();
  Input = temp + "~" + guid + std::string(inputExtension);
  Output = temp + "$" + guid + std::string(outputExtension);
}

TToolWorkFiles::~TToolWorkFiles() {
  ::unlink(Input.c_str());
  ::unlink(Output.c_str());
}

void RunImageTool(const std::vector<std::string>& argv, const std::string& output, const char* where) {
  const int32_t code = pdfbase::RunProcessAndWait(argv);
  if (code != 0)
    pdfbase::RaiseNamedError("The tool " + argv.at(0) + " failed with exit code " + std::to_string(code) + ".", where);
  if (!platform::fs::FileExists(output))
    pdfbase::RaiseNamedError("The tool " + argv[0] + " wrote no output.", where);
}

}  // namespace pdfraster
