// Mail accounts in and notification mail out, against a private Dovecot and
// SMTP sinks on loopback (MailLab).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "converter/config/JobTicket.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MailAccounts.h"
#include "converter/kernel/MailSender.h"
#include "converter/kernel/MailWatcher.h"
#include "converter/kernel/ParserThread.h"
#include "tests/support/InstallRoot.h"
#include "converter/kernel/tests/MailLab.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kernel {
namespace {

namespace stdfs = std::filesystem;
namespace text = platform::text;
using kerneltest::ReadAll;
using kerneltest::WaitFor;
using kerneltest::WriteAll;
using mailtest::Lab;
using mailtest::Sink;
using namespace std::chrono_literals;

// An installation whose log goes to its log folder; the lab's CA is trusted.
struct MailRoot : kerneltest::Root {
  // The default argument starts the lab if no test has used it yet. The ini file must be written
  // before the settings are loaded from it. The remembered message ids are shared by the whole
  // program, so they are emptied here; otherwise ids from an earlier test could keep a message
  // from being fetched.
  explicit MailRoot(const std::string& caFile = Lab::Get().caFile) {
    WriteAll(path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nMailCAFile=" + caFile + "\r\n");
    config::LoadProgramPaths();
    config::LoadSettings(false);
    MailIds().Assign({});
  }
  // The published account list outlives this object, so it is emptied; its accounts point into
  // this installation's folder.
  ~MailRoot() { PublishMailAccounts({}); }
  bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // No password of the lab appears in the log.
  void ExpectNoSecretsInLog(const std::vector<std::string>& users) const {
    const std::string log = Log();
    for (const std::string& u : users) EXPECT_EQ(log.find(Lab::Password(u)), std::string::npos) << log;
    EXPECT_EQ(log.find(Lab::SmtpPassword()), std::string::npos) << log;
  }
};

// Account types are 0 POP3, 1 POP3 over TLS, 2 IMAP and 3 IMAP over TLS, in the order of the
// array. The type must be in that range, as it is used as an index unchecked.
int PortOf(int type) {
  Lab& lab = Lab::Get();
  const int ports[] = {lab.pop3, lab.pop3s, lab.imap, lab.imaps};
  return ports[type];
}

// A working account that the tests change one field at a time. Its address is "localhost" because
// the server certificate carries only that name, and its notices go to the sink that asks for no
// login.
EmailAccount Account(int type, const std::string& user, const std::string& in) {
  EmailAccount a;
  a.Address = "localhost";
  a.AccountType = type;
  a.Port = std::to_string(PortOf(type));
  a.UserName = user;
  a.Password = Lab::Password(user);
  a.InputFolder = in;
  a.FileMask = "#subject#";
  // Asks for a ticket beside each saved message. Tests that turn it off find only the .eml file in
  // the input folder.
  a.EmailBack = true;
  a.SMTPaddress = "localhost";
  a.SMTPport = std::to_string(Lab::Get().SmtpPort(Sink::Plain));
  a.FROMaddress = "converter@example.com";
  return a;
}

// Replaces the whole list, so just this account is polled. The pass runs within the call, and
// tests look at the folders as soon as it returns.
void Poll(const EmailAccount& a) {
  PublishMailAccounts({a});
  PollMailAccounts();
}

std::vector<std::string> Names(const std::string& folder) { return kerneltest::Names(folder); }

// The independent reading of a sent message: Python's own mail parser.
struct Parsed {
  std::string subject, body;
  std::vector<std::string> attachments;
};
// The script prints the subject on the first line, the attachment names joined by "|" on the
// second and the body on the rest; the code below takes the output apart in that order.
Parsed ParseWithPython(const std::string& message, const std::string& folder) {
  WriteAll(folder + "sent.eml", message);
  const std::string script =
      "import email, email.policy, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "print(m['subject'])\n"
      "print('|'.join(p.get_filename() for p in m.iter_attachments()))\n"
      "b = m.get_body(('plain',))\n"
      "print(b.get_content().strip() if b else '')\n";
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/python3", "-c", script, folder + "sent.eml"});
  EXPECT_EQ(r.code, 0) << r.output;
  Parsed p;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = r.output.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(r.output.substr(start, nl - start));
  // With fewer lines the script failed, and the empty result makes the caller's comparisons fail
  // instead of reading past the end.
  if (lines.size() >= 3) {
    p.subject = lines[0];
    // "a.png|b.png" gives two names: the first ends at the bar, the second runs to the end of the
    // line and stops the loop. An empty line is skipped altogether, since it would otherwise count
    // as one attachment without a name.
    for (size_t s = 0, bar; !lines[1].empty(); s = bar + 1) {
      bar = lines[1].find('|', s);
      p.attachments.push_back(lines[1].substr(s, bar == std::string::npos ? std::string::npos : bar - s));
      if (bar == std::string::npos) break;
    }
    // The lines are joined by a bare "\n", so a body sent with CRLF is compared in that form.
    for (size_t i = 2; i < lines.size(); ++i) p.body += (i > 2 ? "\n" : "") + lines[i];
  }
  return p;
}

// The flags of every message in the user's inbox, as Dovecot tells Python's
// own IMAP client (the mailbox opened read-only, so the look changes nothing).
std::string ImapFlags(const std::string& user) {
  // Asking the server and not the file names shows the flags as any other mail client would see
  // them.
  const std::string script =
      "import imaplib, sys\n"
      "m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))\n"
      "m.login(sys.argv[2], sys.argv[3])\n"
      "m.select('INBOX', readonly=True)\n"
      "typ, data = m.fetch('1:*', '(FLAGS)')\n"
      "print(typ, b' '.join(d for d in data if isinstance(d, bytes)).decode())\n"
      "m.logout()\n";
  const tessatest::RunResult r = tessatest::Run(
      {"/usr/bin/python3", "-c", script, std::to_string(Lab::Get().imap), user, Lab::Password(user)});
  EXPECT_EQ(r.code, 0) << r.output;
  return r.output;
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A scripted POP3 server on loopback (tests/mail/scripted_pop3.py in the
// given mode) that records the commands it was sent.
struct ScriptedPop3 {
  std::string commands, port;
  platform::process::Child child;
  // The server chooses its own port and prints it as its first line of output, which is how the
  // test learns where to connect.
  ScriptedPop3(const std::string& folder, const std::string& mode) : commands(folder + "commands.txt") {
    platform::process::StartOptions o;
    o.outputFile = folder + "pop3.out";
    o.resultChannel = false;
    child = platform::process::Start(
        {"/usr/bin/python3", std::string(TESSA_SOURCE_DIR) + "/converter/kernel/tests/mail/scripted_pop3.py", mode,
         commands},
        o);
    // Waiting for the line end, and not just for some output, keeps a half-written port number
    // from being read.
    EXPECT_TRUE(WaitFor([&] { return ReadAll(o.outputFile).find('\n') != std::string::npos; }, 60s));
    port = text::Trim(ReadAll(o.outputFile));
  }
  std::string Said() const { return ReadAll(commands); }
};

// ---- fetching ----------------------------------------------------------------------------------------
TEST(MailFetch, EachAccountTypeSavesTicketAndMessageAndEmptiesTheMailbox) {
  struct Case {
    int type;
    const char* user;
  } cases[] = {{0, "u1"}, {1, "u2"}, {2, "u3"}, {3, "u4"}};
  // Each type has a user and an installation of its own, so the expected file names and the count
  // of two messages do not depend on the round before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MailRoot root;
    Lab& lab = Lab::Get();
    // One sender has a display name and the message an id, the other is a bare address without
    // one. Both tickets must hold just the address to reply to.
    const std::string first = mailtest::Message("Bob Sender <bob@example.com>", "Report 1", "one\r\n", "",
                                                "<r1@example.com>");
    const std::string second = mailtest::Message("carol@example.com", "Report 2", "two\r\n");
    lab.Put(c.user, first);
    lab.Put(c.user, second);
    EmailAccount a = Account(c.type, c.user, root.In());
    a.SMTPpassword = Lab::SmtpPassword();
    Poll(a);
    // Each message gives two files: the message itself and its ticket, which has the same name
    // with ".$$$" added.
    EXPECT_EQ(Names(root.In()),
              (std::vector<std::string>{"Report 1.eml", "Report 1.eml.$$$", "Report 2.eml", "Report 2.eml.$$$"}))
        << root.Log();
    EXPECT_EQ(ReadAll(root.In() + "Report 1.eml"), first);
    EXPECT_EQ(ReadAll(root.In() + "Report 2.eml"), second);
    const platform::ini::TIniFile ticket(root.In() + "Report 1.eml.$$$");
    EXPECT_EQ(ticket.ReadString("JO", "SMTP_TO_ADDRESS", ""), "bob@example.com");
    EXPECT_EQ(ticket.ReadString("JO", "SMTP_ADDRESS", ""), "localhost");
    EXPECT_EQ(ticket.ReadString("EMAIL", "GroupInOneFolder", ""), "true");
    // The ticket holds the password in scrambled form. The file is UTF-16, so the next check
    // converts it first; searching the raw bytes would miss a readable password and pass.
    EXPECT_EQ(ticket.ReadString("JO", "SMTP_PASSWORD", ""), config::ScramblePassword(Lab::SmtpPassword()));
    EXPECT_EQ(platform::text::Utf16LeBytesToUtf8(ReadAll(root.In() + "Report 1.eml.$$$")).find(Lab::SmtpPassword()),
              std::string::npos);
    EXPECT_EQ(ticket.ReadString("JO", "SMTP_ERROR_BODY", ""), "There was an error converting #filename#!");
    EXPECT_EQ(platform::ini::TIniFile(root.In() + "Report 2.eml.$$$").ReadString("JO", "SMTP_TO_ADDRESS", ""),
              "carol@example.com");
    // Only the owner may read a ticket, because it carries the login for the mail server.
    EXPECT_EQ(tessatest::ModeOf(root.In() + "Report 1.eml.$$$") & 0777, 0600u);
    // No copy is to be left, so both messages must be gone from the server once they are saved.
    EXPECT_EQ(lab.Count(c.user), 0u) << root.Log();
    EXPECT_TRUE(root.LogHas("Connecting to: localhost"));
    EXPECT_TRUE(root.LogHas("Found 2 email message(s)"));
    EXPECT_TRUE(root.LogHas("Disconnecting from: localhost"));
    EXPECT_TRUE(root.JobFolders().empty());
    root.ExpectNoSecretsInLog({c.user});
  }
}

// Three passes over the same mailbox: the first takes all three messages, the second none, and the
// third none after the ids were reloaded from disk. It runs over POP3 and IMAP, as each has its
// own way to tell messages apart.
TEST(MailFetch, LeaveACopyFetchesNothingTwiceAndIdentifiesMessagesWithoutId) {
  for (auto [type, user] : {std::pair{0, "u5"}, std::pair{2, "u6"}}) {
    SCOPED_TRACE(type);
    MailRoot root;
    Lab& lab = Lab::Get();
    lab.Put(user, mailtest::Message("a@example.com", "With id", "x\r\n", "", "<keep1@example.com>"));
    lab.Put(user, mailtest::Message("b@example.com", "No id one", "y\r\n"));
    lab.Put(user, mailtest::Message("c@example.com", "No id two", "z\r\n"));
    EmailAccount a = Account(type, user, root.In());
    a.LeaveACopy = true;
    a.EmailBack = false;
    Poll(a);
    EXPECT_EQ(Names(root.In()), (std::vector<std::string>{"No id one.eml", "No id two.eml", "With id.eml"}))
        << root.Log();
    if (type == 2) {
      // Left on the server as they were: read by nobody yet.
      const std::string flags = ImapFlags(user);
      EXPECT_EQ(Occurrences(flags, "FLAGS"), 3u) << flags;
      EXPECT_EQ(flags.find("\\Seen"), std::string::npos) << flags;
    }
    // With the folder emptied, any file found after the next pass can only come from a second
    // fetch.
    for (const std::string& n : Names(root.In())) stdfs::remove(root.In() + n);
    PollMailAccounts();
    EXPECT_TRUE(Names(root.In()).empty()) << root.Log();
    EXPECT_EQ(lab.Count(user), 3u);
    // Remembered across a restart.
    const std::string ids = ReadAll(MailIdsFileName());
    EXPECT_NE(ids.find("<keep1@example.com>\r\n"), std::string::npos) << ids;
    // Forgetting the ids and reading them back from the file stands for a restart of the program.
    MailIds().Assign({});
    LoadMailIds();
    // Three entries show that the two messages without a Message-ID were remembered too, by some
    // other identifier.
    EXPECT_EQ(MailIds().Size(), 3u);
    PollMailAccounts();
    EXPECT_TRUE(Names(root.In()).empty());
  }
}

// The three accounts share a mailbox, so the log has to tell them apart. The scheduled one gets an
// address of its own that would show up on a connection, and for the paused one the test checks
// that "localhost" was contacted once only.
TEST(MailFetch, PausedAndOutOfScheduleAccountsAreNotPolled) {
  MailRoot root;
  EmailAccount paused = Account(0, "u14", root.In());
  paused.Status = 1;
  EmailAccount scheduled = Account(0, "u14", root.In());
  scheduled.Address = "scheduled.invalid";
  scheduled.Status = 2;
  scheduled.Schedule.Enabled = true;  // no day of the week is switched on
  EmailAccount active = Account(0, "u14", root.In());
  PublishMailAccounts({paused, scheduled, active});
  PollMailAccounts();
  const std::string log = root.Log();
  EXPECT_EQ(log.find("Connecting to: scheduled.invalid"), std::string::npos) << log;
  // Only the active account was polled.
  EXPECT_EQ(log.find("Connecting to: localhost"), log.rfind("Connecting to: localhost"));
  // Needed beside the check above, which also holds when the text is missing, because both
  // searches then return npos.
  EXPECT_NE(log.find("Connecting to: localhost"), std::string::npos);
}

// A service instance whose starter restarts it after LimitConversions
// conversions fetches nothing once the conversions ended and under way
// reach the limit: the messages wait on the server for the next instance.
TEST(MailFetch, AtTheLimitOfConversionsMessagesWaitOnTheServer) {
  MailRoot root;
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConversions", 2);
  }
  config::LoadSettings(true);
  ::setenv(config::kStarterCountsVariable, "1", 1);
  // A global switch, set so that this program counts as a service instance. It is put back at the
  // end, as the other tests do not run in that role.
  ServiceRole = true;
  Lab& lab = Lab::Get();
  lab.Put("u31", mailtest::Message("bob@example.com", "Report 1", "one\r\n"));
  lab.Put("u31", mailtest::Message("bob@example.com", "Report 2", "two\r\n"));
  // The limit is 2. The sums 2+0, 1+1 and 0+2 reach it, so both messages stay; 1+0 is below it, so
  // both are taken. That case has to come last, because it empties the mailbox the others need
  // full.
  const struct {
    int32_t converted, underWay;
    size_t left;  // messages on the server after the pass
  } cases[] = {{2, 0, 2}, {1, 1, 2}, {0, 2, 2}, {1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.converted << " converted, " << c.underWay << " under way");
    {
      std::lock_guard<std::mutex> lock(CountersLock());
      SharedCounters().ConvertedDocs = c.converted;
      SharedCounters().ConversionsUnderWay = c.underWay;
    }
    Poll(Account(0, "u31", root.In()));
    EXPECT_EQ(lab.Count("u31"), c.left) << root.Log();
    // With two left the folder is empty; with none left it holds 2 * 2 = 4 files, a message and a
    // ticket for each.
    EXPECT_EQ(Names(root.In()).size(), 2 * (2 - c.left)) << root.Log();
    // At the limit the server is not even contacted, so the log has no connection line.
    EXPECT_EQ(root.LogHas("Connecting to: localhost"), c.left == 0) << root.Log();
  }
  {
    std::lock_guard<std::mutex> lock(CountersLock());
    // The counters are shared by the whole program; left as they are, they would carry this test's
    // numbers into later ones.
    SharedCounters() = {};
  }
  ServiceRole = false;
}

// The limit is given in units of 1024 bytes: 100 allows 102400. A message of exactly that size is
// taken, and one of 102401 bytes is answered with the size notice.
TEST(MailFetch, SizeLimitTakesTheLimitAndSendsTheSizeNoticeForOneByteMore) {
  MailRoot root;
  Lab& lab = Lab::Get();
  // The sinks serve every test of the program and keep what they received, so tests compare with a
  // count taken beforehand and not with a fixed number.
  const size_t before = lab.Received(Sink::Plain).size();
  // Builds a message of exactly the wanted size. The body grows in lines of at most 998 characters
  // plus CRLF, the last one shortened to fit.
  auto sized = [](const std::string& from, const std::string& subject, size_t total) {
    std::string m = mailtest::Message(from, subject, "");
    std::string body;
    while (m.size() + body.size() + 2 < total) body += std::string(std::min<size_t>(998, total - m.size() - body.size() - 2), 'x') + "\r\n";
    // The loop can stop one or two bytes short, so the body is brought to the exact length here.
    // The next line then makes sure that it still ends in CRLF.
    body.resize(total - m.size());
    if (body.size() >= 2) body.replace(body.size() - 2, 2, "\r\n");
    return m + body;
  };
  const std::string fits = sized("Ann <ann@example.com>", "fits", 102400);
  const std::string over = sized("Sam <sam@example.com>", "over", 102401);
  // The test turns on a single byte, so it stops here if the helper missed the size.
  ASSERT_EQ(fits.size(), 102400u);
  ASSERT_EQ(over.size(), 102401u);
  lab.Put("u7", fits);
  lab.Put("u7", over);
  EmailAccount a = Account(2, "u7", root.In());
  a.MaxSize = 100;
  a.SIZEsubject = "Too big #filename#!";
  Poll(a);
  EXPECT_EQ(Names(root.In()), (std::vector<std::string>{"fits.eml", "fits.eml.$$$"})) << root.Log();
  EXPECT_EQ(ReadAll(root.In() + "fits.eml"), fits);
  ASSERT_TRUE(WaitFor([&] { return lab.Received(Sink::Plain).size() == before + 1; }, 60s)) << root.Log();
  EXPECT_EQ(lab.Recipients(Sink::Plain).back(), "sam@example.com");
  const Parsed notice = ParseWithPython(lab.Received(Sink::Plain).back(), root.path);
  // The placeholder for the file name is replaced by nothing, because a message that is too large
  // is not saved under any name.
  EXPECT_EQ(notice.subject, "Too big !");
  EXPECT_EQ(notice.body, "The file(s) you sent for conversion exceed the specified size limitation!");
  // The refused message is removed as well; otherwise each later pass would send its sender
  // another notice.
  EXPECT_EQ(lab.Count("u7"), 0u);
}

TEST(MailFetch, CertificateOfAnotherHostOrCaIsRefused) {
  struct Case {
    const char* address;
    bool otherCa;
  } cases[] = {{"127.0.0.1", false}, {"localhost", true}};
  Lab& lab = Lab::Get();
  lab.Put("u8", mailtest::Message("x@example.com", "secret", "x\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    MailRoot root(c.otherCa ? Lab::Get().otherCaFile : Lab::Get().caFile);
    // Just the two types that use TLS from the start, since there is no certificate to check on
    // the plain ports.
    for (int type : {1, 3}) {
      EmailAccount a = Account(type, "u8", root.In());
      a.Address = c.address;
      Poll(a);
      EXPECT_TRUE(Names(root.In()).empty());
    }
    const std::string log = root.Log();
    EXPECT_NE(log.find("Connecting to: " + std::string(c.address)), std::string::npos);
    // The count of messages is logged after a successful login, so its absence shows that the
    // session ended before that.
    EXPECT_EQ(log.find("Found "), std::string::npos) << log;
    EXPECT_TRUE(log.find("certificate") != std::string::npos || log.find("SSL") != std::string::npos) << log;
    EXPECT_EQ(lab.Count("u8"), 1u);
    root.ExpectNoSecretsInLog({"u8"});
  }
}

// Two ways for a save to fail, over POP3 and IMAP. After each the message must still be on the
// server, and at the end a proper pass must deliver it unchanged.
TEST(MailFetch, FailedSavesLeaveTheMessageForALaterPass) {
  MailRoot root;
  Lab& lab = Lab::Get();
  // The 20000 bytes of body are well above the 4096 byte limit on file size set below, so writing
  // breaks off in the middle of the message.
  const std::string message = mailtest::Message("d@example.com", "kept", std::string(20000, 'k') + "\r\n");
  lab.Put("u9", message);
  for (int type : {0, 2}) {
    SCOPED_TRACE(type);
    EmailAccount a = Account(type, "u9", root.In());
    {
      // A full disk: the fetch into the work root fails half-way.
      tessatest::ScopedFileSizeLimit full(4096);
      Poll(a);
    }
    EXPECT_TRUE(Names(root.In()).empty());
    EXPECT_TRUE(root.LogHas("Error fetching the mail message 1 from localhost")) << root.Log();
    // An input folder that cannot be made.
    WriteAll(root.path + "notafolder", "x");
    // The parent is a plain file, so the folder cannot be made by any user, root included. Taking
    // away permissions would not stop root.
    a.InputFolder = root.path + "notafolder/in/";
    Poll(a);
    EXPECT_TRUE(root.LogHas("Error: unable to save the mail message in " + a.InputFolder)) << root.Log();
    EXPECT_EQ(lab.Count("u9"), 1u);
    // A failed save must not leave its work folder behind either.
    EXPECT_TRUE(root.JobFolders().empty());
  }
  Poll(Account(2, "u9", root.In()));
  EXPECT_EQ(ReadAll(root.In() + "kept.eml"), message);
  EXPECT_EQ(lab.Count("u9"), 0u);
}

// The odd messages must be saved byte for byte and not repaired or cut, and two messages with one
// subject must not overwrite each other.
TEST(MailFetch, HostileMessagesAreBoundedAndTakenNeverTheSameName) {
  // A header without end, a header line of 300 KB, broken MIME, and two
  // messages of one subject; once fetched whole, once through the header look.
  std::string endless = "From: e@example.com\r\nSubject: endless\r\n";
  while (endless.size() < 300 * 1024) endless += "X-Filler: " + std::string(70, 'f') + "\r\n";
  const std::string longLine = "From: l@example.com\r\nSubject: long\r\nX-Long: " + std::string(300 * 1024, 'l') +
                               "\r\n\r\nbody\r\n";
  const std::string broken = "From: b@example.com\r\nSubject: broken\r\nContent-Type: multipart/mixed; boundary=\r\n\r\n--\r\n--x";
  for (auto [type, user] : {std::pair{0, "u10"}, std::pair{2, "u13"}}) {
    SCOPED_TRACE(type);
    MailRoot root;
    Lab& lab = Lab::Get();
    for (const std::string& m : {endless, longLine, broken, mailtest::Message("t@example.com", "twin", "1\r\n"),
                                 mailtest::Message("t@example.com", "twin", "2\r\n")})
      lab.Put(user, m);
    EmailAccount a = Account(type, user, root.In());
    a.LeaveACopy = type == 2;
    a.EmailBack = false;
    Poll(a);
    // "twin (2).eml" comes before "twin.eml" because the names are sorted and a space sorts before
    // a dot.
    EXPECT_EQ(Names(root.In()), (std::vector<std::string>{"broken.eml", "endless.eml", "long.eml", "twin (2).eml", "twin.eml"}))
        << root.Log();
    EXPECT_EQ(ReadAll(root.In() + "endless.eml"), endless);
    EXPECT_EQ(ReadAll(root.In() + "long.eml"), longLine);
  }
}

// ---- names and dates --------------------------------------------------------------------------------------
TEST(MailNames, FileMasksGiveTheirNames) {
  // Names and dates use local time, so the zone is fixed: one hour ahead of UTC in winter and two
  // in summer, wherever the tests run.
  tessatest::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  platform::mail::HeaderFields h;
  h.date = "Wed, 16 Dec 2026 14:05:09 +0100";
  const Moment date = ParseMailDate(h);
  struct Case {
    const char* mask;
    const char* subject;
    const char* name;
  } cases[] = {
      {"#date#", "s", "2026-12-16 02-05-09 PM.eml"},
      {"  ", "s", "2026-12-16 02-05-09 PM.eml"},
      {"#FORMATTED_DATE#yyyymmdd#_#subject#", "Q4: report/final", "20261216_Q4 reportfinal.eml"},
      {"#subject##REMOVE=ab#", "Abacus Bar", "cus r#.eml"},
      {"#msgid#-#from#", "s", "id1@example.com-bob@example.com.eml"},
      {"#FORMATTED_DATE#ENGdddd mmmm d#", "s", "Wednesday December 16.eml"},
      {"#subject#", "../../etc/passwd", "....etcpasswd.eml"},
      {"#subject#", "", "message.eml"},
  };
  // Characters that cannot stand in a file name are dropped: "Q4: report/final" becomes "Q4
  // reportfinal". REMOVE=ab takes out both letters in either case, so "Abacus Bar" leaves "cus r",
  // followed by the mask's closing "#". A blank mask gives the date, and an empty subject gives
  // "message".
  for (const Case& c : cases) {
    h.subject = c.subject;
    h.messageId = "<id1@example.com>";
    // For "../../etc/passwd" dropping the slashes gives "....etcpasswd.eml", and cutting the
    // leading dots then leaves "etcpasswd.eml", which stays inside the input folder.
    std::string expected = c.name;
    // A name never starts with ".".
    while (expected.front() == '.') expected.erase(expected.begin());
    EXPECT_EQ(MailFileName(c.mask, h, "bob@example.com", date), expected) << c.mask;
  }
  h.subject = "";
  for (int i = 0; i < 200; ++i) h.subject += "\xC3\xA9";  // 400 bytes of "é"
  // The name has to be shortened, and each "é" takes two bytes; a cut between them would leave
  // invalid UTF-8, which the checks below would notice.
  const std::string longName = MailFileName("#subject#", h, "", date);
  EXPECT_LE(longName.size() + 4, 255u);  // room for the ticket's ".$$$"
  EXPECT_TRUE(platform::text::IsValidUtf8(longName));
  EXPECT_TRUE(longName.ends_with(".eml"));
}

TEST(MailDates, NumericZonesAreReadAndNamedZonesLeftToTheLibrary) {
  tessatest::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* header;
    const char* local;
  } cases[] = {
      {"Wed, 16 Dec 2026 10:20:30 +0100 (CET)", "2026-12-16 10:20:30"},
      {"16 Dec 2026 09:20:30 -0000", "2026-12-16 10:20:30"},
      {"Thu, 17 Dec 2026 01:00:00 +0530", "2026-12-16 20:30:00"},
      {"Wed, 16 Dec 2026 10:20:30 EST", "2026-12-16 16:20:30"},
      {"Wed, 01 Jul 2026 10:00:00 GMT", "2026-07-01 12:00:00"},
      {"12/16/2026 2:05:09 PM", "2026-12-16 14:05:09"},
      {"not a date at all", "2026-12-16 10:20:30"},
  };
  // Every time is expected in the fixed local zone. 01:00 at +0530 is 19:30 UTC on the day before,
  // so 20:30 here; 10:20:30 EST is 15:20:30 UTC, so 16:20:30. In July the clock is two hours
  // ahead, which turns 10:00 GMT into 12:00.
  for (const Case& c : cases) {
    platform::mail::HeaderFields h;
    h.date = c.header;
    // What the library reads stands where nothing else can be read.
    h.parsedDate = platform::mail::ParseHeaderFields("Date: " + std::string(c.header)).parsedDate.value_or(
        1797412830);  // 2026-12-16 09:20:30 UTC
    EXPECT_EQ(FormatMailDate("yyyy-mm-dd hh:nn:ss", ParseMailDate(h)), c.local) << c.header;
  }
  platform::mail::HeaderFields h;
  h.date = "Wed, 16 Dec 2026 14:05:09 +0100";
  const Moment m = ParseMailDate(h);
  // "mm" means minutes after the hours but the month elsewhere, so "hh:mm" gives 14:05 and
  // "d/m/yyyy" gives 16/12/2026. Quoted text is copied as it stands, and the prefix "ENG" asks for
  // English names.
  struct Format {
    const char* format;
    const char* text;
  } formats[] = {{"ENGddd, d mmm yy", "Wed, 16 Dec 26"},
                 {"ENGlongdateformat longtimeformat", "December 16, 2026 2:05:09 PM"},
                 {"hh:mm", "14:05"},
                 {"h AMPM 'yyyy' \"h\" yyyy", "2 PM yyyy h 2026"},
                 {"d/m/yyyy", "16/12/2026"}};
  for (const Format& f : formats) EXPECT_EQ(FormatMailDate(f.format, m), f.text) << f.format;
}

// ---- the accounts file and the remembered identifiers -------------------------------------------------------
TEST(MailAccountsFile, SavesEveryKeyProtectedAndReadsOlderScrambledPasswords) {
  // One account with each of the special fields and one with a schedule go to disk and back. Then
  // a hand-written file with a scrambled password is read and saved again.
  MailRoot root;
  EmailAccount active = Account(3, "u11", root.In());
  active.SMTPpassword = Lab::SmtpPassword();
  active.SUCCESSbody = "line one\r\nline two";
  EmailAccount scheduled = Account(0, "u12", root.In());
  scheduled.Status = 2;
  scheduled.Schedule.Enabled = true;
  scheduled.Schedule.MondayStart = 0.25;
  scheduled.Schedule.DayMask = 1;
  PublishMailAccounts({active, scheduled});
  ASSERT_TRUE(SaveMailAccounts());
  const std::string file = MailAccountsFileName();
  EXPECT_EQ(tessatest::ModeOf(file) & 0777, 0600u);
  // The accounts file is UTF-16 and has to be converted before a search for readable passwords can
  // find anything.
  const std::string raw = platform::text::Utf16LeBytesToUtf8(ReadAll(file));
  for (const std::string& secret : {Lab::Password("u11"), Lab::Password("u12"), Lab::SmtpPassword()})
    EXPECT_EQ(raw.find(secret), std::string::npos);
  // An ini value must fit on one line, so a line break inside the text is stored as a marker and
  // turned back on loading.
  EXPECT_NE(raw.find("SUCCESSbody=line one%#BR#%line two"), std::string::npos) << raw;
  EXPECT_NE(raw.find("LeaveACopy=false"), std::string::npos);
  // The schedule only for the scheduled account.
  const size_t second = raw.find("[account2]");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(raw.substr(0, second).find("SCHEDULER"), std::string::npos);
  EXPECT_NE(raw.find("SCHEDULER_MondayStartTime=0.25", second), std::string::npos) << raw;
  EXPECT_NE(raw.find("SCHEDULER_StartDays=1", second), std::string::npos);
  // Empties the list in memory, so that the values compared below can only have come from the
  // file.
  PublishMailAccounts({});
  LoadMailAccounts();
  const auto loaded = MailAccounts();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].Password, Lab::Password("u11"));
  EXPECT_EQ((*loaded)[0].SMTPpassword, Lab::SmtpPassword());
  EXPECT_EQ((*loaded)[0].SUCCESSbody, "line one\r\nline two");
  EXPECT_EQ((*loaded)[0].AccountType, 3);
  EXPECT_EQ((*loaded)[1].Schedule, scheduled.Schedule);
  EXPECT_EQ((*loaded)[1].FROMname, "Varnel Tessaline");

