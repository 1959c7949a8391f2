/*
 * Joins the arguments into one lower-cased line and searches it for the registration switches, and
 * looks up the program's path and the installation's group, each with a fallback.
 */
#include "platform/server_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform::automation {

ServerCommand ReadServerCommand(int argc, char** argv) {
  ServerCommand c;
  for (int i = 1; i < argc; ++i) c.line += std::string(argv[i]) + " ";
  c.line = text::LowerCase(c.line);
  c.regserver = c.Has("/regserver");
  c.unregserver = !c.regserver && c.Has("/unregserver");
  return c;
}

std::string ServerProgramPath(const char* fallback) {
  const std::string p = fs::OwnProgramPath();
  return p.empty() ? std::string(fallback) : p;
}

gid_t InstallationGroup(const std::string& installPath) {
  struct stat st{};
  // The trailing slash makes stat fail on a configs that is no folder, which leads to the
  // process's own group.
  if (!installPath.empty() && ::stat((fs::IncludeTrailingSlash(installPath) + "configs/").c_str(), &st) == 0)
    return st.st_gid;
  return ::getegid();
}

}  // namespace platform::automation
