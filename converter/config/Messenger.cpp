/*
 * Instances of the program exchange short text messages through named mail slot boxes and keep a
 * list of the other computers that are online. Activating opens the box, starts the reader thread
 * and broadcasts an online notice; deactivating stops the reader, closes the box and broadcasts an
 * offline notice. An arriving message goes from the reader loop through Post to ReadStep, which
 * either raises an event or updates the user list. Outgoing messages of either kind are put
 * together in Send. Process-wide settings sit behind one mutex, and a messenger copies its
 * computer name and poster from them when it is constructed.
 */
#include "converter/config/Messenger.h"

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "platform/log.h"
#include "platform/text.h"

#include <ctime>

namespace config {

namespace mailslot = platform::mailslot;

namespace {

// The first line of a message is one of these three kinds. ReadStep compares them exactly, letter
// case included, so instances that talk to each other must agree on the spelling.
constexpr const char* kCommandMsg = "COMMAND_MSG";
constexpr const char* kLineMsg = "LINE_MSG";
constexpr const char* kMemoMsg = "MEMO_MSG";
constexpr const char* kEndMessage = "END_MESSAGE";
// These three are payloads of a COMMAND_MSG, not kinds of their own; CommandStep acts on them.
constexpr const char* kOnlineNotify = "ONLINE_NOTIFY";
constexpr const char* kOnlineResponse = "ONLINE_RESPONSE";
constexpr const char* kOfflineNotify = "OFFLINE_NOTIFY";

constexpr const char* kErrActivateActive = "You tried to Activate an active TMessenger component";
constexpr const char* kErrDeactivateInactive = "Cannot Deactivate an Inactive TMessenger Component";
constexpr const char* kErrStartThread = "Could not Start TMessenger Timer Thread";
constexpr const char* kErrCreateSlot = "Could not Create Mail Slot";
constexpr const char* kErrOpenRemote = "Could not Open a Remote Mail Slot";

// Guards the three settings below, which may be set on one thread while a messenger is constructed
// or looks up its folder on another.
std::mutex settingsMutex;
TMessengerPoster processPoster;
std::string computerOverride;
std::string folderOverride;

// Lines split at CR LF, a lone CR or a lone LF; a final line break ends the
// last line and opens none.
TMessengerLines SplitLines(const std::string& text) {
  TMessengerLines lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // The LF of a CR LF pair is skipped here, otherwise each pair would add an empty line.
      // "a\r\nb" gives "a" and "b", while "a\r\n\r\nb" keeps the empty line between them.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Takes in a last line that has no line break. Empty text gives no lines at all.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// Affects only messengers constructed afterwards, since each keeps its own copy of the poster.
void SetMessengerPoster(TMessengerPoster poster) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  processPoster = std::move(poster);
}

void SetMessengerComputerName(const std::string& name) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  computerOverride = name;
}

void SetMessengerFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  folderOverride = folder;
}

std::string MessengerFolder() {
  {
    // The lock covers only the override; it is released before ProgramPaths() is called.
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (!folderOverride.empty()) return folderOverride;
  }
  return ProgramPaths()->Path + "configs/locks/mailslot/";
}

