/*
 * Runs real mail servers for the tests and keeps them alive for as long as the test program runs.
 * The first Lab::Get makes the certificates, maildirs and password file in a temporary folder,
 * starts Dovecot and the four Python sinks, and waits until their output says they hold their
 * ports. Tests reach the servers through the ports kept in the Lab, while Put, Count, Received and
 * Recipients work straight on the files the servers share with it. A gtest environment calls Stop
 * after the last test, which ends the processes and then deletes the folder.
 */
#include "converter/kernel/tests/MailLab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

namespace mailtest {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Start makes "u1" to "u40"; a test that names a user beyond this finds neither a maildir nor a
// login.
constexpr int kUsers = 40;
constexpr uid_t kMailUid = 65534;  // the store's files belong to "nobody"
std::unique_ptr<Lab> gLab;
// Part of each maildir file name, so that two messages put within the same second do not overwrite
// each other.
std::atomic<int> gSerial{0};
// Each sink's mode, in the order of Sink.
const char* const kSinkNames[] = {"plain", "plainauth", "starttls", "smtps"};

// Binds to port 0 so that the kernel picks an unused port, then reads back which one it was. The
// socket is closed again, so the port is only likely to be free later; Start retries for that
// reason.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Needs at least two entries in argv, since the error text quotes the first two. Throwing here
// ends the setup at the step that failed, with that program's output.
void MustRun(const std::vector<std::string>& argv) {
  const tessatest::RunResult r = tessatest::Run(argv);
  if (!r.exited || r.code != 0) throw std::runtime_error("failed: " + argv[0] + " " + argv[1] + ": " + r.output);
}

// The top folder is changed on its own because the recursive iterator yields only what lies below
// it. lchown changes a link itself and not what it points to.
void ChownTree(const std::string& path) {
  ::lchown(path.c_str(), kMailUid, kMailUid);
  if (stdfs::is_directory(path))
    for (const auto& e : stdfs::recursive_directory_iterator(path)) ::lchown(e.path().c_str(), kMailUid, kMailUid);
}

// Stops the servers when the test program ends.
class LabEnvironment : public ::testing::Environment {
public:
  void TearDown() override { Lab::Stop(); }
};
// Registered while statics are initialized, so it is in place before the tests run. gtest takes
// ownership and deletes the environment, hence the bare new.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LabEnvironment);

}  // namespace

Lab& Lab::Get() {
  if (!gLab) {
    // The constructor is private, so std::make_unique could not call it.
    gLab.reset(new Lab());
    gLab->Start();
  }
  return *gLab;
}

void Lab::Stop() { gLab.reset(); }

Lab::Lab() {
  dir_ = platform::ids::MakeTempDir(platform::ids::TempFolder(), "maillab-");
  ::chmod(dir_.c_str(), 0755);  // the mail processes run as "nobody"
}

// The servers write into this folder, so they have to be gone before it is deleted.
Lab::~Lab() {
  StopServers();
  platform::fs::DeleteTree(dir_);
}

void Lab::Start() {
  const std::string d = dir_;
  // Makes a self-signed CA as a .key and .crt pair named after it. "-nodes" leaves the key without
  // a passphrase, as nobody is there to type one.
  auto ca = [&](const std::string& name) {
    MustRun({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + name + ".key", "-out", d + name + ".crt", "-days", "2", "-subj", "/CN=" + name});
  };
  ca("testca");
  ca("otherca");
  caFile = d + "testca.crt";
  otherCaFile = d + "otherca.crt";
  tessatest::WriteWholeFile(d + "ext.cnf", "subjectAltName=DNS:localhost\n");
  MustRun({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           d + "server.key", "-out", d + "server.csr", "-subj", "/CN=localhost"});
  MustRun({"/usr/bin/openssl", "x509", "-req", "-in", d + "server.csr", "-CA", caFile, "-CAkey", d + "testca.key",
           "-CAcreateserial", "-out", d + "server.crt", "-days", "2", "-extfile", d + "ext.cnf"});

  std::string passwd;
  for (int i = 1; i <= kUsers; ++i) {
    const std::string user = "u" + std::to_string(i);
    passwd += user + ":{PLAIN}" + Password(user) + "\n";
    for (const char* sub : {"new", "cur", "tmp"}) stdfs::create_directories(d + "home/" + user + "/Maildir/" + sub);
  }
  // Dovecot works on the maildirs as uid 65534 and must be able to move and delete mails in
  // folders that the test's own user has just made.
  ChownTree(d + "home");
  tessatest::WriteWholeFile(d + "passwd", passwd);
  stdfs::create_directories(d + "run");
  stdfs::create_directories(d + "state");
  // A port taken between the look and the bind (tests run side by side)
  // gets a fresh set of ports.
  for (int attempt = 1;; ++attempt) {
    if (StartServers()) return;
    StopServers();
    // Two failed rounds are retried on new ports; the third gives up and shows what the servers
    // wrote.
    if (attempt == 3)
      throw std::runtime_error("mail servers did not start: " +
                               tessatest::TryReadWholeFile(d + "dovecot.log").value_or("") +
                               tessatest::TryReadWholeFile(d + "sink-smtps.out").value_or(""));
  }
}

