/*
 * Keeps the mail accounts and the identifiers of mail already seen, both in memory and in two
 * files beside the program's settings. Accounts are published as one whole list: LoadMailAccounts
 * builds a new one from the INI file and replaces the old, and SaveMailAccounts writes out
 * whichever list is published at that moment. Passwords are encrypted under a key bound to their
 * section and name, which reading and saving must form alike. Identifiers live in a bounded list
 * with an index for quick lookup, both guarded by one mutex.
 */
#include "converter/kernel/MailAccounts.h"

#include "converter/config/DataProtection.h"
#include "converter/config/IniReaders.h"
#include "converter/config/JobTicket.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/mail.h"
#include "platform/snapshot.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;
using platform::ini::TIniFile;

namespace {

// Readers share an unchangeable list. To change an account, publish a new list; a reader still
// working keeps the one it got.
platform::Snapshot<std::vector<EmailAccount>> gAccounts;

// These names are part of the INI keys, such as "SCHEDULER_MondayStartTime", so they must not be
// translated or changed. Index 0 is Monday here, unlike tm_wday, where 0 is Sunday.
constexpr const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Sections count from 1: index 0 is "account1".
std::string Section(size_t i) { return "account" + std::to_string(i + 1); }

std::string ReadBody(const TIniFile& ini, const std::string& section, const char* key, const std::string& def) {
  std::string value;
  config::ReadIniWideString(ini, section, key, value, def);
  // The default passes through the decoder just as a stored value does.
  return config::DecodeMailBody(value);
}

// A protected value, or a scrambled one of an older file.
std::string ReadPassword(const TIniFile& ini, const std::string& section, const char* key) {
  const std::string stored = ini.ReadString(section, key, "");
  // An account without a password is normal and logs nothing.
  if (stored.empty()) return {};
  if (!config::IsProtectedValue(stored)) return config::UnscramblePassword(stored);
  try {
    // The second argument, for example "account1.Password", must be the same text that
    // SaveMailAccounts gives to Protect. The key is only loaded here, not created: a new key could
    // not open a value stored under an old one.
    const auto plain = config::ProtectionKey::Load(config::SettingsKeyFileName(), config::SettingsFileName())
                           .Unprotect(stored, section + "." + key);
    if (plain) return *plain;
  } catch (const config::DataProtectionError& e) {
    LogLine(std::string("Error: ") + e.what());
  }
  LogLine("Error: unable to decrypt the stored " + std::string(key) + " of " + section + " in " + ini.FileName() +
          "; it is not used");
  // The account is still loaded, with an empty password, and the log says why.
  return {};
}

}  // namespace

std::string MailAccountsFileName() { return config::ProgramPaths()->Path + "emails.ini"; }
std::string MailIdsFileName() { return config::ProgramPaths()->Path + "emailsid.txt"; }

std::shared_ptr<const std::vector<EmailAccount>> MailAccounts() { return gAccounts.Get(); }
void PublishMailAccounts(std::vector<EmailAccount> accounts) { gAccounts.Set(std::move(accounts)); }