std::string FormatLongTime(std::chrono::system_clock::time_point moment) {
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm tm{};
  // localtime_r fills the caller's own struct, so threads that format times at once do not share a
  // buffer.
  localtime_r(&t, &tm);
  const auto& regional = platform::text::Regional();
  const std::string& format = regional.longTimeFormat;
  // The whole format is searched first because the hour usually stands before the marker that
  // decides between 12 and 24 hours.
  const bool twelveHour = platform::text::PosText("AMPM", format) != std::string::npos ||
                          platform::text::PosText("AM/PM", format) != std::string::npos;
  auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  std::string out;
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    const bool doubled = i + 1 < format.size() && format[i + 1] == c;
    // Both markers are tested before the single letters. Otherwise the "M" in "AM" would be taken
    // for minutes.
    if (platform::text::StartsText("AMPM", format.substr(i))) {
      out += tm.tm_hour < 12 ? regional.timeAMString : regional.timePMString;
      i += 4;
    } else if (platform::text::StartsText("AM/PM", format.substr(i))) {
      out += tm.tm_hour < 12 ? "AM" : "PM";
      i += 5;
    } else if (c == 'h' || c == 'H') {
      int hour = tm.tm_hour;
      // Hours 0 and 12 both show as 12, and 15 shows as 3. With "hh" the 3 becomes "03".
      if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
      out += doubled ? two(hour) : std::to_string(hour);
      i += doubled ? 2 : 1;
    } else if (c == 'm' || c == 'n' || c == 'M' || c == 'N') {
      // The format holds only a time of day, so "m" means minutes here just as "n" does.
      out += doubled ? two(tm.tm_min) : std::to_string(tm.tm_min);
      i += doubled ? 2 : 1;
    } else if (c == 's' || c == 'S') {
      out += doubled ? two(tm.tm_sec) : std::to_string(tm.tm_sec);
      i += doubled ? 2 : 1;
    } else if (c == ':') {
      out += regional.timeSeparator;
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// ---- TMainMessenger ----------------------------------------------------------------------

TMainMessenger::TMainMessenger() {
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    FComputer = computerOverride;
    poster_ = processPoster;
  }
  // An empty override means the host name. This name goes out as the sender and is also the one by
  // which CommandStep recognises the messenger's own messages.
  if (FComputer.empty()) FComputer = GetComputerName();
}

TMainMessenger::~TMainMessenger() {
  // A std::thread that is still joinable when destroyed ends the process, so an active messenger
  // must stop its reader first. The test avoids the error Deactivate reports when inactive.
  if (active_) Deactivate();
}

void TMainMessenger::DoNewLine(const std::string& origin, const std::string& time, const std::string& line) {
  if (FOnNewLine) FOnNewLine(*this, origin, time, line);
}

void TMainMessenger::DoNewMemo(const std::string& origin, const std::string& time, const TMessengerLines& lines) {
  if (FOnNewMemo) FOnNewMemo(*this, origin, time, lines);
}

void TMainMessenger::DoUserListChange(const TMessengerLines& users) {
  if (FOnUserListChange) FOnUserListChange(*this, users);
}

void TMainMessenger::DoError(const std::string& message) {
  if (FOnError) FOnError(*this, message);
}

void TMainMessenger::SetBoxNameValue(const std::string& name) {
  if (name == FBoxName) return;
  if (active_) {
    // The name changes between the two calls because Send addresses boxes by FBoxName: the offline
    // notice goes out under the old name and the online notice under the new one. If the new box
    // cannot be opened, the messenger stays inactive with the new name.
    Deactivate();
    FBoxName = name;
    Activate();
  } else {
    FBoxName = name;
  }
}

void TMainMessenger::Activate() {
  if (active_) {
    DoError(kErrActivateActive);
    return;
  }
  // The folder is fixed here, so a later SetMessengerFolder does not make an active messenger
  // write to a different folder from the one it reads.
  folder_ = MessengerFolder();
  std::string why;
  if (!box_.Open(folder_, FComputer, FBoxName, &why)) {
    platform::log::Line("Mail slot " + FBoxName + ": " + why);
    DoError(kErrCreateSlot);
    return;
  }
  // Each activation gets a flag of its own. Tasks left from an earlier activation hold the old
  // flag, which stays false, so reopening does not revive them.
  live_ = std::make_shared<std::atomic<bool>>(true);
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopping_ = false;
  }
  try {
    reader_ = std::thread([this] { ReaderLoop(); });
  } catch (const std::exception&) {
    // The box is already open at this point, so a failed thread start has to close it again.
    StopThreads();
    DoError(kErrStartThread);
    return;
  }
  // Announced only once the box is open and the reader runs, so that the answers of other
  // instances can be received.
  SendCommand("*", kOnlineNotify);
  active_ = true;
}

void TMainMessenger::Deactivate() {
  if (!active_) {
    DoError(kErrDeactivateInactive);
    return;
  }
  // The box is closed before the notice goes out. Sending needs only the folder and the box name,
  // not an open box of its own.
  StopThreads();
  SendCommand("*", kOfflineNotify);
  active_ = false;
}

// Read steps already queued for the main thread find live_ false and do
// nothing once the box is closed.
void TMainMessenger::StopThreads() {
  *live_ = false;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopping_ = true;
  }
  // The stop flag is set before the interrupt, so a reader whose read returns with nothing sees it
  // and leaves its loop. The join comes before Close so that the reader is not still using the
  // box, and joinable() covers a thread that never started.
  box_.Interrupt();
  if (reader_.joinable()) reader_.join();
  box_.Close();
}

void TMainMessenger::SendLine(const std::string& target, const std::string& text) {
  // A line for "*" is dropped without an error event.
  if (target == "*") return;
  Send(target, kLineMsg, text);
}

void TMainMessenger::SendCommand(const std::string& target, const std::string& command) {
  Send(target, kCommandMsg, command);
}