  // A file of an older installation: scrambled passwords, defaults for the rest.
  WriteAll(file, "[Main]\r\naccounts=1\r\n[account1]\r\nAddress=mail.example.com\r\nPassword=" +
                     config::ScramblePassword("old-secret") + "\r\n");
  LoadMailAccounts();
  ASSERT_EQ(MailAccounts()->size(), 1u);
  EXPECT_EQ((*MailAccounts())[0].Password, "old-secret");
  // The port and the size subject are not in the file, so these values are the defaults for
  // missing keys.
  EXPECT_EQ((*MailAccounts())[0].SMTPport, "25");
  EXPECT_EQ((*MailAccounts())[0].SIZEsubject, "Invalid file size!");
  // Saving once more replaces the old form of the password, and the scrambled text must no longer
  // be found in the file.
  ASSERT_TRUE(SaveMailAccounts());
  EXPECT_EQ(platform::text::Utf16LeBytesToUtf8(ReadAll(file)).find(config::ScramblePassword("old-secret")),
            std::string::npos);
}

// Every kind of line break becomes one space, with CRLF counted as a single break:
// "Reports\r\ninbox\nof the\rweek" is read back as "Reports inbox of the week".
TEST(MailAccountsFile, OneLineValuesWithLineBreaksAreJoinedAndEveryAccountIsSaved) {
  MailRoot root;
  EmailAccount first = Account(0, "u21", root.In());
  first.Description = "Reports\r\ninbox\nof the\rweek";
  first.FROMname = "Tessa\nline";
  // Follows the account with the broken lines, to show that those did not end the saving early or
  // disturb the next section.
  EmailAccount second = Account(1, "u22", root.In());
  second.Description = "plain";
  PublishMailAccounts({first, second});
  ASSERT_TRUE(SaveMailAccounts());
  PublishMailAccounts({});
  LoadMailAccounts();
  const auto loaded = MailAccounts();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].Description, "Reports inbox of the week");
  EXPECT_EQ((*loaded)[0].FROMname, "Tessa line");
  EXPECT_EQ((*loaded)[0].Password, Lab::Password("u21"));
  EXPECT_EQ((*loaded)[1].Description, "plain");
  EXPECT_EQ((*loaded)[1].Password, Lab::Password("u22"));
}

