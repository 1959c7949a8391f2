/*
 * Replaces the converter's printer and its driver description in one run, writing each step to a
 * log. RunQueuePick first reads and checks the new description, and only then deletes the old
 * printer and the installed copy, so a bad source changes nothing there. It then copies the
 * description, creates the printer and makes it the default. StepLog holds the open log file and
 * silently drops lines once it has none, so logging never decides the result.
 */
#include "setup/QueuePick.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "converter/config/PrinterUtils.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace setup {

namespace {

namespace fs = platform::fs;
namespace sp = platform::spooler;

// Each step leaves a line "text " or "label value "; a log that cannot be
// made leaves the run going without one.
class StepLog {
public:
  StepLog() = default;
  explicit StepLog(const std::string& path) {
    // Made anew each run and never through a link: an old file goes, a link
    // or anything else in its place stays and the run has no log.
    if (!fs::RemoveRegularFile(path)) return;
    // O_EXCL makes the open fail if something has taken the name again since the removal; the run
    // then has no log here.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  ~StepLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  StepLog(const StepLog&) = delete;
  StepLog& operator=(const StepLog&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

  void Line(std::string_view text) { Write(std::string(text) + " \n"); }
  void Line(std::string_view label, std::string_view value) {
    Write(std::string(label) + " " + std::string(value) + " \n");
  }

private:
  void Write(const std::string& line) {
    if (fd_ < 0) return;
    // A short write counts as a failure too: the log is closed and later lines are dropped.
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ::close(fd_);
      // Keeps the destructor from closing the same descriptor again.
      fd_ = -1;
    }
  }

  int fd_ = -1;
};

// Tries the log folder, then the program folder, and skips one that is empty or can't be made. The
// result is never null: at worst it is a log that drops its lines.
std::unique_ptr<StepLog> OpenStepLog(const QueuePickPlaces& places) {
  for (const std::string& folder : {places.logFolder, places.programFolder}) {
    if (folder.empty() || !fs::ForceDirectories(folder)) continue;
    auto log = std::make_unique<StepLog>(folder + "printer.log");
    if (log->IsOpen()) return log;
  }
  return std::make_unique<StepLog>();
}

struct SystemNames {
  std::string release;  // "6.1.0-18-amd64"
  std::string major;    // "6"
  std::string minor;    // "1"
  std::string machine;  // "x86_64"
};

SystemNames ReadSystemNames() {
  SystemNames names;
  utsname u{};
  if (::uname(&u) != 0) return names;
  names.release = u.release;
  names.machine = u.machine;
  const size_t dot = names.release.find('.');
  names.major = names.release.substr(0, dot);
  if (dot != std::string::npos) {
    const size_t next = names.release.find_first_not_of("0123456789", dot + 1);
    // For "6.1.0-18-amd64" the dot is at 1 and the next non-digit at 3, so one character, "1", is
    // taken.
    names.minor = names.release.substr(dot + 1, next == std::string::npos ? next : next - dot - 1);
  }
  return names;
}

bool Is64Bit(std::string_view machine) {
  return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
         machine == "riscv64" || machine == "loongarch64" || machine == "mips64";
}

void Report(StepLog& log, std::string* err, const char* message) {
  log.Line(message);
  *err += std::string(message) + "\n";
}

}  // namespace

int RunQueuePick(sp::Spooler& spooler, const QueuePickPlaces& places, std::string* err) {
  const std::unique_ptr<StepLog> log = OpenStepLog(places);
  log->Line("-- Start --");
  // The run goes on to the check below, which ends it with the driver message, so err gets two
  // lines in this case.
  if (places.installFolder.empty()) *err += "No windows directory\n";

  // The replacement is checked before anything installed is removed.
  const std::string source = places.programFolder + config::kConverterPpd;
  const auto ppd = fs::ReadFile(source, sp::kMaxPpdSize);
  if (places.installFolder.empty() || !ppd || !sp::PpdIsPostScript(*ppd)) {
    Report(*log, err, kDriverMessage);
    return 1;
  }
  const std::string driverFolder = places.installFolder + "drivers/";
  const std::string driver = driverFolder + config::kConverterPpd;

  log->Line("Remove VarnelConverter");
  if (spooler.PrinterExists(config::kConverterPrinter)) spooler.DeletePrinter(config::kConverterPrinter);
  log->Line("Delete Printer Driver");
  fs::RemoveRegularFile(driver);

  log->Line("Printer Directory", fs::ExcludeTrailingSlash(driverFolder));
  log->Line("App Directory", places.programFolder);
  const SystemNames names = ReadSystemNames();
  log->Line("-- System Version --", names.release);
  log->Line("-- Version HI--", names.minor);
  log->Line("-- Version LO--", names.major);
  log->Line("-- PROCESSOR_ARCHITECTURE --", names.machine);
  log->Line("-- PROCESSOR_IDENTIFIER --", names.machine);
  log->Line("-- PROCESSOR_IDENTIFIER_ARCH --", names.machine);
  log->Line("-- Windows Path --", places.installFolder);
  if (Is64Bit(names.machine)) log->Line("-- x64 enabled --");

  int code = 0;
  // A failed copy is reported and fixes the result at 1, but the printer is still added, as the
  // old one is already gone.
  if (!fs::ForceDirectories(driverFolder) || !fs::CopyFile(source, driver)) {
    Report(*log, err, kDriverMessage);
    code = 1;
  }
  if (spooler.CreatePrinter(config::kConverterPrinter, std::string(sp::kNullPort), config::kConverterPrinter) !=
      sp::kOk) {
    log->Line("Add Printer Failed");
    Report(*log, err, kPrinterMessage);
    return 1;
  }
  // The printer is added as the default printer.
  if (!spooler.SetSystemDefaultPrinter(config::kConverterPrinter)) {
    Report(*log, err, kDefaultMessage);
    code = 1;
  }
  return code;
}

}  // namespace setup