void LoadMailAccounts() {
  std::vector<EmailAccount> list;
  try {
    const TIniFile ini(MailAccountsFileName(), true);
    const int32_t n = ini.ReadInteger("Main", "accounts", 0);
    // The count comes from the file, so it is capped to keep a damaged number from running the
    // loop for ever longer. Zero or a negative count reads no account.
    for (int32_t i = 0; i < n && i < 10000; ++i) {
      const std::string s = Section(size_t(i));
      EmailAccount a;
      a.Status = ini.ReadInteger(s, "Status", 0);
      config::ReadIniWideString(ini, s, "Description", a.Description, "");
      config::ReadIniWideString(ini, s, "Address", a.Address, "");
      a.AccountType = ini.ReadInteger(s, "Type", 0);
      config::ReadIniWideString(ini, s, "Port", a.Port, "");
      config::ReadIniWideString(ini, s, "UserName", a.UserName, "");
      a.Password = ReadPassword(ini, s, "Password");
      a.MaxSize = ini.ReadInteger(s, "MaxSize", 0);
      a.EmailBack = config::ReadIniBool(ini, s, "EmailBack", false);
      config::ReadIniWideString(ini, s, "InputFolder", a.InputFolder, "");
      config::ReadIniWideString(ini, s, "FileMask", a.FileMask, "");
      a.LeaveACopy = config::ReadIniBool(ini, s, "LeaveACopy", false);
      config::ReadIniWideString(ini, s, "TOaddress", a.TOaddress, "");
      config::ReadIniWideString(ini, s, "SMTPaddress", a.SMTPaddress, "");
      config::ReadIniWideString(ini, s, "SMTPport", a.SMTPport, "25");
      config::ReadIniWideString(ini, s, "SMTPuser", a.SMTPuser, "");
      a.SMTPpassword = ReadPassword(ini, s, "SMTPpassword");
      a.SMTPencryption = ini.ReadInteger(s, "SMTPencryption", 0);
      config::ReadIniWideString(ini, s, "FROMaddress", a.FROMaddress, "");
      config::ReadIniWideString(ini, s, "FROMname", a.FROMname, "Varnel Tessaline");
      config::ReadIniWideString(ini, s, "SUCCESSsubject", a.SUCCESSsubject, "File(s) converted successfully!");
      a.SUCCESSbody = ReadBody(ini, s, "SUCCESSbody", "Your files have been converted successfully!");
      config::ReadIniWideString(ini, s, "ERRORsubject", a.ERRORsubject, "File conversion error!");
      a.ERRORbody = ReadBody(ini, s, "ERRORbody", "There was an error converting #filename#!");
      config::ReadIniWideString(ini, s, "SIZEsubject", a.SIZEsubject, "Invalid file size!");
      a.SIZEbody =
          ReadBody(ini, s, "SIZEbody", "The file(s) you sent for conversion exceed the specified size limitation!");
      a.Schedule.Enabled = config::ReadIniBool(ini, s, "SCHEDULER_enabled", false);
      for (int d = 0; d < 7; ++d) {
        a.Schedule.Start(d) = ini.ReadFloat(s, "SCHEDULER_" + std::string(kDays[d]) + "StartTime", 0);
        a.Schedule.Stop(d) = ini.ReadFloat(s, "SCHEDULER_" + std::string(kDays[d]) + "StopTime", 0);
      }
      a.Schedule.DayMask = uint32_t(ini.ReadInteger(s, "SCHEDULER_StartDays", 0));
      // Added only when all its fields are read, so an exception leaves no half-filled account in
      // the list. The accounts completed before it are still published below.
      list.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    LogLine(std::string("Error: unable to read the mail accounts: ") + e.what());
  }
  PublishMailAccounts(std::move(list));
}

bool SaveMailAccounts() {
  // Taken once, so the count written and the accounts in the loop belong to the same list even if
  // another is published meanwhile.
  const auto accounts = MailAccounts();
  const std::string file = MailAccountsFileName();
  try {
    TIniFile ini(file, true);
    ini.BeginUpdate();
    // All old sections go first. When three accounts become two, "account3" with its stored
    // password would otherwise stay in the file.
    for (const std::string& old : ini.ReadSections()) ini.EraseSection(old);
    ini.WriteInteger("Main", "accounts", int64_t(accounts->size()));
    auto protect = [&](const std::string& section, const char* key, const std::string& plain) {
      // An empty password is stored as empty, which ReadPassword takes as none, and no key is
      // created for it.
      if (plain.empty()) {
        ini.WriteString(section, key, "");
        return;
      }
      const auto k = config::ProtectionKey::GetOrCreate(config::SettingsKeyFileName(), config::SettingsFileName());
      ini.WriteString(section, key, k.Protect(plain, section + "." + key));
    };
    auto boolText = [](bool b) { return b ? "true" : "false"; };
    // The file has no escape for a line break in a one-line value (a
    // description typed over two lines): it is joined, so that one account's
    // text never fails the save of all.
    auto line = [&](const std::string& section, const char* key, const std::string& value) {
      ini.WriteString(section, key, text::OneLine(value));
    };
    for (size_t i = 0; i < accounts->size(); ++i) {
      const EmailAccount& a = (*accounts)[i];
      const std::string s = Section(i);
      ini.WriteInteger(s, "Status", a.Status);
      line(s, "Description", a.Description);
      line(s, "Address", a.Address);
      ini.WriteInteger(s, "Type", a.AccountType);
      line(s, "Port", a.Port);
      line(s, "UserName", a.UserName);
      protect(s, "Password", a.Password);
      ini.WriteInteger(s, "MaxSize", a.MaxSize);
      ini.WriteString(s, "EmailBack", boolText(a.EmailBack));
      line(s, "InputFolder", a.InputFolder);
      line(s, "FileMask", a.FileMask);
      ini.WriteString(s, "LeaveACopy", boolText(a.LeaveACopy));
      line(s, "TOaddress", a.TOaddress);
      line(s, "SMTPaddress", a.SMTPaddress);
      line(s, "SMTPport", a.SMTPport);
      line(s, "SMTPuser", a.SMTPuser);
      protect(s, "SMTPpassword", a.SMTPpassword);
      ini.WriteInteger(s, "SMTPencryption", a.SMTPencryption);
      line(s, "FROMaddress", a.FROMaddress);
      line(s, "FROMname", a.FROMname);
      line(s, "SUCCESSsubject", a.SUCCESSsubject);
      // The bodies are encoded instead of going through line, which would join their lines;
      // ReadBody decodes them again.
      ini.WriteString(s, "SUCCESSbody", config::EncodeMailBody(a.SUCCESSbody));
      line(s, "ERRORsubject", a.ERRORsubject);
      ini.WriteString(s, "ERRORbody", config::EncodeMailBody(a.ERRORbody));
      line(s, "SIZEsubject", a.SIZEsubject);
      ini.WriteString(s, "SIZEbody", config::EncodeMailBody(a.SIZEbody));
      // For other accounts the schedule keys are left out, and since the old sections were erased,
      // the next load gives them a disabled schedule with zero times and no days.
      if (a.Status == 2 || (a.Status == 1 && a.Schedule.Enabled)) {
        ini.WriteString(s, "SCHEDULER_enabled", boolText(a.Schedule.Enabled));
        for (int d = 0; d < 7; ++d) {
          ini.WriteFloat(s, "SCHEDULER_" + std::string(kDays[d]) + "StartTime", a.Schedule.Start(d));
          ini.WriteFloat(s, "SCHEDULER_" + std::string(kDays[d]) + "StopTime", a.Schedule.Stop(d));
        }
        ini.WriteInteger(s, "SCHEDULER_StartDays", a.Schedule.DayMask);
      }
    }
    ini.EndUpdate();
    return true;
  } catch (const std::exception& e) {
    LogLine(std::string("Error: unable to save the mail accounts: ") + e.what());
    return false;
  }
}

// ---- remembered identifiers -------------------------------------------------------------------
bool RememberedIds::Contains(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The index answers without a walk through the whole list.
  return index_.count(id) > 0;
}

// Does not look for duplicates; a caller that wants none asks Contains first. Each entry of ids_
// has exactly one copy in index_, and the removal below relies on finding it.
void RememberedIds::Add(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ids_.size() < kMaxRememberedIds) {
    ids_.push_back(id);
  } else {
    // The list is full, so its size no longer changes and ring_ steps through the slots, wrapping
    // at the end: with 3 slots, 2 is followed by 0.
    ring_ = (ring_ + 1) % ids_.size();
    // Erasing by iterator removes one copy. Erasing by value would drop them all, and an
    // identifier still held in another slot would no longer be found.
    index_.erase(index_.find(ids_[ring_]));
    ids_[ring_] = id;
  }
  index_.insert(id);
}

