/*
 * Polls mail accounts and turns their messages into .eml files in the accounts' input folders.
 * PollMailAccounts walks one snapshot of the accounts and gives each one that is due to an
 * AccountPass, which opens the mailbox, saves the messages it accepts, answers oversized ones with
 * a notice, and then deletes each from the server or remembers its identifier. Saving comes before
 * either, so a failed save leaves the message for a later pass. The date and name functions turn
 * headers into a free file name. TEmailWatcherThread repeats the pass with a pause between.
 */
#include "converter/kernel/MailWatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "converter/config/JobTicket.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/RestartDrain.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MailSender.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;
namespace mail = platform::mail;

namespace {

// ---- dates ----------------------------------------------------------------------------------
constexpr const char* kEnglishShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using platform::clock::UtcOfFields;

// "16 Dec 2026 10:20:30" (seconds optional), read as UTC.
std::optional<time_t> ReadDayMonthYearTime(std::string_view s) {
  // The zone is not looked at here: the result is the wall time taken as if it were UTC, and
  // ParseMailDate subtracts the offset.
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const std::string value = text::Trim(s);
  const int got = std::sscanf(value.c_str(), "%d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second);
  // Five fields are a date without seconds, which stay 0. A month written out fails: in "16
  // December 2026" the "%3s" takes "Dec", the next "%d" meets "ember", and only two fields are
  // read.
  if (got < 5) return std::nullopt;
  int m = -1;
  for (int i = 0; i < 12; ++i)
    if (text::SameText(month, kEnglishShortMonths[i])) m = i;
  // Second 60 is let through because a leap second is written that way.
  if (m < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950.
  if (year < 100) year += year < 50 ? 2000 : 1900;
  return UtcOfFields(year, m + 1, day, hour, minute, second);
}

// The whole text in the regional short date and long time ("12/16/2026
// 2:05:09 PM"), read as local time.
std::optional<time_t> ReadRegionalDateTime(const std::string& s) {
  // The order month, day, year is fixed; only the separator and the AM and PM words come from the
  // regional settings. A usual mail date such as "16 Dec 2026" stops at the first separator and
  // gives nothing, so the caller goes on to its other reading.
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  char ampm[3] = {};
  const char sep = text::Regional().dateSeparator;
  const std::string pattern = std::string("%d") + sep + "%d" + sep + "%d %d:%d:%d%n";
  // "%n" is not counted in the result of sscanf, so six means that all the numbers were read; used
  // then tells where an AM or PM word may begin.
  if (std::sscanf(s.c_str(), pattern.c_str(), &month, &day, &year, &hour, &minute, &second, &used) < 6) return std::nullopt;
  std::string rest = text::Trim(s.substr(size_t(used)));
  if (!rest.empty()) {
    if (rest.size() != 2 || std::sscanf(rest.c_str(), "%2s", ampm) != 1 || hour < 1 || hour > 12) return std::nullopt;
    // The remainder handles twelve o'clock: 12 PM gives 12, 2 PM gives 14 and 12 AM gives 0.
    if (text::SameText(rest, text::Regional().timePMString)) hour = hour % 12 + 12;
    else if (text::SameText(rest, text::Regional().timeAMString)) hour = hour % 12;
    else return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The offset counts minutes east of UTC, so it is subtracted: 10:00 local at +60 is 09:00 UTC.
  return UtcOfFields(year, month, day, hour, minute, second) -
         time_t(platform::clock::UtcOffsetMinutesAtLocal(year, month, day, hour, minute, second)) * 60;
}

// ---- names ----------------------------------------------------------------------------------------
std::string RemoveChars(std::string s, std::string_view chars, bool anyCase) {
  std::string out;
  for (char c : s) {
    bool drop = false;
    for (char d : chars)
      if (c == d || (anyCase && std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(d))))
        drop = true;
    if (!drop) out += c;
  }
  return out;
}

// The span from the marker through the next "#": the text between, and
// where the span starts and ends; nothing when the text is empty.
struct Span {
  size_t start = 0, end = 0;
  std::string inner;
};
// In "a#FORMATTED_DATE#yyyy#b" the marker starts at 1 and is 16 long, so the text runs from 17 to
// the "#" at 21. The result is start 1, end 22 (one past the closing "#") and inner "yyyy".
std::optional<Span> FindSpan(const std::string& name, std::string_view marker) {
  const size_t at = text::PosText(marker, name);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + marker.size();
  const size_t hash = name.find('#', from);
  if (hash == std::string::npos || hash == from) return std::nullopt;
  return Span{at, hash + 1, name.substr(from, hash - from)};
}

// Longest base that leaves room for " (nnnnn)" + ".eml.$$$" in 255 bytes.
constexpr size_t kMaxBaseBytes = 255 - 8 - 8;

// A name in folder that neither a message nor its ticket uses yet.
std::string FreeName(const std::string& folder, const std::string& fileName) {
  // Cuts the four bytes of ".eml", so fileName must end in it, as the names from MailFileName do.
  const std::string base = fileName.substr(0, fileName.size() - 4);
  auto taken = [&](const std::string& n) {
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    struct stat st{};
    return ::lstat((folder + n).c_str(), &st) == 0 || ::lstat((folder + n + ".$$$").c_str(), &st) == 0;
  };
  if (!taken(fileName)) return fileName;
  // Stops at 99999 because the base leaves room for five digits: " (99999)" is 8 bytes and
  // ".eml.$$$" another 8, which leaves 239 of 255.
  for (int i = 2; i < 100000; ++i) {
    const std::string n = base + " (" + std::to_string(i) + ").eml";
    if (!taken(n)) return n;
  }
  return base + " (" + platform::ids::NewGuid() + ").eml";
}

// The standard ports of the account types, used when the account's own port text gives no number
// from 1 to 65535.
int DefaultPort(int32_t type) {
  switch (type) {
    case 1:
      return 995;
    case 2:
      return 143;
    case 3:
      return 993;
    default:
      return 110;
  }
}

// Keeps a server's answer of several lines within one log line: "a", CR LF, "b" becomes "a.", two
// blanks and "b".
std::string OneLine(std::string s) { return text::ReplaceAll(text::ReplaceAll(s, "\r", ". "), "\n", " "); }

// The job of a size notice: the account's reply settings only.
config::JobOptions ReplyJob(const EmailAccount& a, const std::string& to) {
  // InputFile stays empty, so a "#filename#" in the size texts is replaced by nothing.
  config::JobOptions job;
  job.SMTP_TO_ADDRESS = to;
  job.SMTP_ADDRESS = a.SMTPaddress;
  job.SMTP_PORT = a.SMTPport;
  job.SMTP_USER = a.SMTPuser;
  job.SMTP_PASSWORD = a.SMTPpassword;
  job.SMTP_ENCRYPTION = a.SMTPencryption;
  job.SMTP_FROM_ADDRESS = a.FROMaddress;
  job.SMTP_FROM_NAME = a.FROMname;
  job.SMTP_SUCCESS_SUBJECT = a.SUCCESSsubject;
  job.SMTP_SUCCESS_BODY = a.SUCCESSbody;
  job.SMTP_ERROR_SUBJECT = a.ERRORsubject;
  job.SMTP_ERROR_BODY = a.ERRORbody;
  job.SMTP_SIZE_SUBJECT = a.SIZEsubject;
  job.SMTP_SIZE_BODY = a.SIZEbody;
  return job;
}

// ---- one account's pass ---------------------------------------------------------------------------------
class AccountPass {
public:
  AccountPass(const EmailAccount& a, const std::atomic<bool>* stop) : a_(a), stop_(stop) {}

  bool Run() {
    mail::Server server;
    server.host = text::Trim(a_.Address);
    const auto port = text::TryStrToInt(text::Trim(a_.Port));
    server.port = port && *port > 0 && *port < 65536 ? int(*port) : DefaultPort(a_.AccountType);
    server.user = a_.UserName;
    server.password = a_.Password;
    server.security = a_.AccountType == 1 || a_.AccountType == 3 ? mail::Security::Tls : mail::Security::None;
    server.caFile = config::Settings()->MailCAFile;
    server.abort = stop_;
    box_ = std::make_unique<mail::Mailbox>(a_.AccountType >= 2 ? mail::Protocol::Imap : mail::Protocol::Pop3,
                                           server);
    LogLine("Connecting to: " + a_.Address);
    std::string why;
    if (!box_->Open(&why)) {
      LogLine(OneLine(why));
      return false;
    }
    const auto messages = box_->Messages();
    LogLine("Found " + std::to_string(messages.size()) + " email message(s)");
    bool added = false;
    // Runs from the last message to the first; with three it visits 2, 1, 0. Where the list is in
    // ascending order, a removal cannot shift the numbers still to come, since an IMAP expunge
    // renumbers only the messages after the removed one.
    for (size_t i = messages.size(); i-- > 0;) {
      // While new jobs are held for the restart the messages left wait on
      // the server for the next instance.
      if ((stop_ && *stop_) || !box_->Alive() || NewJobsHeld()) break;
      // Message stands first because "||" would skip the call once added is true, and the
      // remaining messages would not be handled.
      added = Message(messages[i]) || added;
    }
    LogLine("Disconnecting from: " + a_.Address);
    // A failed close is only logged: the identifiers added in this pass must still be reported to
    // PollMailAccounts, which writes them to disk.
    if (!box_->Close(&why)) LogLine(OneLine(why));
    box_.reset();
    return added;
  }

private:
  // True when an identifier was remembered.
  bool Message(const mail::MessageInfo& m) {
    // With LeaveACopy the headers are fetched first, as the identifier decides whether the message
    // is downloaded at all. Otherwise they stay unset until Save reads them from the downloaded
    // file, which spares a request to the server.
    std::optional<mail::HeaderFields> headers;
    std::string id;
    if (a_.LeaveACopy) {
      headers = FetchHeaders(m);
      if (!headers) return false;
      id = Identifier(*headers, m);
      // Nothing to remember it by: taken, it would be taken again every pass.
      if (id.empty()) {
        LogLine("Error: the mail message " + std::to_string(m.number) + " on " + a_.Address +
                " has no Message-ID and the server gives no unique id; it is left on the server");
        return false;
      }
      if (MailIds().Contains(id)) return false;
    }
    // MaxSize >= size / 1024 without rounding: one byte over the limit refuses.
    const bool accepted = a_.MaxSize <= 0 || m.size <= uint64_t(a_.MaxSize) * 1024;
    if (accepted) {
      if (!Save(m, headers)) return false;  // left on the server for a later pass
    } else {
      // A message over the limit is not downloaded; its headers are enough to find out whom to
      // tell.
      if (!headers) headers = FetchHeaders(m);
      if (!headers) return false;
      // The notice goes out on this thread, and MailResult returns no outcome. The message is
      // remembered or deleted below in either case, so a failing mail server does not bring the
      // same notice up again at each pass.
      MailResult(ReplyJob(a_, ReplyAddress(a_, *headers)), kMailSizeNotice);
    }
    if (id.empty() && headers) id = Identifier(*headers, m);
    return RememberOrDelete(m, id);
  }

  std::optional<mail::HeaderFields> FetchHeaders(const mail::MessageInfo& m) {
    std::string why;
    const auto block = box_->Headers(m.number, &why);
    if (!block) {
      LogLine("Error reading the mail message " + std::to_string(m.number) + " on " + a_.Address + ": " + why);
      return std::nullopt;
    }
    return mail::ParseHeaderFields(*block);
  }

  // Message-ID; without one, the server's unique id stands in.
  static std::string Identifier(const mail::HeaderFields& h, const mail::MessageInfo& m) {
    return !h.messageId.empty() ? h.messageId : m.uid;
  }

  // The result says whether the list of identifiers grew, not whether the step worked: a
  // successful deletion also returns false, because it leaves nothing to write to emailsid.txt.
  bool RememberOrDelete(const mail::MessageInfo& m, const std::string& id) {
    if (a_.LeaveACopy) {
      if (id.empty()) return false;
      MailIds().Add(id);
      return true;
    }
    std::string why;
    if (!box_->Remove(m.number, &why))
      LogLine("Error deleting the mail message " + std::to_string(m.number) + " on " + a_.Address + ": " + why);
    return false;
  }

  // Fetch into the work root, ticket first, then the message into the input
  // folder; true only when both are in place.
  bool Save(const mail::MessageInfo& m, std::optional<mail::HeaderFields>& headers) {
    std::string root;
    try {
      root = config::GetWorkTempFolder();
    } catch (const std::exception& e) {
      LogLine(std::string("Error: no work folder for mail messages: ") + e.what());
      return false;
    }
    std::string temp;
    // Mode 0600 keeps the raw message readable by this user alone while it lies in the work
    // folder.
    const int fd = platform::ids::CreateUniqueFile(
        AT_FDCWD, [&] { return platform::ids::UniqueName(fs::IncludeTrailingSlash(root), ".eml"); }, 0600, &temp);
    if (fd < 0) {
      LogLine("Error: unable to create " + temp + ": " + std::strerror(errno));
      return false;
    }
    // Removes the work copy on each return below, after success as well. It is set up only once
    // the file exists, so a failed creation deletes nothing.
    struct Remove {
      std::string path;
      ~Remove() { fs::DeleteTree(path); }
    } removeTemp{temp};
    std::string why;
    // A size limit also bounds what a server that misreports sizes can send.
    const uint64_t limit = a_.MaxSize > 0 ? uint64_t(a_.MaxSize) * 1024 + 65536 : 0;
    // With MaxSize 100 the limit is 102400 + 65536 = 167936 bytes, so a message somewhat larger
    // than the server announced still comes through.
    const bool fetched = box_->Fetch(m.number, fd, limit, &why);
    // Closed on its own line so that it also happens after a failed fetch. The result counts,
    // because a write error may show only at close.
    const bool closed = ::close(fd) == 0;
    if (!fetched || !closed) {
      LogLine("Error fetching the mail message " + std::to_string(m.number) + " from " + a_.Address + ": " +
              (why.empty() ? std::string(std::strerror(errno)) : why));
      return false;
    }
    if (!headers) {
      // A header block that cannot be read is treated as an empty one: the message is still saved,
      // dated with the current time.
      const auto block = mail::ReadHeaderBlock(temp, &why);
      headers = mail::ParseHeaderFields(block ? *block : std::string());
    }
    const std::string sender = SenderAddress(*headers);
    const Moment date = ParseMailDate(*headers);
    const std::string folder = fs::IncludeTrailingSlash(a_.InputFolder);
    if (!fs::ForceDirectories(folder, 0755, &why)) {
      LogLine("Error: unable to save the mail message in " + folder + ": " + why);
      return false;
    }
    const std::string name = FreeName(folder, MailFileName(a_.FileMask, *headers, sender, date));
    const std::string ticket = folder + name + ".$$$";
    // The ticket must lie beside the message before the message appears, or whoever picks the
    // message up could miss the reply settings.
    if (a_.EmailBack && !WriteReplyTicket(ticket, ReplyAddress(a_, *headers), a_)) return false;
    if (!fs::CopyFile(temp, folder + name, &why)) {
      LogLine("Error: unable to save the mail message " + folder + name + ": " + why);
      // A ticket left without its message would also keep this name taken for FreeName.
      if (a_.EmailBack) fs::DeleteTree(ticket);
      return false;
    }
    return true;
  }

  const EmailAccount& a_;
  const std::atomic<bool>* stop_;
  std::unique_ptr<mail::Mailbox> box_;
};

}  // namespace

// ---- dates ------------------------------------------------------------------------------------------------
Moment ParseMailDate(const mail::HeaderFields& h) {
  // The fallback for each form not understood below: the library's reading of the date or, without
  // one, the current time. The header's own text is preferred when it can be read: "Wed, 16 Dec
  // 2026 10:20:30 +0100 (CET)" loses the weekday and the comment and gives 09:20:30 UTC.
  Moment result = h.parsedDate ? std::chrono::system_clock::from_time_t(*h.parsedDate) : std::chrono::system_clock::now();
  std::string s = text::Trim(h.date);
  if (s.empty()) return result;
  if (const auto local = ReadRegionalDateTime(s)) return std::chrono::system_clock::from_time_t(*local);
  const size_t comma = s.find(',');
  if (comma != std::string::npos) s = text::Trim(s.substr(comma + 1));
  // A trailing comment such as "(CET)".
  if (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.back()))) {
    const size_t blank = s.rfind(' ');
    if (blank == std::string::npos) return result;
    s = text::TrimRight(s.substr(0, blank));
  }
  const size_t blank = s.rfind(' ');
  if (blank == std::string::npos) return result;
  // A numeric zone is a sign and four digits. In "10:20:30 GMT" the word was already cut as a
  // trailing comment, so the last piece is "10:20:30", which fails the test.
  const std::string zone = s.substr(blank + 1);
  // A named zone is not ours to read: the library's reading stands.
  if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') ||
      !std::all_of(zone.begin() + 1, zone.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return result;
  const auto utcWall = ReadDayMonthYearTime(s.substr(0, blank));
  if (!utcWall) return result;
  // Hours and minutes, digit by digit: "+0530" gives 0 + 300 + 30 + 0 = 330 minutes. "-0800" gives
  // -480, and subtracting that moves the time eight hours later.
  int minutes = (zone[1] - '0') * 600 + (zone[2] - '0') * 60 + (zone[3] - '0') * 10 + (zone[4] - '0');
  if (zone[0] == '-') minutes = -minutes;
  return std::chrono::system_clock::from_time_t(*utcWall - time_t(minutes) * 60);
}

std::string FormatMailDate(std::string_view formatIn, Moment moment) {
  std::string format(formatIn);
  // "ENG" in capitals is a switch and not text to print. It is cut out, and fixed English patterns
  // replace the regional ones: "ENGlongdateformat" becomes "mmmm dd, yyyy" whatever the regional
  // settings say.
  const bool english = format.find("ENG") != std::string::npos;
  if (english) {
    format = text::ReplaceAll(format, "ENG", "");
    format = text::ReplaceText(format, "longtimeformat", "h:mm:ss AMPM");
    format = text::ReplaceText(format, "longdateformat", "mmmm dd, yyyy");
  } else {
    format = text::ReplaceText(format, "longtimeformat", text::Regional().longTimeFormat);
    format = text::ReplaceText(format, "longdateformat", text::Regional().longDateFormat);
  }
  return FormatDateTime(format, moment, english);
}

// ---- names and addresses -----------------------------------------------------------------------------
std::string SenderAddress(const mail::HeaderFields& h) {
  // Takes the text between the brackets, so "Name <box>" gives "box". With missing, reversed or
  // empty brackets the address found by the library is used.
  const size_t open = h.from.find('<');
  const size_t close = h.from.find('>');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    std::string inner = text::Trim(h.from.substr(open + 1, close - open - 1));
    if (!inner.empty()) return inner;
  }
  return h.fromAddress;
}

