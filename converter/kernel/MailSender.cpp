/*
 * Turns a finished job into mail and passes success mails through a queue to short-lived threads.
 * MailResult with code 0 only stores a copy of the job's mail fields. The sender thread looks at
 * the queue about twice a second, takes the first mail while a mailer slot is free, and a detached
 * thread rebuilds a job from it and calls MailResult again with kMailSendSuccess. Error and size
 * notices skip the queue. The slot limit and the wait at the end both rest on RunningMailers,
 * which must go up before a mailer starts and down when it is done.
 */
#include "converter/kernel/MailSender.h"

#include <chrono>

#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/mail.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;
namespace mail = platform::mail;

namespace {

// 0 plain, 1 TLS from the start, 2 STARTTLS required; a code we do not know
// asks for STARTTLS, so that no login goes out in the clear by mistake.
mail::Security SecurityOf(int32_t encryption) {
  switch (encryption) {
    case 0:
      return mail::Security::None;
    case 1:
      return mail::Security::Tls;
    default:
      return mail::Security::StartTls;
  }
}

// Set once the sender is being destroyed: listings stop early.
std::atomic<bool> ending{false};

// Text that is no number, or one outside 1 to 65535, gives def: with def 25, "587" yields 587
// while "0" and "70000" both yield 25.
int PortOf(const std::string& text, int def) {
  const auto n = text::TryStrToInt(text::Trim(text));
  return n && *n > 0 && *n < 65536 ? int(*n) : def;
}

// An exception about the configured work folder must not cost the mail, so the system's temporary
// folder stands in.
std::string WorkFolder() {
  try {
    return config::GetWorkTempFolder();
  } catch (...) {
    return platform::ids::TempFolder();
  }
}

std::string ReplaceFileName(const std::string& s, const std::string& name) {
  return text::ReplaceText(text::ReplaceText(s, "#filename#", name), "%filename%", name);
}

}  // namespace

// For a queued mail the job given here is the one ToJob rebuilt, so a field that NameResult reads
// to form the name must also be carried by TEmailMessage.
std::string AttachmentPattern(const config::JobOptions& job) {
  if (job.ParserID.Folded() == config::ParserKind::Email && job.ParserInfo.EmailConfig.MergeBodyAndAttachments) return "*.*";
  // Every page of a numbered result ("report1.png", "report2.png" ...).
  return config::NameResult(job).Wildcard();
}