std::vector<std::string> RememberedIds::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so that SaveMailIds can write the file without holding up lookups.
  return ids_;
}

void RememberedIds::Assign(std::vector<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  ids_ = std::move(ids);
  // Built from ids_, because the parameter has been moved from by now.
  index_ = std::unordered_multiset<std::string>(ids_.begin(), ids_.end());
  ring_ = 0;
}

size_t RememberedIds::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ids_.size();
}

RememberedIds& MailIds() {
  static RememberedIds ids;
  return ids;
}

void LoadMailIds() {
  const std::string file = MailIdsFileName();
  // No file yet is the normal first run and is not logged.
  if (!fs::FileExists(file)) return;
  std::string why;
  const auto data = fs::ReadFile(file, 64u << 20, &why);
  if (!data) {
    LogLine("Error: unable to read " + file + ": " + why);
    return;
  }
  // A reload keeps what this run added; lines already known are not doubled.
  RememberedIds& ids = MailIds();
  size_t start = 0;
  while (start < data->size()) {
    size_t end = data->find('\n', start);
    if (end == std::string::npos) end = data->size();
    // SaveMailIds ends lines with CR LF and the split is at LF, so the CR left at the end has to
    // be stripped, or the identifier would not match the one from the mail.
    const std::string line = platform::mail::StripControls(std::string_view(*data).substr(start, end - start));
    if (!line.empty() && !ids.Contains(line)) ids.Add(line);
    start = end + 1;
  }
}

bool SaveMailIds() {
  const std::vector<std::string> ids = MailIds().Entries();
  // With nothing remembered the file is left as it is, so a run that could not read it does not
  // replace it with an empty one.
  if (ids.empty()) return true;
  std::string out;
  for (const std::string& id : ids) out += id + "\r\n";
  std::string why;
  if (!fs::WriteFileAtomic(MailIdsFileName(), out, {}, &why)) {
    LogLine("Error: unable to save " + MailIdsFileName() + ": " + why);
    return false;
  }
  return true;
}

}  // namespace kernel
