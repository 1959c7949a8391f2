/*
 * Tests an installation by trying it: each helper program is looked up on disk and each class is
 * created once, and what fails becomes a line of its own, so one fault does not hide the next.
 */
#include "converter/kernel/RunSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "converter/config/ProgramSettings.h"
#include "platform/automation.h"

namespace kernel {

namespace {

// stat follows links, so a link to a program passes; a folder fails even with its execute bit set.
bool IsExecutableFile(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> MissingRunSetLines() {
  std::vector<std::string> lines;
  const std::string modules = config::ProgramPaths()->Path + "modules/";
  for (const std::string& name : RunSetModulePrograms())
    if (!IsExecutableFile(modules + name))
      lines.push_back("Installation fault: the helper program " + modules + name + " is missing");
  for (const std::string& progID : RunSetInProcClasses()) {
    std::string why;
    try {
      if (!platform::automation::CreateOleObject(progID)) why = "no object";
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "unknown failure";
    }
    if (!why.empty())
      lines.push_back("Installation fault: the class " + progID + " cannot be created: " + why);
  }
  return lines;
}

}  // namespace kernel
