// tessabridge: the automation server "Varnel.Tessaline" on the session bus.
//
//   /regserver    registers the class (hive entry, AppID keys, the bus's
//                 activation file) and ends
//   /unregserver  removes them and ends
//   /uninstall    ends at once
// Otherwise it serves until SIGTERM, or, when the bus started it, a few
// seconds after its last object.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "bridge/Tessaline.h"
#include "converter/config/ProgramSettings.h"
#include "platform/automation_server.h"
#include "platform/registry.h"
#include "platform/run_root.h"
#include "platform/server_command.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace {

// Fixed once: clients of the class's registration rely on it.
constexpr const char* kAppID = "{6D3C1E52-8B4A-4F0E-9C27-5A1B7E2D9F40}";

}  // namespace

int main(int argc, char** argv) {
  // Started through a run root's link: that root is the installation.
  platform::run_root::AdoptRunRoot(argv[0]);
  const platform::automation::ServerCommand command = platform::automation::ReadServerCommand(argc, argv);
  const bool reg = command.regserver, unreg = command.unregserver;
  std::string error;
  if (reg || unreg) {
    platform::registry::TRegistry hive(platform::registry::Hive::LocalMachine);
    const std::string appKey = std::string("SOFTWARE\\Classes\\AppID\\") + kAppID;
    const std::string clsKey = std::string("SOFTWARE\\Classes\\CLSID\\") + kAppID;
    bool ok = true;
    if (reg) {
      // The key's default value (the empty name) names the server.
      ok = hive.WriteString(appKey, "", "Varnel Tessaline interface", &error) &&
           hive.WriteString(clsKey, "AppID", kAppID, &error);
    } else {
      ok = hive.DeleteKey(appKey, &error) && hive.DeleteKey(clsKey, &error);
    }
    if (!ok) {
      std::cerr << "tessabridge: " << error << "\n";
      return 1;
    }
  }
  if (command.Has("/uninstall")) return 0;
  if (reg) {
    const std::string program = platform::automation::ServerProgramPath("tessabridge");
    if (!platform::automation::RegisterLocalServer(bridge::kProgID, {bridge::kProgID}, program, &error)) {
      std::cerr << "tessabridge: " << error << "\n";
      return 1;
    }
    return 0;
  }
  if (unreg) {
    if (!platform::automation::UnregisterLocalServer(bridge::kProgID, {bridge::kProgID}, &error)) {
      std::cerr << "tessabridge: " << error << "\n";
      return 1;
    }
    return 0;
  }
  config::LoadProgramPaths();
  platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(config::ProgramPaths()->Path + "configs/", {}));
  platform::automation::LocalServerOptions options;
  options.busName = bridge::kProgID;
  options.classes = {{bridge::kProgID, [] { return std::make_shared<bridge::TTessaline>(); }}};
  options.group = platform::automation::InstallationGroup(config::ProgramPaths()->Path);
  options.limits = platform::automation::ReadServerLimits();
  return platform::automation::RunLocalServer(options);
}
