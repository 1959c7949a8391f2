/*
 * Installs and removes the starter as a systemd service, driven by switches in the Windows style.
 * ReadInstallCommand turns the words into a command and RunInstallCommand hands it to Install or
 * Uninstall, which both ask Refused before they change anything. Install settles account, start
 * type and paths first, then writes the unit and lets the manager load it. The result is 2 for a
 * request turned down, 1 for a step that failed and 0 for success.
 */
#include "converter/kernel/boot/StarterInstall.h"

#include <unistd.h>

#include <filesystem>

#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "platform/fs.h"
#include "platform/service.h"
#include "platform/text.h"

namespace boot {

namespace {

namespace service = platform::service;
using platform::text::SameText;

void Say(const std::string& line) {
  const std::string out = "tessaboot: " + line + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, out.data(), out.size());
}

// An empty account, as when no /servicestartname= was given, counts as the superuser too.
bool IsSuperuser(const std::string& account) {
  return account.empty() || SameText(account, "system") || SameText(account, "localsystem") ||
         SameText(account, "local system") || account == "root";
}

// One word of a unit's command line: quoted, its escapes, specifiers and
// variables made literal.
std::string ExecWord(const std::string& word) {
  // For example, /opt/a%b$c becomes "/opt/a%%b$$c" with the quotes included; a quote or backslash
  // gets a backslash before it instead of being doubled.
  std::string out = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

bool HasControl(const std::string& s) {
  // Unsigned, as the bytes of UTF-8 letters could otherwise be negative and count as below 0x20. A
  // line feed must not pass: it would end the ExecStart line and begin a new one in the unit.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The folder is joined without a separator, so its path has to end in "/".
std::string UnitFile() { return service::DefaultUnitFolder() + std::string(config::kStarterServiceName) + ".service"; }
std::string AccountDropIn() {
  return service::DefaultUnitFolder() + std::string(config::kStarterServiceName) + ".service.d/tessaline-account.conf";
}

// The account a reconfiguration left behind would outrank the unit's own.
bool RemoveAccountDropIn() {
  // No such file counts as success; false means one is there and could not be removed.
  const std::string dropIn = AccountDropIn();
  return !platform::fs::FileExists(dropIn) || platform::fs::RemoveRegularFile(dropIn);
}

// A service this program's manager does not install (the run's own
// starter) is refused before anything is written anywhere.
bool Refused(const char* doing) {
  const std::string why = service::CurrentBackend().ConfigurationRefusal(std::string(config::kStarterServiceName));
  if (why.empty()) return false;
  Say(std::string("cannot ") + doing + ": " + why);
  return true;
}

int Install(const InstallCommand& c) {
  if (Refused("install")) return 2;
  std::string account = c.Account;
  // The Windows spelling of a local account: ".\conv" becomes "conv". It is cut before the
  // superuser test, so ".\system" ends as root as well.
  if (account.rfind(".\\", 0) == 0) account.erase(0, 2);
  if (IsSuperuser(account)) account = "root";
  std::string error;
  if (!service::IsServiceAccount(account, &error)) {
    Say("cannot install: " + error);
    return 2;
  }
  // Stays automatic when no type was given; a word that is none of the three is refused below.
  service::StartType type = service::StartType::kAutomatic;
  if (SameText(c.StartType, "Manual"))
    type = service::StartType::kManual;
  else if (SameText(c.StartType, "Disabled"))
    type = service::StartType::kDisabled;
  else if (!c.StartType.empty() && !SameText(c.StartType, "Automatic")) {
    Say("cannot install: unknown start type " + c.StartType);
    return 2;
  }
  std::error_code ec;
  // The kernel's link to the running program, whatever way it was started. With an error code the
  // call does not throw for a failed read but returns an empty path, which is refused below.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  config::LoadProgramPaths();
  const std::string folder = config::ProgramPaths()->Path;
  // Without a program folder the unit's command line names the starter alone.
  const std::string converter = folder.empty() ? std::string() : folder + "tessaline";
  if (self.empty() || HasControl(self) || HasControl(converter)) {
    Say("cannot install: the program's path cannot stand in a unit");
    return 2;
  }
  const std::string name(config::kStarterServiceName);
  if (!platform::fs::ForceDirectories(service::DefaultUnitFolder(), 0755, &error) ||
      !platform::fs::WriteFileAtomic(UnitFile(), StarterUnitText(self, converter, account), {}, &error) ||
      !RemoveAccountDropIn()) {
    Say("cannot write the unit " + UnitFile() + ": " + error);
    return 1;
  }
  service::Backend& manager = service::CurrentBackend();
  // The manager must read the new unit before it can set the start type. A failure here leaves the
  // written unit in place, hence the wording of the message.
  if (!manager.Reload(&error) || !manager.SetStartType(name, type, &error)) {
    Say("installed, but " + error);
    return 1;
  }
  return 0;
}

int Uninstall() {
  if (Refused("uninstall")) return 2;
  const std::string name(config::kStarterServiceName);
  service::Backend& manager = service::CurrentBackend();
  std::string error;
  // A failed disabling does not stop the removal, but it is remembered: the result is 1 even when
  // the files are gone.
  int status = 0;
  // Out of the start-up targets first: the manager needs the unit for that.
  if (manager.Exists(name) && !manager.SetStartType(name, service::StartType::kManual, &error)) {
    Say("cannot disable the service: " + error);
    status = 1;
  }
  if (!RemoveAccountDropIn() ||
      (platform::fs::FileExists(UnitFile()) && !platform::fs::RemoveRegularFile(UnitFile()))) {
    Say("cannot remove the unit " + UnitFile());
    return 1;
  }
  ::rmdir((service::DefaultUnitFolder() + name + ".service.d").c_str());
  // Only after the files are removed, so that the manager drops the unit it had loaded.
  if (!manager.Reload(&error)) {
    Say(error);
    return 1;
  }
  return status;
}

}  // namespace

std::optional<InstallCommand> ReadInstallCommand(const std::vector<std::string>& words) {
  InstallCommand c;
  // Takes what follows key in a word that begins with it: /starttype="Manual" gives Manual. One
  // enclosing pair of quotes is cut, after the outer blanks; a single quote mark stays.
  auto value = [](const std::string& word, std::string_view key, std::string& out) {
    if (word.size() < key.size() || !SameText(std::string_view(word).substr(0, key.size()), key)) return false;
    out = platform::text::Trim(word.substr(key.size()));
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return true;
  };
  std::string ignored;
  // A word that fits no switch is passed over without a message, and of a repeated value the last
  // one counts.
  for (const std::string& w : words) {
    if (SameText(w, "/install"))
      c.Install = true;
    else if (SameText(w, "/uninstall"))
      c.Uninstall = true;
    else if (SameText(w, "/silent"))
      continue;
    else if (value(w, "/servicestartname=", c.Account) || value(w, "/starttype=", c.StartType))
      continue;
    // A service of this system needs no password to run: one given is dropped.
    else if (value(w, "/password=", ignored))
      continue;
  }
  // An account or a start type alone asks for nothing.
  if (!c.Install && !c.Uninstall) return std::nullopt;
  return c;
}

// The account goes into the unit as it is, and ExecWord does not treat control characters, so the
// caller checks both beforehand, as Install does.
std::string StarterUnitText(const std::string& self, const std::string& converter, const std::string& account) {
  std::string exec = ExecWord(self);
  if (!converter.empty()) exec += " " + ExecWord(converter);
  return "[Unit]\n"
         "Description=Tessaline document conversion service\n"
         "After=network.target cups.service\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + exec + "\n"
         "# The starter forwards the stop to the service instance, which returns\n"
         "# its running jobs within [Main] StopTimeout; the rest of the group is\n"
         "# ended by the manager.\n"
         "KillMode=mixed\n"
         "TimeoutStopSec=90\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "User=" + account + "\n"
         "UMask=0007\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// A command with neither flag set would uninstall; ReadInstallCommand does not return one.
int RunInstallCommand(const InstallCommand& command) {
  if (command.Install && command.Uninstall) {
    Say("/install and /uninstall exclude each other");
    return 2;
  }
  return command.Install ? Install(command) : Uninstall();
}

}  // namespace boot