// Once the list is full, new ids replace old ones in place. The first goes to index 1 and the next
// to index 2, so "id1" is forgotten while "id0" stays until the position comes round again.
TEST(MailIdsRing, FullListOverwritesFromTheSecondEntryAround) {
  RememberedIds ids;
  std::vector<std::string> full;
  for (size_t i = 0; i < kMaxRememberedIds; ++i) full.push_back("id" + std::to_string(i));
  ids.Assign(full);
  ids.Add("new1");
  ids.Add("new2");
  std::vector<std::string> now = ids.Entries();
  EXPECT_EQ(now[1], "new1");
  EXPECT_EQ(now[2], "new2");
  EXPECT_FALSE(ids.Contains("id1"));
  EXPECT_TRUE(ids.Contains("id0"));
  // Each "more" entry lands at the index in its name, from 3 up to the last. The one numbered
  // kMaxRememberedIds has no place left there and wraps to index 0.
  for (size_t i = 3; i <= kMaxRememberedIds; ++i) ids.Add("more" + std::to_string(i));
  now = ids.Entries();
  EXPECT_EQ(now[0], "more" + std::to_string(kMaxRememberedIds));  // after the last, the first
  EXPECT_EQ(now.size(), kMaxRememberedIds);
}

// ---- sending ----------------------------------------------------------------------------------------------
config::JobOptions MailJob(Sink sink, const std::string& folder) {
  // A complete job that the tests adjust. The umlauts, the dash and the check mark in name,
  // subject and body make sure that text beyond ASCII survives the trip.
  config::JobOptions job;
  job.SMTP_TO_ADDRESS = "Reader <reader@example.com>; second@example.com";
  job.SMTP_ADDRESS = "localhost";
  job.SMTP_PORT = std::to_string(Lab::Get().SmtpPort(sink));
  job.SMTP_FROM_ADDRESS = "converter@example.com";
  job.SMTP_FROM_NAME = "Konverter Ü";
  job.SMTP_SUCCESS_SUBJECT = "Fertig – %FILENAME% ✓";
  job.SMTP_SUCCESS_BODY = "Grüße\r\nthe converter";
  job.SMTP_ERROR_SUBJECT = "Done: %FILENAME%";
  job.SMTP_ERROR_BODY = "Could not convert #FileName#.";
  job.OutputFolder = folder + "OUT/";
  job.InputFile = folder + "IN/report.doc";
  if (sink != Sink::Plain) {
    job.SMTP_USER = Lab::SmtpUser();
    job.SMTP_PASSWORD = Lab::SmtpPassword();
    // 1 is TLS from the first byte, 2 is STARTTLS, and 0 is no encryption, used here with a login
    // in the clear.
    job.SMTP_ENCRYPTION = sink == Sink::Smtps ? 1 : sink == Sink::StartTls ? 2 : 0;
  }
  return job;
}

