#pragma once
// The program entry of the converter: switches, roles and the life of an
// instance.
#include <string>
#include <vector>

namespace kernel {

struct CommandLine {
  bool delay = false;
  bool service = false;
  bool config = false;
  bool rebuild = false;
  bool install = false;       // with application detection
  bool installLite = false;   // without
  bool createIcon = false;
  std::vector<std::string> iconArgs;  // link, target, arguments
};
// args[0] is the program's own path.
CommandLine ExamineCommandLine(const std::vector<std::string>& args);

enum class RoleChoice { kEnd, kStandalone, kService, kConfig, kOpenConfigProgram };
// From the three role locks and the switches.
RoleChoice SelectRole(bool serviceLocked, bool configLocked, bool standaloneLocked, bool service, bool config,
                      bool configProgramExists);

// The installation procedure; detection: "-install".
void RunInstallation(bool detection);

// The whole program; returns the exit status.
int TessalineMain(const std::vector<std::string>& args);

}  // namespace kernel