std::string ReplyAddress(const EmailAccount& a, const mail::HeaderFields& h) {
  // Three cases: a fixed address wins; an empty setting answers the sender; "all" answers the
  // sender and adds the Cc text after a comma, so the result can be a list.
  const std::string to = text::Trim(a.TOaddress);
  if (!to.empty() && !text::SameText(to, "all")) return mail::StripControls(a.TOaddress);
  std::string reply = SenderAddress(h);
  if (text::SameText(to, "all")) {
    std::string cc = h.cc;
    if (cc.find('<') != std::string::npos && cc.find('>') != std::string::npos && cc.find('>') > cc.find('<'))
      cc = cc.substr(cc.find('<') + 1, cc.find('>') - cc.find('<') - 1);
    if (!text::Trim(cc).empty()) reply += "," + cc;
  }
  return reply;
}

std::string MailFileName(const std::string& fileMask, const mail::HeaderFields& h, const std::string& sender,
                         Moment date) {
  static constexpr std::string_view kNotInNames = "<>/\\:";
  std::string name = text::Trim(fileMask).empty() ? std::string("#date#") : fileMask;
  name = text::ReplaceText(name, "#msgid#", h.messageId);
  std::string dateText = FormatMailDate("yyyy-mm-dd hh-mm-ss AMPM", date);
  for (char& c : dateText)
    if (c == '/' || c == '\\' || c == ':') c = '-';
  name = text::ReplaceText(name, "#date#", dateText);
  if (const auto span = FindSpan(name, "#FORMATTED_DATE#"))
    name = name.substr(0, span->start) + FormatMailDate(span->inner, date) + name.substr(span->end);
  name = text::ReplaceText(name, "#subject#", RemoveChars(h.subject, kNotInNames, false));
  name = text::ReplaceText(name, "#from#", RemoveChars(sender, kNotInNames, false));
  // Filters the whole name once the header texts are in it. This takes the brackets off a
  // Message-ID and the slashes out of the mask itself, so a mask "a/b" gives "ab" and cannot lead
  // into another folder.
  name = RemoveChars(name, kNotInNames, false);
  // Comes after the header texts so that it acts on them too, and it removes single characters,
  // not a word. The mask "#subject#REMOVE=xy#" with the subject "Xylo" gives "lo".
  if (const auto span = FindSpan(name, "REMOVE=")) {
    name = name.substr(0, span->start) + name.substr(span->end);
    name = RemoveChars(name, span->inner, true);
  }
  // Header texts never bring control characters, a hidden name or one too
  // long for the folder (with room for the ticket's extension).
  name = mail::StripControls(text::SanitizeUtf8(name));
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  name = text::TrimRight(text::CutUtf8(name, kMaxBaseBytes));
  // Names made up only of dots, blanks or removed characters end up here. The result is never
  // empty and always ends in ".eml", which FreeName relies on.
  if (name.empty()) name = "message";
  return name + ".eml";
}

