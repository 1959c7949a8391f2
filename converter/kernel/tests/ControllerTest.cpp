// The main controller in this process: documents flow while the
// configuration is reloaded again and again on the main loop (run under
// ThreadSanitizer by `make tsan`).
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/InstallRoot.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/MainBlock.h"
#include "converter/kernel/MainFrm.h"

namespace kernel {
namespace {

class CopyThread : public TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override {
    const auto data = platform::fs::ReadFile(Job.DocumentFile, 1 << 20);
    ResultCode = data && platform::fs::WriteFileAtomic(Job.OutputFolder + Job.OutputBaseName + ".pdf", *data) ? 0 : -21;
  }
};

TEST(Controller, DocumentsFlowWhileTheConfigurationReloads) {
  kerneltest::Root root;
  kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nScanningDelay=50\r\n");
  RunInstallation(false);
  RegisterParserKind("PSPDF", [](config::JobOptions job, const std::string&) {
    return std::make_shared<CopyThread>(std::move(job));
  });
  ServiceRole = true;
  TMainFrm frm;
  frm.FormCreate();
  frm.StartThreads();
  std::thread loop([&] { frm.RunLoop(); });
  constexpr int kDocs = 40;
  for (int i = 0; i < kDocs; ++i)
    kerneltest::WriteAll(root.In() + "doc" + std::to_string(i) + ".pdf", "%PDF-1.4 " + std::to_string(i));
  for (int i = 0; i < 30; ++i) {
    frm.Post([&] { frm.ReloadConfiguration(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(kerneltest::WaitFor([&] { return kerneltest::Names(root.Out()).size() == kDocs; }, std::chrono::seconds(60)))
      << kerneltest::Names(root.Out()).size();
  EXPECT_EQ(kerneltest::ReadAll(root.Out() + "doc7.pdf"), "%PDF-1.4 7");
  EXPECT_TRUE(kerneltest::WaitFor([&] { return kerneltest::Names(root.In()).empty(); }, std::chrono::seconds(10)));
  frm.Post([&] {
    frm.StopAndDrain(std::chrono::seconds(5));
    frm.Quit(0);
  });
  loop.join();
  frm.FormDestroy();
  const Counters c = CountersSnapshot();
  EXPECT_EQ(c.RunningJobs, 0);
  EXPECT_EQ(c.ConvertedDocs, kDocs);
  EXPECT_EQ(ProgressListSize(), 0u);
  EXPECT_TRUE(root.JobFolders().empty());
  ClearParserKinds();
  ServiceRole = false;
}

}  // namespace
}  // namespace kernel