// The negative pid signals the child's whole process group, so that helper processes end too.
// Clearing the list lets StartServers fill it afresh on a retry.
void Lab::StopServers() {
  for (platform::process::Child& c : children_) {
    if (!c.Started()) continue;
    ::kill(-c.Pid(), SIGTERM);
    platform::process::WaitOptions w;
    w.timeLimitSeconds = tessatest::ScaledSeconds(10);
    c.Wait(w);
  }
  children_.clear();
}

// Children are added to the list as they start, so after a false return StopServers can end those
// that did come up.
bool Lab::StartServers() {
  const std::string d = dir_;
  // What an earlier attempt's servers said must not count for this one.
  stdfs::remove(d + "dovecot.log");
  for (const char* mode : kSinkNames) stdfs::remove(d + "sink-" + std::string(mode) + ".out");
  pop3 = FreePort(), pop3s = FreePort(), imap = FreePort(), imaps = FreePort();
  auto listener = [](const char* name, int port, bool ssl) {
    return std::string("  inet_listener ") + name + " {\n    address = 127.0.0.1\n    port = " + std::to_string(port) +
           "\n" + (ssl ? "    ssl = yes\n" : "") + "  }\n";
  };
  // Clear-text logins are allowed because the plain POP3 and IMAP ports are tested as well. The
  // mail location is the same Maildir folder that Put writes to and Count reads.
  const std::string conf =
      "base_dir = " + d + "run\nstate_dir = " + d + "state\nlog_path = " + d + "dovecot.log\n" +
      "protocols = imap pop3\nlisten = 127.0.0.1\nssl = yes\nssl_cert = <" + d + "server.crt\nssl_key = <" + d +
      "server.key\ndisable_plaintext_auth = no\nauth_mechanisms = plain login\nfirst_valid_uid = 100\n"
      "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d + "passwd\n}\n"
      "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" + d + "home/%u\n}\n"
      "mail_location = maildir:~/Maildir\npop3_uidl_format = %08Xu%08Xv\n"
      "service imap-login {\n" + listener("imap", imap, false) + listener("imaps", imaps, true) + "}\n" +
      "service pop3-login {\n" + listener("pop3", pop3, false) + listener("pop3s", pop3s, true) + "}\n";
  tessatest::WriteWholeFile(d + "dovecot.conf", conf);
  platform::process::StartOptions o;
  o.outputFile = d + "dovecot.out";
  o.resultChannel = false;
  // "-F" keeps Dovecot in the foreground, so the child held here is the server itself and can be
  // signalled and waited for.
  children_.push_back(platform::process::Start({"/usr/sbin/dovecot", "-F", "-c", d + "dovecot.conf"}, o));

  const std::string sink = std::string(TESSA_SOURCE_DIR) + "/converter/kernel/tests/mail/smtp_sink.py";
  // The index follows Sink: 0 plain, 1 plainauth, 2 starttls, 3 smtps. From 2 on a certificate and
  // key are passed, from 1 on a login, so plainauth gets user and password directly after its
  // mode.
  for (int i = 0; i < 4; ++i) {
    smtp_[i] = FreePort();
    const std::string out = d + "sink-" + kSinkNames[i] + "/";
    stdfs::create_directories(out);
    std::vector<std::string> argv = {"/usr/bin/python3", sink, std::to_string(smtp_[i]), out, kSinkNames[i]};
    if (i >= 2) {
      argv.push_back(d + "server.crt");
      argv.push_back(d + "server.key");
    }
    if (i >= 1) {
      argv.push_back(SmtpUser());
      argv.push_back(SmtpPassword());
    }
    o.outputFile = d + "sink-" + kSinkNames[i] + ".out";
    children_.push_back(platform::process::Start(argv, o));
  }
  // Ready only when our own servers say they hold their ports. A probe that
  // connects is not enough: a port chosen here may be taken between the look
  // and the bind by another test program's listener (one that never answers,
  // say), which the probe would take for ours. Dovecot logs "starting up"
  // only once all its listeners are bound; a sink prints "ready" only after
  // its bind. A server that could not bind says so, and the set is started
  // again on fresh ports.
  bool failed = false;
  const bool ready = tessatest::WaitUntil([&] {
    const std::string log = tessatest::TryReadWholeFile(d + "dovecot.log").value_or("");
    bool all = log.find(" starting up ") != std::string::npos;
    failed = log.find("Fatal:") != std::string::npos;
    for (const char* mode : kSinkNames) {
      const std::string out = tessatest::TryReadWholeFile(d + "sink-" + mode + ".out").value_or("");
      all = all && out.find("ready\n") != std::string::npos;
      failed = failed || out.find("Traceback") != std::string::npos;
    }
    return all || failed;
  }, 60s, 100ms);
  // The wait also ends with true when a server failed, so that a lost port costs no full minute;
  // the failure must be checked separately.
  return ready && !failed;
}

