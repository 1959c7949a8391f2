#include "platform/process_output.h"

#include "platform/ids.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::process {

namespace {

// The last line of a file that is not blank, read from its last 64 KiB.
std::string LastLineOf(const std::string& file) {
  constexpr off_t kTail = 64 * 1024;
  constexpr size_t kMaxLine = 300;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string tail;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    tail.resize(size_t(st.st_size - from));
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? size_t(got) : 0);
  }
  ::close(fd);
  const size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  const size_t newline = tail.find_last_of("\r\n", end);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  std::string line = text::Trim(std::string_view(tail).substr(begin, end + 1 - begin));
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine) + "...";
  return line;
}

}  // namespace

Result RunKeepingLastLine(const std::vector<std::string>& argv, StartOptions options, const WaitOptions& wait,
                          const std::string& folder, std::string* lastLine) {
  if (lastLine) lastLine->clear();
  std::string output;
  try {
    output = ids::MakeTempFile(folder.empty() ? ids::TempFolder() : folder, ".said-", ".out");
    options.outputFile = output;
  } catch (const std::exception&) {
    // Without the file the child still runs; only its words are lost.
  }
  const Result result = Run(argv, options, wait);
  if (!output.empty()) {
    if (lastLine) *lastLine = LastLineOf(output);
    ::unlink(output.c_str());
  }
  return result;
}

}  // namespace platform::process