bool WriteReplyTicket(const std::string& path, const std::string& reply, const EmailAccount& a) {
  try {
    platform::ini::TIniFile ini(path, true);
    ini.BeginUpdate();
    ini.WriteString("JO", "SMTP_TO_ADDRESS", mail::StripControls(reply));
    ini.WriteString("JO", "SMTP_ADDRESS", a.SMTPaddress);
    ini.WriteString("JO", "SMTP_PORT", a.SMTPport);
    ini.WriteString("JO", "SMTP_USER", a.SMTPuser);
    // The password is scrambled before it is written, so it does not stand in the ticket as plain
    // text. The bodies below are encoded, as they can hold line breaks and an ini value is a
    // single line.
    ini.WriteString("JO", "SMTP_PASSWORD", config::ScramblePassword(a.SMTPpassword));
    ini.WriteInteger("JO", "SMTP_ENCRYPTION", a.SMTPencryption);
    ini.WriteString("JO", "SMTP_FROM_ADDRESS", a.FROMaddress);
    ini.WriteString("JO", "SMTP_FROM_NAME", a.FROMname);
    ini.WriteString("JO", "SMTP_SUCCESS_SUBJECT", a.SUCCESSsubject);
    ini.WriteString("JO", "SMTP_SUCCESS_BODY", config::EncodeMailBody(a.SUCCESSbody));
    ini.WriteString("JO", "SMTP_ERROR_SUBJECT", a.ERRORsubject);
    ini.WriteString("JO", "SMTP_ERROR_BODY", config::EncodeMailBody(a.ERRORbody));
    ini.WriteString("JO", "SMTP_SIZE_SUBJECT", a.SIZEsubject);
    ini.WriteString("JO", "SMTP_SIZE_BODY", config::EncodeMailBody(a.SIZEbody));
    ini.WriteString("EMAIL", "GroupInOneFolder", "true");
    ini.EndUpdate();
    return true;
  } catch (const std::exception& e) {
    LogLine("Error: unable to write the ticket " + path + ": " + e.what());
    // Save then stops before the message is copied, and the message stays on the server.
    return false;
  }
}