// Delivers as maildir asks: written under tmp, then renamed into new. The rename is a single step,
// so the server cannot pick up a half-written message or one that still has the wrong owner.
void Lab::Put(const std::string& user, const std::string& message) {
  const std::string name = std::to_string(::time(nullptr)) + ".M" + std::to_string(++gSerial) + "P" +
                           std::to_string(::getpid()) + ".lab";
  const std::string tmp = dir_ + "home/" + user + "/Maildir/tmp/" + name;
  tessatest::WriteWholeFile(tmp, message);
  ::lchown(tmp.c_str(), kMailUid, kMailUid);
  stdfs::rename(tmp, dir_ + "home/" + user + "/Maildir/new/" + name);
}

// Looks at the folders and not through a server, so counting changes no flags and needs no login.
// Files under tmp do not count.
size_t Lab::Count(const std::string& user) const {
  size_t n = 0;
  for (const char* sub : {"new", "cur"})
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir_ + "home/" + user + "/Maildir/" + sub)) ++n;
  return n;
}

int Lab::SmtpPort(Sink sink) const { return smtp_[int(sink)]; }

namespace {
std::vector<std::string> SinkFiles(const std::string& folder, const char* ext) {
  std::vector<std::string> out;
  for (int i = 1;; ++i) {
    const auto data = tessatest::TryReadWholeFile(folder + std::to_string(i) + ext);
    if (!data) break;
    out.push_back(*data);
  }
  return out;
}
}  // namespace

std::vector<std::string> Lab::Received(Sink sink) const {
  return SinkFiles(dir_ + "sink-" + kSinkNames[int(sink)] + "/", ".eml");
}
std::vector<std::string> Lab::Recipients(Sink sink) const {
  return SinkFiles(dir_ + "sink-" + kSinkNames[int(sink)] + "/", ".rcpt");
}

// The extra headers and the body go in as given, so both must bring their own CRLF line ends. An
// empty messageId leaves the field out, which the tests for messages without an identifier use.
std::string Message(const std::string& from, const std::string& subject, const std::string& body,
                    const std::string& extraHeaders, const std::string& messageId) {
  std::string m = extraHeaders + "From: " + from + "\r\nTo: inbox@example.com\r\nSubject: " + subject + "\r\n";
  if (!messageId.empty()) m += "Message-ID: " + messageId + "\r\n";
  m += "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + body;
  return m;
}

}  // namespace mailtest
