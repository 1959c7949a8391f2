#include "platform/run_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform::run_root {

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The path the program was started by: argv0 itself when it names a folder,
// else the first executable of that name on PATH.
std::string StartedAs(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "";
  for (size_t from = 0; from <= path.size();) {
    size_t end = path.find(':', from);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(from, end - from);
    from = end + 1;
    if (folder.empty()) continue;
    const std::string candidate = fs::IncludeTrailingSlash(folder) + argv0;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Whether folder is a run root: its own hive names it as the installation.
bool IsRunRoot(const std::string& folder) {
  const registry::TRegistry hklm(folder + "registry/HKLM/");
  const auto path = hklm.ReadString("SOFTWARE\\Varnel\\Tessaline", "Path");
  return path && fs::IncludeTrailingSlash(text::Trim(*path)) == folder;
}

}  // namespace

std::string AdoptRunRoot(const char* argv0) {
  if (!argv0 || Set("TESSALINE_REGISTRY")) return {};
  const std::string started = StartedAs(argv0);
  if (started.empty()) return {};
  // The folder the link lies in, not the folder of the file it names.
  const std::string folder = fs::ExtractFilePath(started);
  char resolved[PATH_MAX];
  if (!::realpath(folder.empty() ? "." : folder.c_str(), resolved)) return {};
  std::string root = fs::IncludeTrailingSlash(resolved);
  // The helpers (vrimg ...) lie in the root's modules folder.
  if (!IsRunRoot(root)) {
    const std::string above = fs::ExtractFilePath(fs::ExcludeTrailingSlash(root));
    if (fs::ExtractFileName(fs::ExcludeTrailingSlash(root)) != "modules" || !IsRunRoot(above)) return {};
    root = above;
  }
  ::setenv("TESSALINE_REGISTRY", (root + "registry").c_str(), 1);
  if (!Set("TESSALINE_RUN_SERVICE")) ::setenv("TESSALINE_RUN_SERVICE", (root + "configs/locks/tessaboot").c_str(), 1);
  struct stat st {};
  const std::string cups = root + "cups/cups.sock";
  if (!Set("CUPS_SERVER") && ::stat(cups.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    ::setenv("CUPS_SERVER", cups.c_str(), 1);
  return root;
}

}  // namespace platform::run_root