// ---- the pass and the thread --------------------------------------------------------------------------------
void PollMailAccounts(const std::atomic<bool>* stop) {
  // Holding the snapshot keeps the accounts alive for the whole pass, even when a reload publishes
  // a new list meanwhile; AccountPass refers to them without a copy.
  const auto accounts = MailAccounts();
  bool added = false;
  for (const EmailAccount& a : *accounts) {
    if ((stop && *stop) || NewJobsHeld()) break;
    if (a.Status == 1) continue;
    if (a.Status == 2 && !config::IsInSchedule(a.Schedule)) continue;
    // Caught for each account by itself, so that an error in one does not keep the following ones
    // from being polled.
    try {
      added = AccountPass(a, stop).Run() || added;
    } catch (const std::exception& e) {
      LogLine(OneLine(e.what()));
    }
  }
  // Written as soon as it grew, so that a crash fetches nothing twice.
  if (added && !ConfigRole) SaveMailIds();
}

TEmailWatcherThread::TEmailWatcherThread() : thread_([this] { Execute(); }) {}

TEmailWatcherThread::~TEmailWatcherThread() {
  // Set before the lock, so a pass under way can already stop between messages. Setting poke_
  // under the mutex then ensures that the thread is not caught between testing its condition and
  // going to sleep, where the notification would be lost.
  terminated_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    poke_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Does not interrupt a pass under way; the thread stops before its next one.
void TEmailWatcherThread::Suspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  suspended_ = true;
}

void TEmailWatcherThread::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = false;
    poke_ = true;
  }
  wake_.notify_all();
}

void TEmailWatcherThread::Execute() {
  while (!terminated_) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return terminated_ || !suspended_; });
      // Cleared before the pass and not after it, so a Resume that arrives during the pass still
      // cuts the following pause short.
      poke_ = false;
    }
    if (terminated_) break;
    PollMailAccounts(&terminated_);
    // The pause between passes, cut short by the end or a resume.
    const int seconds = std::max(1, config::Settings()->EmailPollingDelay);
    std::unique_lock<std::mutex> lock(mutex_);
    // The pause lasts at least one second, so a configured delay of 0 does not make the thread
    // poll without rest.
    wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return terminated_ || poke_; });
  }
}

}  // namespace kernel