TEST(MailSend, SuccessMailCarriesTheResultsOfTheJob) {
  MailRoot root;
  Lab& lab = Lab::Get();
  stdfs::create_directories(root.path + "OUT");
  // More files than any case should send, so that picking by folder or by extension alone would
  // attach too many.
  for (const char* n : {"report.doc.pdf", "report.pdf", "report_001.png", "report_002.png", "Bericht ü.pdf", "other.png"})
    WriteAll(root.path + "OUT/" + n, std::string("data of ") + n);
  // With KOFE set the input's extension stays in the name, so "report" gives "report.doc.pdf" and
  // not "report.pdf". The suffix "_%03d" stands for numbered pages, so "report_001.png" and
  // "report_002.png" are both attached.
  struct Case {
    const char* jobType;
    bool kofe;
    const char* suffix;
    std::vector<std::string> attached;
  } cases[] = {{"PDF", true, "", {"report.doc.pdf"}},
               {"PNG", false, "_%03d", {"report_001.png", "report_002.png"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobType);
    config::JobOptions job = MailJob(Sink::Plain, root.path);
    job.JobType = c.jobType;
    job.KOFE = c.kofe;
    job.FileNameSuffix = c.suffix;
    job.OutputBaseName = "report";
    const size_t before = lab.Received(Sink::Plain).size();
    // With this code the mail has been sent when the call returns, so the sink can be checked at
    // once. Code 0, used further down, puts the mail in the queue instead.
    MailResult(job, kMailSendSuccess);
    ASSERT_EQ(lab.Received(Sink::Plain).size(), before + 1) << root.Log();
    const Parsed p = ParseWithPython(lab.Received(Sink::Plain).back(), root.path);
    // The placeholder becomes the input file's name without its folder.
    EXPECT_EQ(p.subject, "Fertig – report.doc ✓");
    EXPECT_EQ(p.attachments, c.attached);
    EXPECT_EQ(p.body, "Grüße\nthe converter");
    // The sink records bare addresses, one per line, so both parts of the semicolon list must have
    // become recipients of their own.
    EXPECT_EQ(lab.Recipients(Sink::Plain).back(), "reader@example.com\nsecond@example.com");
    EXPECT_TRUE(root.LogHas("Emailing to Reader <reader@example.com>; second@example.com | " + job.InputFile));
  }
  // A name beyond ASCII travels as the receiver reads it.
  config::JobOptions job = MailJob(Sink::Plain, root.path);
  job.JobType = "PDF";
  job.OutputBaseName = "Bericht ü";
  MailResult(job, kMailSendSuccess);
  EXPECT_EQ(ParseWithPython(lab.Received(Sink::Plain).back(), root.path).attachments,
            std::vector<std::string>{"Bericht ü.pdf"});
  // Nothing to attach: nothing sent.
  const size_t before = lab.Received(Sink::Plain).size();
  job.OutputBaseName = "missing";
  MailResult(job, kMailSendSuccess);
  EXPECT_TRUE(root.LogHas("Could not find any files to email " + job.OutputFolder));
  EXPECT_EQ(lab.Received(Sink::Plain).size(), before);
}

// The error subject and body are sent over all four kinds of connection, with the placeholder
// replaced by the document's name in each text.
TEST(MailSend, NoticesNameTheDocumentAndLogInOverEachEncryption) {
  MailRoot root;
  Lab& lab = Lab::Get();
  for (Sink sink : {Sink::Plain, Sink::PlainAuth, Sink::StartTls, Sink::Smtps}) {
    SCOPED_TRACE(int(sink));
    const size_t before = lab.Received(sink).size();
    config::JobOptions job = MailJob(sink, root.path);
    if (sink == Sink::PlainAuth) {
      job.SMTP_USER = Lab::SmtpUser();
      job.SMTP_PASSWORD = Lab::SmtpPassword();
    }
    MailResult(job, -21);
    ASSERT_EQ(lab.Received(sink).size(), before + 1) << root.Log();
    const Parsed p = ParseWithPython(lab.Received(sink).back(), root.path);
    EXPECT_EQ(p.subject, "Done: report.doc");
    EXPECT_EQ(p.body, "Could not convert report.doc.");
  }
  // A printed or faxed job sends nothing, not even on failure.
  const std::string logBefore = root.Log();
  const size_t sent = lab.Received(Sink::Plain).size();
  for (const char* type : {"PRINTER", "VRPRINT", "SEND_VIA_FAX"}) {
    config::JobOptions job = MailJob(Sink::Plain, root.path);
    job.JobType = type;
    MailResult(job, -1);
  }
  EXPECT_EQ(root.Log(), logBefore);
  EXPECT_EQ(lab.Received(Sink::Plain).size(), sent);
  root.ExpectNoSecretsInLog({});
}

// Each case takes a job that would work and spoils one thing. The mailer must give up and not fall
// back to something weaker, such as sending without the login or without the encryption that was
// asked for.
TEST(MailSend, RefusedConnectionsAndLoginsSendNothing) {
  MailRoot root;
  Lab& lab = Lab::Get();
  struct Case {
    const char* what;
    Sink sink;
    std::function<void(config::JobOptions&)> change;
    int code;
  } cases[] = {
      {"nobody listens", Sink::Plain, [](config::JobOptions& j) { j.SMTP_PORT = "1"; }, 7},
      {"user name but no AUTH offered", Sink::Plain, [](config::JobOptions& j) { j.SMTP_USER = Lab::SmtpUser(); j.SMTP_PASSWORD = Lab::SmtpPassword(); }, 67},
      {"STARTTLS required, not offered", Sink::Plain, [](config::JobOptions& j) { j.SMTP_ENCRYPTION = 2; }, 64},
      {"wrong password", Sink::Smtps, [](config::JobOptions& j) { j.SMTP_PASSWORD = "wrong-" + Lab::SmtpPassword(); }, 67},
      {"certificate of another host", Sink::Smtps, [](config::JobOptions& j) { j.SMTP_ADDRESS = "127.0.0.1"; }, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = lab.Received(c.sink).size();
    config::JobOptions job = MailJob(c.sink, root.path);
    c.change(job);
    MailResult(job, -1);
    // The log line names the server and the error code, which tells whether the mail failed for
    // the reason the case is about.
    EXPECT_TRUE(root.LogHas("Error connecting to: " + job.SMTP_ADDRESS + " | error=" + std::to_string(c.code)))
        << root.Log();
    EXPECT_EQ(lab.Received(c.sink).size(), before);
  }
  root.ExpectNoSecretsInLog({});
}

TEST(MailSend, QueuedMailsGoOutOneMailerAtATime) {
  MailRoot root;
  Lab& lab = Lab::Get();
  stdfs::create_directories(root.path + "OUT");
  WriteAll(root.path + "OUT/report.pdf", "%PDF-1.4 result");
  const size_t before = lab.Received(Sink::Plain).size();
  for (int i = 0; i < 3; ++i) {
    config::JobOptions job = MailJob(Sink::Plain, root.path);
    job.JobType = "PDF";
    job.OutputBaseName = "report";
    MailResult(job, 0);
  }
  // No sender is running yet, so all three mails must still be waiting.
  EXPECT_EQ(MailQueue().Size(), 3u);
  std::atomic<bool> done{false};
  // The highest number of mailers running at once that the watching thread saw. Only that thread
  // writes it, so loading and storing in two steps loses nothing.
  std::atomic<int> most{0};
  std::thread watch([&] {
    while (!done) {
      most = std::max(most.load(), CountersSnapshot().RunningMailers);
      std::this_thread::sleep_for(1ms);
    }
  });
  {
    // The sender works for as long as this object lives. The inner block ends it before the checks
    // on the queue and the log.
    TEmailSenderThread sender;
    EXPECT_TRUE(WaitFor([&] { return lab.Received(Sink::Plain).size() == before + 3; }, 30s)) << root.Log();
    // What is still queued when the sender ends is dropped with a line.
    MailQueue().Add(std::make_unique<TEmailMessage>(MailJob(Sink::Plain, root.path)));
    MailQueue().Add(std::make_unique<TEmailMessage>(MailJob(Sink::Plain, root.path)));
  }
  // The watching thread runs until it sees this flag, so it must be set before the join.
  done = true;
  watch.join();
  // Exactly 1 also proves that the watcher caught a mailer at work; 0 would mean that it saw
  // nothing.
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(MailQueue().Size(), 0u);
  EXPECT_TRUE(root.LogHas("Mail not sent, the converter is ending: "));
  EXPECT_EQ(lab.Received(Sink::Plain).size(), before + 3);
}

}  // namespace
}  // namespace kernel

