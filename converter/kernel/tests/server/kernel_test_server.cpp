// The converter with the tests' own parser kinds in place of real ones:
//   PSPDF  copies the work copy to the output folder (KERNEL_TEST_DELAY_MS
//          first, a pause that still answers stop);
//   RTFTXT fails with -21;
//   WORD   ignores its stop: it runs a child that sleeps until it is killed;
//   EXCEL  parks itself once before it copies like PSPDF.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "converter/kernel/MainBlock.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

int DelayMs() {
  const char* v = std::getenv("KERNEL_TEST_DELAY_MS");
  return v ? std::atoi(v) : 0;
}

int32_t CopyToOutput(kernel::TSimpleThread& t) {
  const config::JobOptions& job = t.Job;
  const std::string target =
      job.OutputFolder + job.OutputBaseName + platform::fs::ExtractFileExt(job.InputFile) + ".out";
  return platform::fs::WriteFileAtomic(target, platform::fs::ReadFile(job.DocumentFile, 1 << 26).value_or(""))
             ? 0
             : -21;
}

class CopyThread : public kernel::TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override {
    for (int waited = 0; waited < DelayMs(); waited += 10) {
      if (StopRequested()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ResultCode = CopyToOutput(*this);
  }
};

class FailThread : public kernel::TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override { ResultCode = -21; }
};

class StuckThread : public kernel::TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override {
    const char* seconds = std::getenv("KERNEL_TEST_SLEEP");
    platform::process::Child child = platform::process::Start({"/bin/sleep", seconds ? seconds : "1000"});
    child.Wait();  // never returns on its own
  }
};

class ParkThread : public kernel::TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override {
    Park();
    ResultCode = CopyToOutput(*this);
  }
};

template <class T>
kernel::ParserFactory Factory() {
  return [](config::JobOptions job, const std::string&) { return std::make_shared<T>(std::move(job)); };
}

}  // namespace

int main(int argc, char** argv) {
  kernel::RegisterParserKind(config::ParserKind::PSPDF, Factory<CopyThread>());
  kernel::RegisterParserKind(config::ParserKind::RtfTxt, Factory<FailThread>());
  kernel::RegisterParserKind(config::ParserKind::Word, Factory<StuckThread>());
  kernel::RegisterParserKind(config::ParserKind::Excel, Factory<ParkThread>());
  const int status = kernel::TessalineMain(std::vector<std::string>(argv, argv + argc));
  std::fflush(nullptr);
  _exit(status);
}
