#pragma once
// The mail accounts the watcher polls ("emails.ini") and the identifiers of
// messages left on their servers ("emailsid.txt"). Both are snapshots: a
// load builds the whole value and publishes it; a pass keeps the snapshot it
// started with.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "converter/config/Schedule.h"

namespace kernel {

struct EmailAccount {
  int32_t Status = 0;  // 0 active, 1 paused, 2 scheduled
  config::TFolderSchedule Schedule;
  std::string Description;
  std::string Address;
  int32_t AccountType = 0;  // 0 POP3, 1 POP3 over TLS, 2 IMAP4, 3 IMAP4 over TLS
  std::string Port;
  std::string UserName;
  std::string Password;  // secret
  int32_t MaxSize = 0;   // kilobytes; 0 none
  std::string InputFolder;
  std::string FileMask;
  bool LeaveACopy = false;
  bool EmailBack = false;
  std::string SMTPaddress;
  std::string SMTPport = "25";
  std::string SMTPuser;
  std::string SMTPpassword;  // secret
  int32_t SMTPencryption = 0;
  std::string TOaddress;
  std::string FROMaddress;
  std::string FROMname = "Varnel Tessaline";
  std::string SUCCESSsubject = "File(s) converted successfully!";
  std::string SUCCESSbody = "Your files have been converted successfully!";
  std::string ERRORsubject = "File conversion error!";
  std::string ERRORbody = "There was an error converting #filename#!";
  std::string SIZEsubject = "Invalid file size!";
  std::string SIZEbody = "The file(s) you sent for conversion exceed the specified size limitation!";
  bool operator==(const EmailAccount&) const = default;
};

// <Path>emails.ini and <Path>emailsid.txt.
std::string MailAccountsFileName();
std::string MailIdsFileName();

// The accounts as last loaded (never null).
std::shared_ptr<const std::vector<EmailAccount>> MailAccounts();
void PublishMailAccounts(std::vector<EmailAccount> accounts);
// Reads emails.ini (a missing file: no accounts) and publishes the list.
// Passwords stored protected are decrypted; an older scrambled value reads too.
void LoadMailAccounts();
// Writes the published list anew, atomically and 0600, passwords protected.
bool SaveMailAccounts();

// ---- remembered identifiers ----
inline constexpr size_t kMaxRememberedIds = 100000;

class RememberedIds {
public:
  bool Contains(const std::string& id) const;
  // Appends below the limit, else overwrites in the ring (from the last entry
  // back to the first).
  void Add(const std::string& id);
  std::vector<std::string> Entries() const;
  // Seams for tests: they reset or fill the ids between cases, and count them.
  void Assign(std::vector<std::string> ids);
  size_t Size() const;

private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
  std::unordered_multiset<std::string> index_;
  size_t ring_ = 0;
};
RememberedIds& MailIds();
// Appends every non-empty line of emailsid.txt (load at start and reload).
void LoadMailIds();
// Writes emailsid.txt anew (CR LF lines) when the list is not empty.
bool SaveMailIds();

}  // namespace kernel
