#pragma once
// The mail-account watcher: polls the accounts and saves every new message
// as an ".eml" file (with its reply ticket first) in the account's input
// folder, where the folder watcher takes it like any other document.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "converter/kernel/MailAccounts.h"
#include "converter/kernel/ParserThread.h"
#include "platform/mail.h"

namespace kernel {

// One pass over every account; stop (when given) ends it between messages.
void PollMailAccounts(const std::atomic<bool>* stop = nullptr);

// The ticket of a message whose results go back to its sender.
bool WriteReplyTicket(const std::string& ticketPath, const std::string& replyAddress, const EmailAccount& account);

// The message's date: the raw "Date" header read with its numeric zone, or
// the mail library's reading (named zones, anything else).
Moment ParseMailDate(const platform::mail::HeaderFields& headers);
// Delphi-style format codes with day and month names, "AMPM", "ENG" for the
// English names, "longtimeformat" and "longdateformat"; local time.
std::string FormatMailDate(std::string_view format, Moment moment);

// The saved name (".eml" included) a FileMask gives a message: every
// placeholder replaced, characters that are not allowed in a name removed,
// cut to fit the folder's names, never empty or hidden.
std::string MailFileName(const std::string& fileMask, const platform::mail::HeaderFields& headers,
                         const std::string& senderAddress, Moment date);
// The sender's address: between the first "<" and ">" of "From", else parsed.
std::string SenderAddress(const platform::mail::HeaderFields& headers);
// Where the results go: TOaddress, or the sender ("all": and the first Cc).
std::string ReplyAddress(const EmailAccount& account, const platform::mail::HeaderFields& headers);

class TEmailWatcherThread {
public:
  // Created suspended.
  TEmailWatcherThread();
  ~TEmailWatcherThread();
  TEmailWatcherThread(const TEmailWatcherThread&) = delete;
  TEmailWatcherThread& operator=(const TEmailWatcherThread&) = delete;
  void Suspend();
  // Resumes and polls at once.
  void Resume();

private:
  void Execute();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool suspended_ = true;
  bool poke_ = false;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace kernel
