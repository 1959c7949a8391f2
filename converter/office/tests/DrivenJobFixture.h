#pragma once
// A job of a driven application run on its thread's body alone: a private
// folder with the document, an in-memory print system with the job printer
// "Office", the pipeline replaced by a recorder, and the kernel's clock
// counting from the job's start.
#include "converter/config/JobOptions.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace office_test {

// The thread body made callable on the test's own thread.
template <class T>
class Exposed : public T {
public:
  using T::T;
  using T::Execute;
};

// Whether the paper-form lock is free: another thread can take it.
inline bool PaperFormLockFree() {
  return std::async(std::launch::async, [] {
           std::unique_lock<std::recursive_mutex> l(config::PaperFormLock(), std::try_to_lock);
           return l.owns_lock();
         }).get();
}

// The "VR " forms of the print system (its forms serve every printer).
inline std::vector<std::string> VrForms() {
  std::vector<std::string> found;
  for (const auto& f : platform::spooler::Current()->Forms("Office"))
    if (f.name.rfind("VR ", 0) == 0) found.push_back(f.name);
  return found;
}

class DrivenJobFixture : public ::testing::Test {
protected:
  explicit DrivenJobFixture(const std::string& name) : name_(name) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / (name_ + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    for (const char* sub : {"in", "work", "configs"}) std::filesystem::create_directories(dir_ / sub);
    input_ = (dir_ / "in/report.doc").string();
    std::ofstream(input_) << "document";
    previous_ = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
        (dir_ / "configs").string(), {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
    ASSERT_EQ(platform::spooler::Current()->CreatePrinter("Office", std::string(platform::spooler::kNullPort),
                                                          "Varnel Converter"),
              0);
    savedHooks_ = *kernel::Hooks();
    auto hooks = savedHooks_;
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions job, bool) {
      const std::string type(kernel::RenderInputText(input));
      handed_.push_back({type, file, platform::fs::FileExists(file), std::move(job)});
      return 0;
    };
    kernel::InstallHooks(hooks);
    // The kernel counts a job's time from its start; these jobs start when
    // the test runs them.
    kernel::SetClock([] {
      return kernel::Moment{} + std::chrono::duration_cast<kernel::Moment::duration>(
                                    std::chrono::steady_clock::now() - jobStart_.load());
    });
  }
  void TearDown() override {
    kernel::SetClock({});
    kernel::InstallHooks(savedHooks_);
    platform::spooler::SetCurrent(previous_);
    std::filesystem::remove_all(dir_);
  }

  // A job of the kind as the dispatcher leaves it: the work copy made.
  config::JobOptions Job(const std::string& kind, const std::string& type) {
    config::JobOptions job;
    job.InputFile = input_;
    job.DocumentFile = (dir_ / "work" / platform::fs::ExtractFileName(input_)).string();
    platform::fs::CopyFile(input_, job.DocumentFile);
    job.WorkFolder = (dir_ / "work/").string();
    job.JobType = type;
    job.UsePrinter = "Office";
    job.FaxNumber = "555";
    job.ParserID = job.ParserInfo.ParserID = config::ParserId(kind);
    job.ParserInfo.ParserTimeout = 3;
    return job;
  }
  static void StartTheClock() { jobStart_ = std::chrono::steady_clock::now(); }

  struct Handed {
    std::string type, file;
    bool existed;
    config::JobOptions job;
  };
  static inline std::atomic<std::chrono::steady_clock::time_point> jobStart_{std::chrono::steady_clock::now()};
  std::string name_;
  std::filesystem::path dir_;
  std::string input_;
  std::shared_ptr<platform::spooler::Spooler> previous_;
  kernel::KernelHooks savedHooks_;
  std::vector<Handed> handed_;
};

}  // namespace office_test
