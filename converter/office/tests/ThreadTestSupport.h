#pragma once
// What the tests of the parser threads share: a thread whose Execute the
// test calls itself, and the kernel's clock counting from the job's start.
#include "converter/kernel/ParserThread.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace officetest {

template <class T>
class Exposed : public T {
public:
  using T::T;
  using T::Execute;
};

// Installs the kernel's clock for the test's lifetime; Start() marks the
// start of the job that runs next (no dispatcher notes it here).
class JobClock {
public:
  JobClock() {
    kernel::SetClock([this] {
      return kernel::Moment{} + std::chrono::duration_cast<kernel::Moment::duration>(
                                    std::chrono::steady_clock::now() - start_.load());
    });
  }
  ~JobClock() { kernel::SetClock({}); }
  JobClock(const JobClock&) = delete;
  JobClock& operator=(const JobClock&) = delete;
  void Start() { start_ = std::chrono::steady_clock::now(); }

private:
  std::atomic<std::chrono::steady_clock::time_point> start_{std::chrono::steady_clock::now()};
};

// Runs one job of kind T on this thread; its result.
template <class T>
int32_t RunJob(JobClock& clock, const config::JobOptions& job) {
  auto thread = std::make_shared<Exposed<T>>(job);
  clock.Start();
  thread->Execute();
  return thread->ResultCode.load();
}

// The words on the first page of a PDF or PostScript file, as tesseract reads
// them off Ghostscript's rendering (printed pages carry glyphs, not text).
inline std::string ReadFirstPage(const std::string& file) {
  const std::string png = file + ".png";
  tessatest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r200",
                  "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + png, file});
  tessatest::RunOptions one;
  one.environment = {"OMP_THREAD_LIMIT=1"};
  return tessatest::Run({"/usr/bin/tesseract", png, "-"}, one).output;
}

}  // namespace officetest
