#pragma once
// The starter's own installation: "/install /silent /servicestartname=...
// /starttype=..." writes its systemd unit, reloads the manager and sets the
// start type; "/uninstall /silent" takes the unit away again.
#include <optional>
#include <string>
#include <vector>

namespace boot {

struct InstallCommand {
  bool Install = false;
  bool Uninstall = false;
  // Empty, "system", "localsystem" or "local system" (any case): the superuser.
  std::string Account;
  // "Automatic", "Manual" or "Disabled" (any case); empty: "Automatic".
  std::string StartType;
};

// The command when the words (argv from 1) hold "/install" or "/uninstall"
// (any case); nullopt for the starter's ordinary run.
std::optional<InstallCommand> ReadInstallCommand(const std::vector<std::string>& words);

// The unit that runs `self` (the starter) for `converter` (empty: the
// starter's default) as `account`. Paths are quoted for the unit's parser.
std::string StarterUnitText(const std::string& self, const std::string& converter, const std::string& account);

// Carries the command out; the exit status (0 done, 1 failed, 2 refused),
// each failure told on stderr.
int RunInstallCommand(const InstallCommand& command);

}  // namespace boot
