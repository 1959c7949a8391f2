/*
 * Runs a private cupsd for the length of a test. Start checks that the server can run here, builds
 * a folder tree with two configuration files, spawns the server and polls its socket; only then
 * does it point CUPS_SERVER and the client library there. PrintAndWait needs a started server and
 * talks to that socket. Stop ends the process and deletes the folder, also after a Start that
 * failed half-way. The environment variable belongs to the whole process, so two servers at once
 * would disturb each other.
 */
#include "platform/tests/cupsd_fixture.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/fs.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

// The child inherits this environment; POSIX leaves it to the program to declare the variable.
extern char** environ;

namespace platform::testing {

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
// Upper bounds only: a server that is not up or a job that is not done by then
// fails the test instead of hanging it.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kJobLimit = std::chrono::seconds(90);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Tries a real connection, because the socket file appears on bind, before the server listens.
bool CanConnect(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back, so the copied path stays terminated.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

// The umask can take bits away from the mode given to mkdir, so chmod sets it exactly. An existing
// folder counts as failure.
bool MakeDir(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  if (::mkdir(path.c_str(), mode) != 0) return false;
  return ::chmod(path.c_str(), mode) == 0 && ::chown(path.c_str(), uid, gid) == 0;
}

}  // namespace

// Stop does nothing the second time, so calling it by hand beforehand is fine.
PrivateCupsd::~PrivateCupsd() { Stop(); }

// Each failure fills the reason, so it must not be null. What was already made is left for Stop to
// clear.
bool PrivateCupsd::Start(std::string* why) {
  if (::access(kCupsd, X_OK) != 0) {
    *why = std::string(kCupsd) + " is not installed";
    return false;
  }
  if (::geteuid() != 0) {
    *why = "the server must start as root to run its filters as lp";
    return false;
  }
  const passwd* lp = ::getpwnam("lp");
  if (!lp) {
    *why = "there is no lp account";
    return false;
  }
  // Copied now, since a later account lookup may overwrite the record getpwnam returned.
  const uid_t lpUid = lp->pw_uid;
  const gid_t lpGid = lp->pw_gid;

  // In /tmp, whatever TMPDIR says: the filters run as lp and must reach the
  // job files below this folder.
  try {
    folder_ = platform::ids::MakeTempDir("/tmp/", "tessa-cupsd-");
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  ::chmod(folder_.c_str(), 0755);
  socket_ = folder_ + "cups.sock";
  const gid_t rootGid = 0;
  // The filters' group may enter the spool folder but not list it, and may write in cache and tmp.
  // The chain stops at the first failure, so errno belongs to that folder.
  bool ok = MakeDir(folder_ + "spool", 0710, 0, lpGid) && MakeDir(folder_ + "cache", 0770, 0, lpGid) &&
            MakeDir(folder_ + "state", 0755, 0, lpGid) && MakeDir(folder_ + "tmp", 0770, lpUid, lpGid) &&
            MakeDir(folder_ + "log", 0755, lpUid, lpGid) && MakeDir(folder_ + "ppd", 0755, 0, lpGid) &&
            MakeDir(folder_ + "out", 0755, 0, rootGid);
  if (!ok) {
    *why = "cannot make the server's folders: " + std::string(std::strerror(errno));
    return false;
  }
  // No authentication and an open policy let a test manage queues and jobs without a password
  // prompt. The domain socket is the only address listened on.
  const std::string conf =
      "Listen " + socket_ + "\n"
      "LogLevel warn\n"
      "WebInterface No\n"
      "Browsing No\n"
      "DefaultAuthType None\n"
      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
      "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
      "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
      "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  // FileDevice lets a queue write its output to a file. Spool, cache, state and logs all lie below
  // the temporary folder, apart from those of the system's own server.
  const std::string files =
      "FileDevice Yes\n"
      "ServerRoot " + folder_ + "\n"
      "RequestRoot " + folder_ + "spool\n"
      "CacheDir " + folder_ + "cache\n"
      "StateDir " + folder_ + "state\n"
      "TempDir " + folder_ + "tmp\n"
      "ErrorLog " + folder_ + "log/error_log\n"
      "AccessLog " + folder_ + "log/access_log\n"
      "PageLog " + folder_ + "log/page_log\n"
      "User lp\nGroup lp\nSystemGroup root\n";
  if (!fs::WriteFile(folder_ + "cupsd.conf", conf) || !fs::WriteFile(folder_ + "cups-files.conf", files)) {
    *why = "cannot write the server's configuration";
    return false;
  }

  const std::string confPath = folder_ + "cupsd.conf";
  const std::string filesPath = folder_ + "cups-files.conf";
  const std::string outPath = folder_ + "log/cupsd.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Errors go to the same file as normal output, so it must come after descriptor 1 is opened.
  // Start quotes that file when the server ends early.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // -f keeps cupsd in the foreground, so the spawned process is the server itself and can be
  // watched and signalled by its pid. -c and -s name the two configuration files.
  std::string a0 = kCupsd, a1 = "-f", a2 = "-c", a4 = "-s";
  char* argv[] = {a0.data(), a1.data(), a2.data(), const_cast<char*>(confPath.c_str()), a4.data(),
                  const_cast<char*>(filesPath.c_str()), nullptr};
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = ::posix_spawn(&pid_, kCupsd, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // The pid is unspecified after a failed spawn, and Stop signals any value above 0.
    pid_ = -1;
    *why = std::string("cannot start cupsd: ") + std::strerror(rc);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + tessatest::Scaled(kStartLimit);
  while (!CanConnect(socket_)) {
    int status = 0;
    // A server that rejects its configuration ends at once; noticing that here saves waiting for
    // the limit. The call also reaps the process, so the pid is forgotten before the system can
    // give it to another.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "cupsd ended at start: " + fs::ReadFile(outPath, 1 << 16).value_or("");
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "cupsd did not open its socket";
      // The pid stays set here, so Stop still ends the server that never answered.
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (const char* old = ::getenv("CUPS_SERVER")) {
    hadServer_ = true;
    // Copied into a string because setenv below may invalidate what getenv returned.
    oldServer_ = old;
  }
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  // The variable reaches child programs; this call covers the library in this process, which may
  // have settled on a server already.
  cupsSetServer(socket_.c_str());
  return true;
}

void PrivateCupsd::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + tessatest::Scaled(kStartLimit);
    int status = 0;
    // waitpid gives 0 while the server still runs. Past the limit it is killed, and the blocking
    // wait that follows reaps it.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
    pid_ = -1;
    // A variable that was not set must be removed, not set to an empty string, hence the separate
    // flag.
    if (hadServer_) {
      ::setenv("CUPS_SERVER", oldServer_.c_str(), 1);
    } else {
      ::unsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);
  }
  // Outside the pid check, so the folder also goes when the server never started. The logs go with
  // it.
  if (!folder_.empty()) {
    fs::DeleteTree(folder_);
    folder_.clear();
  }
}

bool PrivateCupsd::PrintAndWait(const std::string& queue, const std::string& file, std::string* why) {
  // The socket path stands in for a host name. The 1 asks for a blocking connection, and 30000 is
  // the connect limit in milliseconds.
  http_t* http = httpConnect2(socket_.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER,
                              1, 30000, nullptr);
  if (!http) {
    *why = "cannot reach the server";
    return false;
  }
  int job = cupsPrintFile2(http, queue.c_str(), file.c_str(), "test", 0, nullptr);
  if (job <= 0) {
    *why = std::string("print refused: ") + cupsLastErrorString();
    httpClose(http);
    return false;
  }
  char uri[HTTP_MAX_URI];
  // The URI only names the job; requests still travel over the open connection, so "localhost" is
  // not looked up.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                   "/jobs/%d", job);
  const auto deadline = std::chrono::steady_clock::now() + tessatest::Scaled(kJobLimit);
  int state = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(http, request, "/");
    // If a reply lacks the attribute, the state from the last round is kept and the loop asks
    // again. cupsDoRequest frees the request, so only the response is deleted here.
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
    ippDelete(response);
    // The job states are ordered: stopped is 6, canceled 7, aborted 8 and completed 9, while
    // pending, held and processing lie below. A stopped job would not go on by itself, so it ends
    // the wait too.
    if (state >= IPP_JSTATE_STOPPED) break;
    std::this_thread::sleep_for(kPoll);
  }
  httpClose(http);
  // Running out of time ends here as well, with the last state seen, or 0 if none was read. The
  // log is read now because Stop deletes it.
  if (state != IPP_JSTATE_COMPLETED) {
    *why = "job ended in state " + std::to_string(state) + "; server log: " +
           fs::ReadFile(folder_ + "log/error_log", 1 << 16).value_or("");
    return false;
  }
  return true;
}

}  // namespace platform::testing
