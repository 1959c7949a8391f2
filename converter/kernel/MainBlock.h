#pragma once
// The program entry of the converter: switches, roles and the life of an
// instance.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kernel {

class TMainFrm;

// What a window role adds to an instance. It is made before the settings
// are loaded (it hands its event loop to the controller) and shown once
// they are; it goes after the controller has stopped its threads.
class TWindowSide {
public:
  virtual ~TWindowSide() = default;
  virtual void Created() = 0;
};
// Makes the window side of an instance; null when there is no display.
using WindowSideFactory = std::function<std::unique_ptr<TWindowSide>(TMainFrm& frm)>;
// Without a factory every role runs headless. hasDisplay tells, before a
// role is chosen, whether a window could be shown.
void SetWindowSideFactory(WindowSideFactory factory, std::function<bool()> hasDisplay);
inline constexpr const char* kNoDisplayMessage =
    "tessaline: no display for the window; start with -service for the headless role";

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