// A success mail passes through here twice, first to be queued and later on a mailer thread to be
// sent. The two tests at the top run both times, which is why TEmailMessage carries the job type,
// the parser and the merge flag.
void MailResult(const config::JobOptions& job, int32_t code) {
  if (const auto format = job.JobType.Format(); format && config::IsDeviceTarget(*format)) return;
  if (job.ParserID.Folded() == config::ParserKind::Email && !job.ParserInfo.EmailConfig.MergeBodyAndAttachments) return;
  if (code == 0) {
    MailQueue().Add(std::make_unique<TEmailMessage>(job));
    return;
  }
  const std::string document = !job.ORIGMSGFILE.empty() ? job.ORIGMSGFILE : job.InputFile;
  LogLine("Emailing to " + job.SMTP_TO_ADDRESS + " | " + document);
  try {
    const auto settings = config::Settings();
    mail::Server server;
    server.host = text::Trim(job.SMTP_ADDRESS);
    server.port = PortOf(job.SMTP_PORT, 25);
    server.user = job.SMTP_USER;
    server.password = job.SMTP_PASSWORD;
    server.security = SecurityOf(job.SMTP_ENCRYPTION);
    server.caFile = settings->MailCAFile;
    // Zero or a negative setting leaves the timeout that mail::Server starts with.
    if (settings->SMTPConnectionTimeout > 0) server.timeoutMs = settings->SMTPConnectionTimeout;
    mail::SmtpSession session(server);
    std::string why;
    const int connected = session.Connect(&why);
    if (connected != 0) {
      LogLine("Error connecting to: " + job.SMTP_ADDRESS + " | error=" + std::to_string(connected) +
              (why.empty() ? "" : " (" + why + ")"));
      return;
    }
    mail::OutgoingMail message;
    // Declared outside the branch that fills it, because the copies must still exist when Send
    // reads them further down.
    std::optional<platform::ids::TempDir> attached;
    message.fromName = job.SMTP_FROM_NAME;
    message.fromAddress = job.SMTP_FROM_ADDRESS;
    message.recipients = job.SMTP_TO_ADDRESS;
    if (code == kMailSendSuccess) {
      message.subject = job.SMTP_SUCCESS_SUBJECT;
      message.body = job.SMTP_SUCCESS_BODY;
      // The results are copied from the output folder as held, under their
      // names, into a folder of the mail's own, and sent from there: a name
      // in the output folder exchanged for a link sends nothing else.
      attached.emplace("mail", WorkFolder());
      if (const std::optional<fs::JobFolder> out = OutputFolderOf(job)) {
        for (const std::string& name : config::ListFiles(*out, AttachmentPattern(job))) {
          // The destructor of the sender waits for this mailer, so copying stops between two files
          // once the end has begun.
          if (ending) break;
          const int fd = out->OpenDocument(name);
          const std::string copy = attached->path() + name;
          // A result that cannot be opened or copied is left out and the others still go; only
          // when none is left is the mail given up below.
          if (fd >= 0 && fs::CopyWorkFile(fd, out->Path() + name, copy)) message.attachments.push_back(copy);
          if (fd >= 0) ::close(fd);
        }
      }
      if (message.attachments.empty()) {
        LogLine("Could not find any files to email " + job.OutputFolder);
        return;
      }
    } else if (code == kMailSizeNotice) {
      message.subject = job.SMTP_SIZE_SUBJECT;
      message.body = job.SMTP_SIZE_BODY;
    } else {
      message.subject = job.SMTP_ERROR_SUBJECT;
      message.body = job.SMTP_ERROR_BODY;
    }
    // The placeholder takes the bare name of the input file: "error converting #filename#!" for
    // "/in/a.doc" reads "error converting a.doc!".
    const std::string name = fs::ExtractFileName(job.InputFile);
    message.subject = ReplaceFileName(message.subject, name);
    message.body = ReplaceFileName(message.body, name);
    if (session.Send(message, WorkFolder(), &why) != 0) LogLine("Error emailing: " + why + " | " + document);
  } catch (const std::exception& e) {
    LogLine(std::string("Error emailing: ") + e.what() + " | " + document);
  }
}

// ---- TEmailMessage ------------------------------------------------------------------------------
TEmailMessage::TEmailMessage(const config::JobOptions& job)
    : OutputFolder(job.OutputFolder),
      OutputFolderBase(job.OutputFolderBase),
      KeepExtension(job.KOFE),
      JobType(job.JobType),
      ParserID(job.ParserID),
      MergeBodyAndAttachments(job.ParserInfo.EmailConfig.MergeBodyAndAttachments),
      MultiPageTiff(job.MPTIFF),
      OutputBaseName(job.OutputBaseName),
      FileNameSuffix(job.FileNameSuffix),
      OrigMsgFile(job.ORIGMSGFILE),
      InputFile(job.InputFile),
      ToAddress(job.SMTP_TO_ADDRESS),
      Host(job.SMTP_ADDRESS),
      Port(job.SMTP_PORT),
      User(job.SMTP_USER),
      Password(job.SMTP_PASSWORD),
      Encryption(job.SMTP_ENCRYPTION),
      FromAddress(job.SMTP_FROM_ADDRESS),
      FromName(job.SMTP_FROM_NAME),
      SuccessSubject(job.SMTP_SUCCESS_SUBJECT),
      SuccessBody(job.SMTP_SUCCESS_BODY) {}

// Mirrors the constructor field by field, so a new field belongs in both. The error and size texts
// are not carried, and the job built here therefore serves the success mail only.
config::JobOptions TEmailMessage::ToJob() const {
  config::JobOptions job;
  job.OutputFolder = OutputFolder;
  job.OutputFolderBase = OutputFolderBase;
  job.KOFE = KeepExtension;
  job.JobType = JobType;
  job.ParserID = ParserID;
  job.ParserInfo.EmailConfig.MergeBodyAndAttachments = MergeBodyAndAttachments;
  job.MPTIFF = MultiPageTiff;
  job.OutputBaseName = OutputBaseName;
  job.FileNameSuffix = FileNameSuffix;
  job.ORIGMSGFILE = OrigMsgFile;
  job.InputFile = InputFile;
  job.SMTP_TO_ADDRESS = ToAddress;
  job.SMTP_ADDRESS = Host;
  job.SMTP_PORT = Port;
  job.SMTP_USER = User;
  job.SMTP_PASSWORD = Password;
  job.SMTP_ENCRYPTION = Encryption;
  job.SMTP_FROM_ADDRESS = FromAddress;
  job.SMTP_FROM_NAME = FromName;
  job.SMTP_SUCCESS_SUBJECT = SuccessSubject;
  job.SMTP_SUCCESS_BODY = SuccessBody;
  return job;
}

