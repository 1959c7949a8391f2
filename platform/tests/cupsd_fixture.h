#pragma once
// A private print server for tests: cupsd on a domain socket in a temporary
// folder, with its own configuration (file devices allowed), filters run as
// the lp account. The client library and child programs are pointed at it
// (CUPS_SERVER) while it runs.
#include <sys/types.h>

#include <string>

namespace platform::testing {

class PrivateCupsd {
public:
  PrivateCupsd() = default;
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // False with the reason when the server cannot run here (tests skip then).
  bool Start(std::string* why);
  void Stop();

  // The temporary folder (ends with "/"); tests put their files below it.
  const std::string& Folder() const { return folder_; }
  const std::string& Socket() const { return socket_; }

  // Prints a file to the queue and waits until the server is done with the
  // job. True when the job completed.
  bool PrintAndWait(const std::string& queue, const std::string& file, std::string* why);

private:
  std::string folder_;
  std::string socket_;
  pid_t pid_ = -1;
  std::string oldServer_;
  bool hadServer_ = false;
};

}  // namespace platform::testing

// Starts a private server for the current test or skips it.
#define TESSA_START_CUPSD(server)                               \
  do {                                                          \
    std::string why_;                                           \
    if (!(server).Start(&why_)) GTEST_SKIP() << "no private cupsd: " << why_; \
  } while (0)
