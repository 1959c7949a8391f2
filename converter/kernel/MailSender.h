#pragma once
// Mail about a job's result: the success mail with the results attached
// (queued and sent by short-lived mailer threads), the error notice and the
// size notice (sent at once on the calling thread).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "converter/config/JobOptions.h"

namespace kernel {

inline constexpr int32_t kMailSendSuccess = 777;
inline constexpr int32_t kMailSizeNotice = -7777;

// Code 0 queues the success mail; 777 sends it now; -7777 sends the size
// notice; any other code the error notice. Failures are logged.
void MailResult(const config::JobOptions& job, int32_t code);

class TEmailMessage {
public:
  explicit TEmailMessage(const config::JobOptions& job);
  // The job that sends this mail: the message's fields, the rest empty.
  config::JobOptions ToJob() const;

  std::string OutputFolder;
  std::string OutputFolderBase;  // the configured folder OutputFolder lies in
  bool KeepExtension = false;
  config::JobFormat JobType;
  config::ParserId ParserID;
  bool MergeBodyAndAttachments = false;
  bool MultiPageTiff = false;
  std::string OutputBaseName;
  std::string FileNameSuffix;
  std::string OrigMsgFile;
  std::string InputFile;
  std::string ToAddress, Host, Port, User, Password;
  int32_t Encryption = 0;
  std::string FromAddress, FromName;
  std::string SuccessSubject, SuccessBody;
};

// The queue of success mails (thread-safe). Its lock is taken after
// CountersLock where both are held, and it never takes CountersLock itself.
class TMailQueue {
public:
  void Add(std::unique_ptr<TEmailMessage> message);
  std::unique_ptr<TEmailMessage> Take();
  // Empties the queue; the dropped mails, each logged.
  void Drop();
  // How many mails wait.
  size_t Size() const;

private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<TEmailMessage>> items_;
};
TMailQueue& MailQueue();

// Every 500 ms while fewer than [Main] SMTPThreadsLimit mailers run: starts
// a mailer for the first queued message. Stops (and drops the queue) when
// destroyed; mailers already sending are waited for.
class TEmailSenderThread {
public:
  TEmailSenderThread();
  ~TEmailSenderThread();
  TEmailSenderThread(const TEmailSenderThread&) = delete;
  TEmailSenderThread& operator=(const TEmailSenderThread&) = delete;

private:
  void Execute();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminated_ = false;
  std::thread thread_;
};

// One mail: counted in RunningMailers from its take from the queue (the
// sender counts it there, under the same CountersLock) until its mail is
// done.
class TMailerThread {
public:
  // message: taken and counted already; the mailer uncounts it at its end.
  static void Start(std::unique_ptr<TEmailMessage> message);
  // Waits until no mailer runs (exit).
  static void WaitForAll();
};

// The attachment pattern of a success mail ("*.*", or the base name with
// the target's extension; page numbers "%d", "%01d" to "%10d" as "*").
std::string AttachmentPattern(const config::JobOptions& job);

}  // namespace kernel
