/*
 * Runs a child whose standard output and error go to a temporary file, then reads the end of that
 * file back as trimmed, shortened lines. RunKeepingLastLine creates the file, waits for the run to
 * finish, takes the last entry from OutputLinesOf and deletes the file. OutputLinesOf takes any
 * regular file, so a caller can also use it on an output file of its own.
 */
#include "platform/process_output.h"

#include "platform/ids.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::process {

namespace {

constexpr size_t kMaxLine = 300;

std::string Cut(std::string line) {
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine) + "...";
  return line;
}

// The last 64 KiB of a file.
std::string TailOf(const std::string& file) {
  constexpr off_t kTail = 64 * 1024;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string tail;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A file of 100 KiB is read from offset 36864, so the first line returned can be the end of a
    // longer one.
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    tail.resize(size_t(st.st_size - from));
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    // pread may deliver less than asked; without this the unread rest would stay as zero bytes.
    tail.resize(got > 0 ? size_t(got) : 0);
  }
  ::close(fd);
  return tail;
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
    if (lastLine) {
      const std::vector<std::string> lines = OutputLinesOf(output);
      if (!lines.empty()) *lastLine = lines.back();
    }
    ::unlink(output.c_str());
  }
  return result;
}

std::vector<std::string> OutputLinesOf(const std::string& file) {
  const std::string tail = TailOf(file);
  std::vector<std::string> lines;
  for (size_t at = 0; at < tail.size();) {
    size_t end = tail.find_first_of("\r\n", at);
    if (end == std::string::npos) end = tail.size();
    std::string line = text::Trim(std::string_view(tail).substr(at, end - at));
    // In "a\r\nb" the empty piece between CR and LF is dropped here.
    if (!line.empty()) lines.push_back(Cut(std::move(line)));
    at = end + 1;
  }
  return lines;
}

}  // namespace platform::process
