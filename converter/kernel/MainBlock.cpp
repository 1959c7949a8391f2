#include "converter/kernel/MainBlock.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainFrm.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

bool IsConfigProgramName(const std::string& arg0) {
  return text::LowerCase(fs::ProgramName(fs::ExtractFileName(arg0))) == "tessatune";
}

}  // namespace

CommandLine ExamineCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  if (args.size() > 1 && text::LowerCase(fs::ExtractFileName(args[1])) == "-delay") c.delay = true;
  const bool configProgram = !args.empty() && IsConfigProgramName(args[0]);
  if (args.size() <= 1 && !configProgram) return c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-createicon") {
      c.createIcon = true;
      for (size_t j = i + 1; j < args.size() && j <= i + 3; ++j) c.iconArgs.push_back(args[j]);
      return c;
    }
    if (a == "-service") c.service = true;
    if (a == "-tessatune" || configProgram) c.config = true;
    if (a == "-rebuild") c.rebuild = true;
    if (a == "-install") {
      c.install = true;
      return c;
    }
    if (a == "-installlt") {
      c.installLite = true;
      return c;
    }
  }
  return c;
}

RoleChoice SelectRole(bool serviceLocked, bool configLocked, bool standaloneLocked, bool service, bool config,
                      bool configProgramExists) {
  if (standaloneLocked) return RoleChoice::kEnd;
  if (serviceLocked && !configLocked) {
    if (service) return RoleChoice::kEnd;
    if (!config && configProgramExists) return RoleChoice::kOpenConfigProgram;
    return RoleChoice::kConfig;
  }
  if (serviceLocked && configLocked) return RoleChoice::kEnd;
  if (!serviceLocked && configLocked) return service ? RoleChoice::kService : RoleChoice::kEnd;
  if (config) return RoleChoice::kConfig;
  return service ? RoleChoice::kService : RoleChoice::kStandalone;
}

void RunInstallation(bool detection) {
  config::InitializeDefaultJobOptions();
  config::LoadProgramPaths();
  config::LoadSettings(false);
  const auto hooks = Hooks();
  if (detection && hooks->DetectInstalledApplications) hooks->DetectInstalledApplications();
  if (detection) config::RegisterImageAddOn();
  config::ProgramSettingsRec s = *config::Settings();
  s.TotalThreadsLimit = 4 * config::LogicalProcessorCount();
  config::PublishSettings(s);
  config::SaveSettings();

  const config::JobOptions def = BuiltInDefaultFolder();
  EnsureFolderList(def);
  for (const std::string* f : {&def.InputFolder, &def.ErrorFolder, &def.OrigFolder, &def.OutputFolder})
    fs::ForceDirectories(*f);
  const auto settings = config::Settings();
  if (settings->App(config::kAppAUTOCAD).Enabled && hooks->InstallAutoCADPlotterConfigs)
    hooks->InstallAutoCADPlotterConfigs();
  if (settings->App(config::kAppDESIGNREVIEW).Enabled && hooks->EnsureDesignReviewPrinter)
    hooks->EnsureDesignReviewPrinter();
  if (fs::FileExists(config::ProgramPaths()->Path + "modules/stowbox.lib")) config::RebuildResourceCache(true);
}

namespace {

struct WindowRoles {
  WindowSideFactory factory;
  std::function<bool()> hasDisplay;
};

WindowRoles& Windows() {
  static WindowRoles roles;
  return roles;
}

}  // namespace

void SetWindowSideFactory(WindowSideFactory factory, std::function<bool()> hasDisplay) {
  Windows() = {std::move(factory), std::move(hasDisplay)};
}