namespace kernel {
namespace {

// ---- the converter end to end ---------------------------------------------------------------------------------
// An installation for the test converter program, with one account.
struct ConverterRoot : MailRoot {
  // The converter runs as a separate program and knows only what is on disk, so the accounts are
  // saved and not just published. The new ini file shortens the delays to keep the tests quick and
  // has no MailCAFile line, so the accounts used here are plain POP3.
  explicit ConverterRoot(const EmailAccount& account) {
    WriteAll(path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nScanningDelay=100\r\nEmailPollingDelay=1\r\n");
    kerneltest::Server install = kerneltest::StartProgram({KERNEL_TEST_SERVER, "-installlt"}, path + "install.out");
    EXPECT_EQ(install.Wait(), 0) << ReadAll(path + "install.out");
    config::LoadProgramPaths();
    PublishMailAccounts({account});
    EXPECT_TRUE(SaveMailAccounts());
  }
  // The wrapper's words come before the program, so that a command such as unshare can prepare the
  // surroundings and then start it.
  kerneltest::Server Run(std::vector<std::string> wrapper = {}) {
    wrapper.push_back(KERNEL_TEST_SERVER);
    wrapper.push_back("-service");
    return kerneltest::StartProgram(wrapper, path + "server.out", {"TESSALINE_REGISTRY=" + path + "registry"});
  }
  // Asks the converter to end and expects a clean exit within the time allowed.
  void StopAndCheck(kerneltest::Server& server) {
    ::kill(server.child.Pid(), SIGTERM);
    EXPECT_EQ(server.Wait(60), 0) << ReadAll(path + "server.out");
    const std::string out = ReadAll(path + "server.out");
    // Some sanitizer reports do not change the exit code, so the output is searched for them as
    // well.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(out.find(report), std::string::npos) << out;
  }
};

TEST(MailEndToEnd, AFetchedMessageThatCannotBeConvertedGetsItsErrorNotice) {
  Lab& lab = Lab::Get();
  // The input folder lies inside the installation and is known only once that exists, so a first
  // account with an empty folder is saved and then replaced.
  ConverterRoot root(Account(0, "u20", ""));
  EmailAccount a = Account(0, "u20", root.In());
  a.FileMask = "#from# #subject#";
  a.ERRORsubject = "Not converted: #filename#";
  PublishMailAccounts({a});
  ASSERT_TRUE(SaveMailAccounts());
  const std::string message = mailtest::Message("Eve <eve@example.com>", "quarterly", "numbers\r\n");
  lab.Put("u20", message);
  // Taken before the converter starts, since its notice could otherwise already be included.
  const size_t before = lab.Received(Sink::Plain).size();
  kerneltest::Server server = root.Run();
  const std::string name = "eve@example.com quarterly.eml";
  EXPECT_TRUE(WaitFor([&] { return lab.Received(Sink::Plain).size() == before + 1; }, 60s))
      << root.Log() << ReadAll(root.path + "server.out");
  // The notice may go out before the files are cleared away, so the input folder gets a wait of
  // its own.
  EXPECT_TRUE(WaitFor([&] { return kerneltest::Names(root.In()).empty(); }, 60s)) << root.Log();
  root.StopAndCheck(server);
  // The original message is kept unchanged in the error folder, so nothing is lost when the
  // conversion fails.
  EXPECT_EQ(ReadAll(root.Error() + name), message);
  EXPECT_EQ(lab.Recipients(Sink::Plain).back(), "eve@example.com");
  EXPECT_EQ(ParseWithPython(lab.Received(Sink::Plain).back(), root.path).subject, "Not converted: " + name);
  EXPECT_EQ(lab.Count("u20"), 0u);
  root.ExpectNoSecretsInLog({"u20"});
}

// The first run cannot write to its input folder and must leave the message on the server. The
// second run, with the folder writable again, picks up the same message.
TEST(MailEndToEnd, AReadOnlyInputFolderLosesNothing) {
  Lab& lab = Lab::Get();
  ConverterRoot root(Account(0, "u21", ""));
  EmailAccount a = Account(0, "u21", root.In());
  PublishMailAccounts({a});
  ASSERT_TRUE(SaveMailAccounts());
  const std::string message = mailtest::Message("Ro <ro@example.com>", "readonly", "text\r\n");
  lab.Put("u21", message);
  stdfs::create_directories(root.In());
  // A bind mount becomes read-only only in a second step, the remount. With "sh -c" the words
  // after the script become "$0" and "$@", here the converter and "-service"; exec lets it take
  // over the shell's process, which is the one that gets the signal later.
  const std::string mounts = "mount --bind '" + root.In() + "' '" + root.In() + "' && mount -o remount,bind,ro '" +
                             root.In() + "' && exec \"$0\" \"$@\"";
  {
    // The private mount namespace limits the read-only folder to this one run; the test still sees
    // the ordinary folder, and the mount ends with the process. Unlike permission bits, it stops
    // root as well.
    kerneltest::Server server = root.Run({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", mounts});
    EXPECT_TRUE(WaitFor([&] { return root.LogHas("Error: unable to write the ticket " + root.In()); }, 60s))
        << root.Log() << ReadAll(root.path + "server.out");
    // Lets the pass finish first, so that the message is still there because the write failed and
    // not because the program was stopped early.
    EXPECT_TRUE(WaitFor([&] { return root.LogHas("Disconnecting from: localhost"); }, 30s));
    root.StopAndCheck(server);
  }
  EXPECT_EQ(lab.Count("u21"), 1u);
  EXPECT_TRUE(kerneltest::Names(root.In()).empty());
  kerneltest::Server server = root.Run();
  EXPECT_TRUE(WaitFor([&] { return ReadAll(root.Error() + "readonly.eml") == message; }, 60s)) << root.Log();
  root.StopAndCheck(server);
  EXPECT_EQ(lab.Count("u21"), 0u);
}

// The server drops the connection while sending the message. The part received must not be taken
// for the whole, so nothing is saved and no delete command may follow.
TEST(MailFetch, AConnectionCutMidMessageLeavesTheMessageOnTheServer) {
  MailRoot root;
  ScriptedPop3 cut(root.path, "cut");
  EmailAccount a = Account(0, "u22", root.In());
  a.Address = "127.0.0.1";
  a.Port = cut.port;
  Poll(a);
  platform::process::WaitOptions w;
  w.timeLimitSeconds = tessatest::ScaledSeconds(30);
  // Once the server has ended, its record of commands is complete and can be read.
  cut.child.Wait(w);
  EXPECT_TRUE(Names(root.In()).empty());
  EXPECT_TRUE(root.JobFolders().empty());
  EXPECT_TRUE(root.LogHas("Error fetching the mail message 1 from 127.0.0.1")) << root.Log();
  const std::string said = cut.Said();
  // Shows that the fetch did begin; without it the missing DELE would prove nothing.
  EXPECT_NE(said.find("RETR"), std::string::npos) << said;
  EXPECT_EQ(said.find("DELE"), std::string::npos) << said;
}

// Without unique ids from the server only the Message-ID can identify a message. That matters only
// when copies are left behind, so both settings are tried.
TEST(MailFetch, APop3ServerWithoutUidlIsPolledByMessageId) {
  const std::string withId = "From: a@example.com\r\nSubject: With id\r\nMessage-ID: <pop1@example.com>\r\n\r\nx\r\n";
  // POP3 sends a line that starts with a dot with a second one in front, and the reader has to
  // take that off again. Comparing the saved file with this text checks it.
  const std::string noId = "From: b@example.com\r\nSubject: No id\r\n\r\n.dot line\r\ny\r\n";
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave);
    MailRoot root;
    ScriptedPop3 server(root.path, "nouidl");
    EmailAccount a = Account(0, "u23", root.In());
    a.Address = "127.0.0.1";
    a.Port = server.port;
    a.LeaveACopy = leave;
    a.EmailBack = false;
    Poll(a);
    EXPECT_TRUE(root.LogHas("Found 2 email message(s)")) << root.Log();
    EXPECT_EQ(ReadAll(root.In() + "With id.eml"), withId);
    if (!leave) {
      // Without a copy left behind no identifier is needed: both are taken.
      EXPECT_EQ(Names(root.In()), (std::vector<std::string>{"No id.eml", "With id.eml"})) << root.Log();
      EXPECT_EQ(ReadAll(root.In() + "No id.eml"), noId);
      EXPECT_EQ(Occurrences(server.Said(), "DELE"), 2u) << server.Said();
      continue;
    }
    // A message with nothing to remember it by stays on the server, said so,
    // and is not taken again and again.
    EXPECT_EQ(Names(root.In()), (std::vector<std::string>{"With id.eml"})) << root.Log();
    EXPECT_TRUE(root.LogHas("Error: the mail message 2 on 127.0.0.1 has no Message-ID and the server gives no unique "
                            "id; it is left on the server"))
        << root.Log();
    stdfs::remove(root.In() + "With id.eml");
    PollMailAccounts();
    EXPECT_TRUE(Names(root.In()).empty()) << root.Log();
    // A single RETR over both passes: the first message was fetched once and the second not at
    // all.
    EXPECT_EQ(Occurrences(server.Said(), "RETR"), 1u) << server.Said();
    // A copy is to stay, so nothing may be deleted, not even the message that was fetched.
    EXPECT_EQ(server.Said().find("DELE"), std::string::npos) << server.Said();
  }
}

}  // namespace
}  // namespace kernel