// Builds the whole datagram and then picks the route. A command yields five lines: COMMAND_MSG,
// the time, this computer, the command word and END_MESSAGE.
void TMainMessenger::Send(const std::string& target, const std::string& kind, const std::string& payload) {
  std::string text;
  for (const std::string& line :
       {kind, FormatLongTime(std::chrono::system_clock::now()), FComputer, payload, std::string(kEndMessage)})
    text += line + "\r\n";
  // Before the first Activate no folder has been stored, so the current setting is used.
  const std::string folder = folder_.empty() ? MessengerFolder() : folder_;
  if (target == "*") {
    // A broadcast raises no error event, whatever its outcome.
    mailslot::Broadcast(folder, FBoxName, text);
    return;
  }
  const std::string computer = target == "." ? FComputer : target;
  switch (mailslot::Send(folder, computer, FBoxName, text)) {
    case mailslot::SendStatus::kSent:
      return;
    case mailslot::SendStatus::kTooLarge:
      platform::log::Line("Message to " + FBoxName + " dropped: larger than 64 KiB");
      return;
    default:
      DoError(kErrOpenRemote);
      return;
  }
}

void TMainMessenger::Post(std::function<void()> task) {
  if (poster_) {
    poster_(std::move(task));
    return;
  }
  // Without a poster the task runs on the calling reader thread, so the next message is read only
  // after the handler returns.
  std::lock_guard<std::mutex> lock(eventMutex_);
  task();
}

void TMainMessenger::ReaderLoop() {
  // The task holds its own reference to the flag and tests it before touching the messenger,
  // because it may run after the messenger is gone. The message is copied too, since the next read
  // reuses the buffer.
  const auto live = live_;
  std::string message;
  for (;;) {
    const auto status = box_.Read(message, 500);
    if (status == mailslot::Box::ReadStatus::kMessage) {
      Post([this, live, message] {
        if (*live) ReadStep(message);
      });
      continue;
    }
    // An empty read goes round again unless a stop was asked for; any status other than these two
    // ends the thread.
    if (status == mailslot::Box::ReadStatus::kNothing) {
      std::lock_guard<std::mutex> lock(stopMutex_);
      if (!stopping_) continue;
    }
    return;
  }
}

void TMainMessenger::ReadStep(const std::string& message) {
  TMessengerLines lines = SplitLines(message);
  // Lines travel as UTF-8; a line of an outside program in the code page is
  // read as that.
  for (std::string& line : lines)
    if (!platform::text::IsValidUtf8(line)) line = platform::text::Cp1252ToUtf8(line);
  if (lines.size() > 3) {
    kind_ = lines[0];
    time_ = lines[1];
    sender_ = lines[2];
    payload_ = lines[3];
  }
  // The memo lies between the four head lines and the closing line, which is dropped by position
  // and not compared. Six lines therefore give a memo of one line, the fifth.
  if (lines.size() > 5) memo_.assign(lines.begin() + 4, lines.end() - 1);
  if (kind_ == kCommandMsg)
    CommandStep(payload_, sender_);
  else if (kind_ == kLineMsg)
    DoNewLine(sender_, time_, payload_);
  else if (kind_ == kMemoMsg)
    DoNewMemo(sender_, time_, memo_);
}

void TMainMessenger::CommandStep(const std::string& command, const std::string& sender) {
  // A broadcast can come back to its own sender, which must not list itself as a user.
  if (sender == FComputer) return;
  if (command == kOnlineNotify) {
    AddUser(sender);
    // The answer goes to the newcomer alone and is not answered in turn, so the exchange ends
    // there. When A starts, B lists A and responds, and A then lists B.
    SendCommand(sender, kOnlineResponse);
  } else if (command == kOnlineResponse) {
    AddUser(sender);
  } else if (command == kOfflineNotify) {
    RemoveUser(sender);
  }
}

void TMainMessenger::AddUser(const std::string& name) {
  // A name already listed causes no second entry and no change event.
  for (const auto& user : FUserList)
    if (user == name) return;
  FUserList.push_back(name);
  DoUserListChange(FUserList);
}

void TMainMessenger::RemoveUser(const std::string& name) {
  for (auto it = FUserList.rbegin(); it != FUserList.rend(); ++it) {
    if (*it == name) {
      // A reverse iterator's base() points one element further on, so it is advanced first to
      // reach the matched one. Erasing invalidates the iterators, hence the return straight after.
      FUserList.erase(std::next(it).base());
      DoUserListChange(FUserList);
      return;
    }
  }
}

}  // namespace config
