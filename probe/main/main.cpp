// docprobe: the PDF information object "Varnel.docprobe" on the session bus.
//
//   /regserver    registers the five classes (hive entries, AppID key, the
//                 bus's activation file) and ends
//   /unregserver  removes them and ends
// The switches are found anywhere on the command line, in any case.
// Otherwise it serves in the foreground until SIGTERM, or, when the bus
// started it, a few seconds after its last object.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/automation_server.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/run_root.h"
#include "platform/server_command.h"
#include "platform/text.h"
#include "probe/BuildEnvironment.h"
#include "probe/Docprobe.h"

namespace {

// Fixed once: the class's registration is found under it.
constexpr const char* kAppID = "{3E8A61C4-0B7D-4F25-A9D2-6C14F58E0B93}";

std::vector<std::string> ProgIDs() {
  std::vector<std::string> ids;
  for (const auto& [progID, factory] : probe::ProbeClasses(probe::Build::LocalServer)) ids.push_back(progID);
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  // Started through a run root's link: that root is the installation.
  platform::run_root::AdoptRunRoot(argv[0]);
  const platform::automation::ServerCommand command = platform::automation::ReadServerCommand(argc, argv);
  const bool reg = command.regserver, unreg = command.unregserver;
  std::string error;
  if (reg || unreg) {
    // The AppID key is a courtesy to tools that list servers: its errors
    // never stop the registration itself.
    platform::registry::TRegistry hive(platform::registry::Hive::LocalMachine);
    const std::string appKey = std::string("SOFTWARE\\Classes\\AppID\\") + kAppID;
    if (reg)
      hive.WriteString(appKey, "", "Varnel docprobe interface");
    else
      hive.DeleteKey(appKey);
    const std::string program = platform::automation::ServerProgramPath("docprobe");
    const bool ok = reg ? platform::automation::RegisterLocalServer(probe::kServerProgID, ProgIDs(), program, &error)
                        : platform::automation::UnregisterLocalServer(probe::kServerProgID, ProgIDs(), &error);
    if (!ok) {
      std::cerr << "docprobe: " << error << "\n";
      return 1;
    }
    return 0;
  }
  probe::InstallToolCheck();
  platform::automation::LocalServerOptions options;
  options.busName = probe::kServerProgID;
  options.classes = probe::ProbeClasses(probe::Build::LocalServer);
  options.group = platform::automation::InstallationGroup(platform::text::Trim(
      platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
          .ReadString("SOFTWARE\\Varnel\\Tessaline", "Path")
          .value_or("")));
  options.limits = platform::automation::ReadServerLimits();
  return platform::automation::RunLocalServer(options);
}
