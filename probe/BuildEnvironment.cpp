#include "probe/BuildEnvironment.h"

#include "pdf/base/Environment_unit.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/server_command.h"
#include "platform/text.h"

namespace probe {

namespace {

constexpr const char* kInstallerName = "libpool";
// The installer copies a few files; a run that takes longer has hung.
constexpr int32_t kInstallerSeconds = 120;

// The installer in folder, when the folder may hold programs we run.
std::string InstallerIn(const std::string& folder) {
  if (platform::text::Trim(folder).empty() || !pdfbase::CheckLibraryFolder(folder).empty()) return {};
  const std::string path = platform::fs::IncludeTrailingSlash(folder) + kInstallerName;
  return platform::fs::FileExists(path) ? path : std::string();
}

}  // namespace

pdfraster::TCMSRecord ProbeColorRecord(const pdfraster::TCMSRecord& requested) {
  pdfraster::TCMSRecord record = requested;
  record.UseColorManagement = false;
  record.ApplyEmbeddedProfiles = false;
  return record;
}

std::string LocateInstaller() {
  const std::string program = platform::automation::ServerProgramPath("");
  if (std::string beside = InstallerIn(platform::fs::ExtractFilePath(program)); !beside.empty()) return beside;
  const platform::registry::TRegistry hive(platform::registry::Hive::LocalMachine);
  return InstallerIn(hive.ReadString("SOFTWARE\\VarnelPDF", "LIB_PATH").value_or(""));
}

void RunLibraryInstaller() {
  const std::string installer = LocateInstaller();
  if (installer.empty()) return;
  try {
    platform::process::Run({installer}, {}, platform::process::ThreadWait(kInstallerSeconds));
  } catch (const std::exception&) {
    // One that cannot start installs nothing; the tool's run then fails.
  }
}

void InstallToolCheck() { pdfbase::SetMissingToolInstaller(RunLibraryInstaller); }

}  // namespace probe
