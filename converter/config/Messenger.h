#pragma once
// The carrier between the converter's instances: a component that owns one
// message box, reads what arrives on a thread of its own, hands each message
// to the main thread as an event, and writes messages into the boxes of this
// machine.
//
// A message is one datagram of CR LF-terminated lines: kind, the sender's
// local time, the sender's computer, the payload (a command word or a text
// line), memo lines, "END_MESSAGE". Lines are written in UTF-8, as the log
// lines they mostly carry are; a received line that is not UTF-8 is read as
// Windows-1252 (an outside program's code page). Boxes live in the
// installation's configs/locks/mailslot/ folder; a box on another computer
// cannot be reached.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mailslot.h"

namespace config {

class TMainMessenger;

using TMessengerLines = std::vector<std::string>;
using TNELineArrival = std::function<void(TMainMessenger& sender, const std::string& origin,
                                          const std::string& time, const std::string& line)>;
using TNEMemoArrival = std::function<void(TMainMessenger& sender, const std::string& origin,
                                          const std::string& time, const TMessengerLines& msgLines)>;
using TNEUserListChange = std::function<void(TMainMessenger& sender, const TMessengerLines& userList)>;
using TNEError = std::function<void(TMainMessenger& sender, const std::string& errorMsg)>;

// Runs a task on the main thread later, tasks in the order posted. The
// kernel installs its event queue here; without a poster the tasks run on
// the messenger's own threads, one at a time.
using TMessengerPoster = std::function<void(std::function<void()>)>;
void SetMessengerPoster(TMessengerPoster poster);
// The computer name messengers created from now on use; empty: the host
// name. Lets tests run two "computers" on one machine.
void SetMessengerComputerName(const std::string& name);
// The folder of the boxes; empty: <Path>configs/locks/mailslot/.
// A seam for tests: boxes in a folder of their own, not the installation's.
void SetMessengerFolder(const std::string& folder);
std::string MessengerFolder();

class TMainMessenger {
public:
  TMainMessenger();
  virtual ~TMainMessenger();
  TMainMessenger(const TMainMessenger&) = delete;
  TMainMessenger& operator=(const TMainMessenger&) = delete;

  void Activate();
  void Deactivate();
  // A seam for tests: whether Activate opened the box.
  bool Active() const { return active_; }
  // target: "." this computer, a computer name, or "*" (refused for lines).
  void SendLine(const std::string& target, const std::string& text);
  void SendCommand(const std::string& target, const std::string& command);

protected:
  virtual void DoNewLine(const std::string& origin, const std::string& time, const std::string& line);
  virtual void DoNewMemo(const std::string& origin, const std::string& time, const TMessengerLines& lines);
  virtual void DoUserListChange(const TMessengerLines& users);
  virtual void DoError(const std::string& message);

  void SetBoxNameValue(const std::string& name);

  std::string FComputer;
  std::string FBoxName = "SignalBox";
  TMessengerLines FUserList;

  TNELineArrival FOnNewLine;
  TNEMemoArrival FOnNewMemo;
  TNEUserListChange FOnUserListChange;
  TNEError FOnError;

private:
  void Send(const std::string& target, const std::string& kind, const std::string& payload);
  void Post(std::function<void()> task);
  void ReadStep(const std::string& message);
  void CommandStep(const std::string& command, const std::string& sender);
  void AddUser(const std::string& name);
  void RemoveUser(const std::string& name);
  void ReaderLoop();
  void StopThreads();

  bool active_ = false;
  std::string folder_;
  platform::mailslot::Box box_;
  std::thread reader_;
  std::mutex stopMutex_;
  bool stopping_ = false;
  // Cleared when the box closes: a read step already on its way to the main
  // thread then does nothing.
  std::shared_ptr<std::atomic<bool>> live_;
  std::mutex eventMutex_;
  TMessengerPoster poster_;

  // Head values of the last message read; a short message keeps them.
  std::string kind_, time_, sender_, payload_;
  TMessengerLines memo_;
};

class TMessenger : public TMainMessenger {
public:
  // A seam for tests: the name the messenger took (SetMessengerComputerName).
  const std::string& Computer() const { return FComputer; }
  // A different name while active reopens the box under the new name.
  void SetBoxName(const std::string& name) { SetBoxNameValue(name); }

  TNELineArrival& OnNewLine() { return FOnNewLine; }
  // A seam for tests: it attaches a recorder of the user list.
  TNEUserListChange& OnUserListChange() { return FOnUserListChange; }
  // Where a sender learns that its line was not delivered.
  TNEError& OnError() { return FOnError; }
};

// Formats a moment of the local clock in the regional long time format.
std::string FormatLongTime(std::chrono::system_clock::time_point moment);

}  // namespace config
