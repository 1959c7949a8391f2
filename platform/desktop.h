#pragma once
// The desktop's top-level windows as the pop-up killer needs them, on an X
// display: listed, titled, traced to the process that owns them, raised,
// sent key strokes and closed. One connection per object, used by one thread.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

using WindowId = unsigned long;

// Modifier keys held with a key.
enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4 };

class Display {
public:
  // The display DISPLAY names; nullptr with the reason when there is none
  // or it refuses us.
  static std::unique_ptr<Display> Open(std::string* why);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The client windows a window manager lists, else the root's children.
  std::vector<WindowId> TopLevelWindows();
  // UTF-8; nullopt for a window without a title or one that is gone.
  std::optional<std::string> Title(WindowId window);
  // The process that made the window (the server's record); 0 when unknown.
  pid_t OwnerPid(WindowId window);
  bool Exists(WindowId window);
  void Raise(WindowId window);
  // A synthetic key event of the key symbol with the modifiers held. time is
  // the event's timestamp in milliseconds.
  bool SendKeyEvent(WindowId window, unsigned long keysym, unsigned modifiers, bool press, unsigned long time);
  // Asks the window to close when it offers that, else the window manager;
  // without either the window's client is disconnected.
  bool Close(WindowId window);
  // The connection broke (the server ended): every call does nothing now.
  bool Lost() const;

private:
  struct State;
  explicit Display(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The key symbol of a Windows virtual-key code; 0 when there is none.
unsigned long KeysymOfVirtualKey(int virtualKey);

}  // namespace platform::desktop