namespace {

// Runs one instance in its role until it is told to end.
int RunInstance() {
  TMainFrm frm;
  std::unique_ptr<TWindowSide> window;
  if (!ServiceRole && Windows().factory) {
    window = Windows().factory(frm);
    if (!window) {
      std::fprintf(stderr, "%s\n", kNoDisplayMessage);
      return 1;
    }
  }
  const char* role = ConfigRole ? "tessatune" : ServiceRole ? "TessalineSRV" : "Tessaline";
  fs::ForceDirectories(config::ProgramPaths()->Path + "configs/locks/");
  config::TLockHandle lock = config::TakeInstanceLock(role);
  if (!lock.Held()) {
    const std::string why = lock.Refusal().empty() ? std::strerror(lock.Error()) : lock.Refusal();
    std::fprintf(stderr, "tessaline: the role lock %s cannot be taken: %s\n", config::InstanceLockFile(role).c_str(),
                 why.c_str());
    return 1;
  }
  // The signals reach one thread only, which hands them to the main loop.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  frm.FormCreate();
  if (window) window->Created();
  frm.StartThreads();
  std::atomic<bool> done{false};
  std::thread signals([&] {
    const timespec wait{0, 200 * 1000 * 1000};
    while (!done) {
      const int sig = sigtimedwait(&set, nullptr, &wait);
      if (sig == SIGHUP) {
        frm.Post([&] {
          LogLine("Reloading the configuration");
          frm.ReloadConfiguration();
        });
      } else if (sig == SIGTERM || sig == SIGINT) {
        frm.Post([&] {
          // The configuration window ends alone; the service it shows goes on.
          if (!ConfigRole) frm.StopAndDrain(std::chrono::seconds(StopTimeoutSeconds()));
          frm.Quit(0);
        });
      }
    }
  });
  const int status = frm.RunLoop();
  config::SetApplicationTerminating(true);
  frm.FormDestroy();
  window.reset();
  done = true;
  signals.join();
  lock.Release();
  return status;
}

}  // namespace

int TessalineMain(const std::vector<std::string>& args) {
  const CommandLine c = ExamineCommandLine(args);
  if (c.delay) std::this_thread::sleep_for(std::chrono::seconds(10));
  InstallLogSeam();
  config::LoadProgramPaths();
  if (c.createIcon) {
    if (c.iconArgs.size() >= 2)
      config::CreateShortcut(fs::ExtractFilePath(c.iconArgs[0]), c.iconArgs[1], fs::ExtractFileName(c.iconArgs[0]));
    return 0;
  }
  if (c.rebuild && fs::FileExists(config::ProgramPaths()->Path + "modules/stowbox.lib")) config::RebuildResourceCache(true);
  if (c.install || c.installLite) {
    RunInstallation(c.install);
    return 0;
  }
  // Every start but the service's shows a window in whatever role it
  // finds: without a display it can take none, and says that rather than
  // which roles are taken.
  if (!c.service && Windows().factory && !Windows().hasDisplay()) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    return 1;
  }
  const std::string path = config::ProgramPaths()->Path;
  const RoleChoice choice =
      SelectRole(config::IsInstanceLocked("TessalineSRV"), config::IsInstanceLocked("tessatune"),
                 config::IsInstanceLocked("Tessaline"), c.service, c.config, fs::FileExists(path + "tessatune"));
  switch (choice) {
    case RoleChoice::kEnd:
      // A start that finds its roles taken says so and fails: on a command
      // line a silent status 0 would read as a start that worked. It says
      // so on its own terminal only: the log and the window it would reach
      // are the running instance's, where the line would read as a second
      // start of that instance.
      std::fprintf(stderr, "Tessaline is already running on %s\n", fs::ExcludeTrailingSlash(path).c_str());
      return 1;
    case RoleChoice::kOpenConfigProgram: {
      // Opened, not waited for: this start ends here.
      platform::process::StartOptions options;
      options.endWithParent = false;
      options.resultChannel = false;
      platform::process::Child program = platform::process::Start({path + "tessatune"}, options);
      if (!program.Started()) {
        LogLine("Cannot start " + path + "tessatune: " + std::strerror(program.StartError()));
        return 1;
      }
      program.Detach();
      return 0;
    }
    case RoleChoice::kConfig:
      // With "-service" as well, the configuration role is taken (its
      // window hidden, once there is one).
      ConfigRole = true;
      break;
    case RoleChoice::kService:
      ServiceRole = true;
      break;
    case RoleChoice::kStandalone:
      break;
  }
  return RunInstance();
}

}  // namespace kernel