// ---- the queue --------------------------------------------------------------------------------------
void TMailQueue::Add(std::unique_ptr<TEmailMessage> message) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(std::move(message));
}

// Does not wait: an empty queue gives null at once, and the sender asks again on its next turn.
// Mails leave in the order they were added.
std::unique_ptr<TEmailMessage> TMailQueue::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return nullptr;
  auto first = std::move(items_.front());
  items_.pop_front();
  return first;
}

void TMailQueue::Drop() {
  // The mails are swapped out under the lock and logged after it is released, so writing the log
  // does not hold up other users of the queue.
  std::deque<std::unique_ptr<TEmailMessage>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(items_);
  }
  for (const auto& m : dropped)
    LogLine("Mail not sent, the converter is ending: " + m->ToAddress + " | " +
            (!m->OrigMsgFile.empty() ? m->OrigMsgFile : m->InputFile));
}

size_t TMailQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

TMailQueue& MailQueue() {
  static TMailQueue queue;
  return queue;
}

// ---- the sender and its mailers ------------------------------------------------------------------------
namespace {
// Pairs with mailersDone for the wait only; the count itself is guarded by CountersLock.
std::mutex mailersMutex;
std::condition_variable mailersDone;
}  // namespace

void TMailerThread::Start(std::unique_ptr<TEmailMessage> message) {
  std::thread([m = std::move(message)]() mutable {
    try {
      MailResult(m->ToJob(), kMailSendSuccess);
    } catch (...) {
    }
    m.reset();
    {
      // This lock is released before mailersMutex is taken. WaitForAll reads the counters while
      // holding mailersMutex, so nesting the two the other way round here could deadlock.
      std::lock_guard<std::mutex> lock(CountersLock());
      --SharedCounters().RunningMailers;
    }
    // Notifying under the mutex keeps the drop in the count from falling between the waiter's test
    // and its sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> lock(mailersMutex);
    mailersDone.notify_all();
  }).detach();
}

void TMailerThread::WaitForAll() {
  std::unique_lock<std::mutex> lock(mailersMutex);
  mailersDone.wait(lock, [] { return CountersSnapshot().RunningMailers == 0; });
}

// thread_ is the last member declared, so the mutex, the condition and the flag exist before
// Execute uses them.
TEmailSenderThread::TEmailSenderThread() : thread_([this] { Execute(); }) {}

TEmailSenderThread::~TEmailSenderThread() {
  // The order matters: the flag shortens listings under way, the join ensures that no further
  // mailer starts, and only then are the queue emptied and the running mailers awaited. The flag
  // is cleared last so that a sender created later works normally.
  ending = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
  thread_.join();
  MailQueue().Drop();
  TMailerThread::WaitForAll();
  ending = false;
}

void TEmailSenderThread::Execute() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!terminated_) {
    // Only the end wakes this wait early; a new mail does not. Each turn starts one mailer at
    // most, so ten queued mails need about five seconds to start.
    wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return terminated_; });
    if (terminated_) break;
    const int32_t mailers = std::max(1, config::Settings()->SMTPThreadsLimit);
    std::unique_ptr<TEmailMessage> message;
    {
      // The mail leaves the queue and counts as running in one step: the
      // restart's look at what is under way, under the same lock, sees it in
      // one or the other, never in neither.
      std::lock_guard<std::mutex> counters(CountersLock());
      if (SharedCounters().RunningMailers >= mailers) continue;
      message = MailQueue().Take();
      if (!message) continue;
      ++SharedCounters().RunningMailers;
    }
    TMailerThread::Start(std::move(message));
  }
}

}  // namespace kernel
