#pragma once
// The mail tests' servers on loopback, started once per test program on
// first use: a private Dovecot (POP3, POP3 over TLS, IMAP, IMAP over TLS)
// with one maildir per user, and SMTP sinks (plain, login in the clear,
// STARTTLS with login, TLS with login). Certificates are made by openssl:
// a test CA, a server certificate for "localhost" only, and another CA.
#include <string>
#include <vector>

#include "platform/process.h"

namespace mailtest {

enum class Sink { Plain, PlainAuth, StartTls, Smtps };

class Lab {
public:
  static Lab& Get();
  static void Stop();  // at the program's end

  // Ports of the mail store.
  int pop3 = 0, pop3s = 0, imap = 0, imaps = 0;
  std::string caFile;       // the CA that signed the server's certificate
  std::string otherCaFile;  // a CA that signed nothing of ours
  // Each test takes users of its own: "u1" ... "u40".
  static std::string Password(const std::string& user) { return "Pw-" + user + "-x9Q!secret"; }
  // Puts a message into the user's inbox.
  void Put(const std::string& user, const std::string& message);
  // Messages in the user's maildir (new and cur, \Deleted ones still counted
  // until expunged).
  size_t Count(const std::string& user) const;

  int SmtpPort(Sink sink) const;
  static std::string SmtpUser() { return "mailer"; }
  static std::string SmtpPassword() { return "Smtp-Pw-7Hq2#secret"; }
  // Messages the sink took, in arrival order; and their envelope recipients.
  std::vector<std::string> Received(Sink sink) const;
  std::vector<std::string> Recipients(Sink sink) const;

  ~Lab();

private:
  Lab();
  void Start();
  bool StartServers();  // false when one did not come up
  void StopServers();
  std::string dir_;
  std::vector<platform::process::Child> children_;
  int smtp_[4] = {};
};

// A message with the usual header fields; extra headers come first.
std::string Message(const std::string& from, const std::string& subject, const std::string& body,
                    const std::string& extraHeaders = "", const std::string& messageId = "");

}  // namespace mailtest
