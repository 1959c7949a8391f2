#pragma once
// Message boxes between the instances on this machine.
//
// A box is a Unix datagram socket named "<computer>@<box>" in one folder of
// the installation (configs/locks/mailslot/, 02770, the installation's
// group). A box socket takes the folder's group, so the group's members can
// send to it. A folder that already exists must belong to us (or root) and be
// closed to others; otherwise no box is opened there and a line is logged.
// The computer part lets several instances of one box name live side by side
// (tests run two "computers" on one machine). Names are compared ignoring
// case: they are stored lower-cased.
//
// Every received datagram carries the sender's credentials from the kernel;
// a message is accepted only from the same user, root, or a member of the
// folder's group. Messages above kMaxMessage bytes are dropped on both ends.
// Only local boxes exist: a box of another machine cannot be opened.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::mailslot {

inline constexpr size_t kMaxMessage = 64 * 1024;
// Longest computer or box name.
inline constexpr size_t kMaxName = 64;

// A name may hold letters, digits, '.', '_' and '-', not start with '.', and
// be at most kMaxName bytes long.
bool IsValidName(std::string_view name);

// Creates the folder with its parents when missing (the last level 02770);
// an existing folder is checked (owner, mode) and refused with a log line.
bool PrepareFolder(const std::string& folder, std::string* error = nullptr);

// The receiving end of one box. Move-only; closing removes the socket.
class Box {
public:
  Box() = default;
  ~Box();
  Box(Box&& other) noexcept;
  Box& operator=(Box&& other) noexcept;
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  // Opens "<computer>@<name>" in folder. Fails while another holder has the
  // box open; a socket left by a holder that died is replaced.
  bool Open(const std::string& folder, std::string_view computer, std::string_view name,
            std::string* error = nullptr);
  void Close();

  enum class ReadStatus { kMessage, kNothing, kInterrupted, kError };
  // Waits up to timeoutMs for one accepted message. Messages from refused
  // peers and oversized ones are dropped and the wait goes on.
  ReadStatus Read(std::string& message, int timeoutMs);
  // Wakes a Read in another thread for good (it returns kInterrupted); call
  // Close afterwards, once that thread has left Read.
  void Interrupt();

private:
  int fd_ = -1;
  int dirFd_ = -1;
  int lockFd_ = -1;
  gid_t group_ = 0;
  std::string socketName_;
  std::string lockName_;
};

enum class SendStatus { kSent, kNoBox, kInvalidName, kTooLarge, kFailed };

// Writes one message into the box "<computer>@<name>" of folder.
SendStatus Send(const std::string& folder, std::string_view computer, std::string_view name,
                std::string_view message);
// Writes the message into every open box of that name in folder, whatever its
// computer. Returns how many boxes took it.
int Broadcast(const std::string& folder, std::string_view name, std::string_view message);

}  // namespace platform::mailslot
