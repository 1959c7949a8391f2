#pragma once
// The command line of a local automation server: the registration switches
// are looked for anywhere on it, in any case, as the programs that start
// such servers write them.
#include <sys/types.h>

#include <string>

namespace platform::automation {

struct ServerCommand {
  std::string line;          // every argument, lower-cased, each followed by a blank
  bool regserver = false;    // "/regserver"
  bool unregserver = false;  // "/unregserver" (never together with regserver)
  bool Has(const std::string& lowerCaseSwitch) const { return line.find(lowerCaseSwitch) != std::string::npos; }
};

ServerCommand ReadServerCommand(int argc, char** argv);

// This program's absolute path, what the bus's activation file starts.
std::string ServerProgramPath(const char* fallback);

// The group of the installation at `installPath` (the group of its configs/
// folder), whose members may create the server's objects too; this
// process's group when there is none.
gid_t InstallationGroup(const std::string& installPath);

}  // namespace platform::automation
