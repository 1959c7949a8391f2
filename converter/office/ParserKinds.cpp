#include "converter/office/ParserKinds.h"

#include <algorithm>

#include "converter/config/ProgramSettings.h"
#include "converter/office/ApplicationThreads.h"
#include "converter/office/AutoCadParser.h"
#include "converter/office/DesignReviewParser.h"
#include "converter/office/DiagramThreads.h"
#include "converter/office/DrawApplications.h"
#include "converter/office/ExcelParser.h"
#include "converter/office/LotusApplications.h"
#include "converter/office/OpenOfficeThread.h"
#include "converter/office/PowerPointParser.h"
#include "converter/office/PublisherParser.h"
#include "converter/office/SnapshotParser.h"
#include "converter/office/WebPageThread.h"
#include "converter/office/WordParser.h"
#include "platform/browser.h"
#include "platform/fs.h"
#include "platform/office_suite.h"

namespace office {

namespace {
// The longest a start waits for its office workers; one that takes longer
// goes on, and its documents wait for the workers instead.
constexpr int kAwaitWorkersSeconds = 30;
}  // namespace

void RegisterParserKinds() {
  platform::office::SuiteOptions suite;
  const bool suiteInstalled = platform::office::SuiteInstalled(suite.programFolder);
  if (suiteInstalled) {
    // The suite's profiles and pipes live in the converter's own work root,
    // known once the program's paths are loaded, as are the workers' limits.
    suite.refresh = [](platform::office::SuiteOptions& o) {
      o.stateFolder = platform::fs::IncludeTrailingSlash(config::GetWorkTempFolder()) + "office";
      if (const auto settings = config::Settings()) {
        o.memoryLimitBytes = uint64_t(settings->OfficeWorkerMaxMegabytes) << 20;
        o.jobsPerWorker = settings->OfficeWorkerMaxJobs;
      }
    };
    platform::office::RegisterSuite(suite);
    // Visio and CorelDRAW drawings open in the suite's drawing program, Word
    // Pro documents and 1-2-3 worksheets in its text and sheet programs: each
    // where that program is installed (the detection then finds it).
    const auto installed = [&](const char* library) { return platform::fs::FileExists(suite.programFolder + library); };
    if (installed("libsdlo.so")) RegisterDrawApplications();
    if (installed("libswlo.so")) RegisterWordProApplication();
    if (installed("libsclo.so")) RegisterLotus123Application();
  }
  kernel::RegisterParserKind(config::ParserKind::OpenOffice, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TOpenOfficeThread>(std::move(job));
  });
  // Applications reached only through their automation classes: a kind whose
  // class is not registered (Word Pro and 1-2-3 without the suite) fails its
  // jobs with the creation's message.
  kernel::RegisterParserKind(config::ParserKind::WordPerfect, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TWordPerfectThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::WordPro, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TWordProThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::Lotus123, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TLotus123Thread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::MSProject, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TMSProjectThread>(std::move(job));
  });
  // Word and its kin: their classes are registered by nothing here, so an
  // enabled kind fails its jobs with the creation's message, and office
  // documents go to the suite as their associations say.
  kernel::RegisterParserKind(config::ParserKind::Word, [](config::JobOptions job, const std::string& openFormat) {
    return std::make_shared<TWordThread>(std::move(job), openFormat);
  });
  kernel::RegisterParserKind(config::ParserKind::Excel, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TExcelThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::PowerPoint, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TPowerPointThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::Publisher, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TPublisherThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::Visio, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TVisioThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::CorelDraw, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TCorelDrawThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::InDesign, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TinDesignThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::Illustrator, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TIllustratorThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::SolidWorks, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TSolidWorksThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::AutoCAD, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TAutoCADThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::DesignReview, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TDesignReviewThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::Snapshot, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TSnapShotThread>(std::move(job));
  });
  // Web pages: one browser for the process, its profile in the work root,
  // never run as root where the configured account exists.
  platform::browser::ConfigureSharedBrowser([] {
    platform::browser::BrowserOptions options;
    options.workRoot = config::GetWorkTempFolder();
    options.account = config::Settings()->BrowserAccount;
    return options;
  });
  kernel::RegisterParserKind(config::ParserKind::HTML, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TIEThread>(std::move(job), platform::browser::SharedBrowser());
  });
  auto hooks = *kernel::Hooks();
  hooks.InstallAutoCADPlotterConfigs = [] { InstallAutoCADPlotterConfigs(); };
  hooks.EnsureDesignReviewPrinter = [] { EnsureDesignReviewPrinter(); };
  hooks.InstallDWGTrueViewProfile = [] { InstallDWGTrueViewProfile(); };
  if (suiteInstalled) {
    // As many office workers as office jobs may run at once wait ready from
    // the start, so the first documents do not wait for the office to start.
    hooks.WarmApplications = [] {
      const auto settings = config::Settings();
      if (!settings) return;
      const config::AppSettings& suite = settings->App(config::kAppOPENOFFICE);
      if (suite.Enabled)
        platform::office::WarmWorkers(std::max(1, std::min(suite.Threads, settings->TotalThreadsLimit)));
    };
    hooks.AwaitApplications = [] { platform::office::AwaitWarmWorkers(kAwaitWorkersSeconds); };
  }
  kernel::InstallHooks(hooks);
}

}  // namespace office
