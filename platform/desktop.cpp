// The window layer on Xlib; window owners through the X-Resource extension.
#include "platform/desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/text.h"

namespace platform::desktop {

namespace {

// A window can vanish between any two requests: its errors are expected and
// must not end the process (Xlib's default handler exits).
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }
// A broken connection must not end the process either (Xlib's default exits):
// the display is marked lost and its calls return at once from then on.
int QuietIOError(::Display*) { return 0; }
// Xlib calls this after the I/O error handler returns; lost is the flag of the broken connection's
// State.
void MarkLost(::Display*, void* lost) { *static_cast<bool*>(lost) = true; }

// Bounds what a client can make us read from one property.
constexpr long kMaxPropertyLongs = 1 << 16;

}  // namespace

// What one connection keeps. The atoms are looked up once in Open, so later calls compare numbers
// without another request to the server.
struct Display::State {
  ::Display* dpy = nullptr;
  // Written by MarkLost through a raw pointer, so the State must keep its address while the
  // connection is open; moving the unique_ptr does not change it.
  bool lost = false;
  ::Window root = 0;
  // Whether the server has the X-Resource extension; without it OwnerPid answers 0.
  bool xres = false;
  Atom clientList = 0, netWmName = 0, utf8 = 0, protocols = 0, deleteWindow = 0, netSupported = 0,
       netCloseWindow = 0, netActiveWindow = 0;

  // Property as bytes; nullopt when missing.
  std::optional<std::string> Property(::Window w, Atom property, Atom type, int* format = nullptr) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Offset and length count 32-bit units, so one call brings at most 65536 of them, 256 KiB on
    // the wire; a longer property yields its beginning.
    if (XGetWindowProperty(dpy, w, property, 0, kMaxPropertyLongs, False, type, &actualType, &actualFormat,
                           &count, &after, &data) != Success) {
      return std::nullopt;
    }
    std::optional<std::string> result;
    // A type of None means the property does not exist. One of another type than asked for comes
    // back without items, so the result is an empty string rather than nullopt.
    if (data && actualType != None) {
      // Xlib hands out 32-bit items as C longs. Where long has eight bytes, three atoms fill 24
      // bytes, not 12, and counting four per item would lose half of them.
      const size_t unit = actualFormat == 32 ? sizeof(long) : actualFormat / 8;
      result.emplace(reinterpret_cast<const char*>(data), count * unit);
      if (format) *format = actualFormat;
    }
    if (data) XFree(data);
    return result;
  }
  std::vector<Atom> Atoms(::Window w, Atom property) {
    std::vector<Atom> atoms;
    int format = 0;
    // Only format 32 data is laid out as longs. A missing property, a vanished window or another
    // format gives an empty list, which Close reads as "not offered".
    if (auto data = Property(w, property, XA_ATOM, &format); data && format == 32) {
      atoms.resize(data->size() / sizeof(long));
      for (size_t i = 0; i < atoms.size(); ++i) atoms[i] = reinterpret_cast<const long*>(data->data())[i];
    }
    return atoms;
  }
};

Display::Display(std::unique_ptr<State> state) : state_(std::move(state)) {}

bool Display::Lost() const { return state_->lost; }

Display::~Display() {
  if (state_->dpy) XCloseDisplay(state_->dpy);
}

std::unique_ptr<Display> Display::Open(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    *why = "no DISPLAY";
    return nullptr;
  }
  static std::once_flag once;
  // XInitThreads has to precede the other Xlib calls, and both handlers apply to the whole
  // process, so the first Open sets them up for later connections too.
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(IgnoreErrors);
    XSetIOErrorHandler(QuietIOError);
  });
  auto state = std::make_unique<State>();
  state->dpy = XOpenDisplay(name);
  if (!state->dpy) {
    *why = std::string("the display ") + name + " refused the connection";
    return nullptr;
  }
  // This handler belongs to one connection, unlike the two above, so each display reports its loss
  // to its own flag.
  XSetIOErrorExitHandler(state->dpy, MarkLost, &state->lost);
  state->root = DefaultRootWindow(state->dpy);
  int event = 0, error = 0;
  state->xres = XResQueryExtension(state->dpy, &event, &error);
  // False creates a name the server does not know yet, so the atom is usable even if no other
  // client has mentioned it.
  auto atom = [&](const char* n) { return XInternAtom(state->dpy, n, False); };
  state->clientList = atom("_NET_CLIENT_LIST");
  state->netWmName = atom("_NET_WM_NAME");
  state->utf8 = atom("UTF8_STRING");
  state->protocols = atom("WM_PROTOCOLS");
  state->deleteWindow = atom("WM_DELETE_WINDOW");
  state->netSupported = atom("_NET_SUPPORTED");
  state->netCloseWindow = atom("_NET_CLOSE_WINDOW");
  state->netActiveWindow = atom("_NET_ACTIVE_WINDOW");
  return std::unique_ptr<Display>(new Display(std::move(state)));
}

std::vector<WindowId> Display::TopLevelWindows() {
  State& s = *state_;
  std::vector<WindowId> windows;
  int format = 0;
  // A list that is present counts even when it is empty; the window tree is asked only when there
  // is no usable list.
  if (auto list = s.Property(s.root, s.clientList, XA_WINDOW, &format); list && format == 32) {
    const size_t n = list->size() / sizeof(long);
    for (size_t i = 0; i < n; ++i) windows.push_back(reinterpret_cast<const unsigned long*>(list->data())[i]);
    return windows;
  }
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  // These are the root's direct children. Under a window manager that wraps windows in frames they
  // can be the frames instead of the programs' own windows.
  if (XQueryTree(s.dpy, s.root, &rootReturn, &parent, &children, &count)) {
    windows.assign(children, children + count);
    if (children) XFree(children);
  }
  return windows;
}

std::optional<std::string> Display::Title(WindowId window) {
  State& s = *state_;
  // An empty title here falls through to the older property. The bytes come from another program
  // and need not be valid UTF-8, hence the clean-up before they are returned.
  if (auto name = s.Property(window, s.netWmName, s.utf8); name && !name->empty()) {
    return text::SanitizeUtf8(*name);
  }
  // The old property is Latin-1 text.
  if (auto name = s.Property(window, XA_WM_NAME, XA_STRING); name && !name->empty()) {
    std::string utf8;
    // A Latin-1 byte equals its Unicode code point, so 0xE9 becomes the two bytes C3 A9. Reading
    // it as unsigned keeps values from 0x80 up from turning negative.
    for (unsigned char c : *name) text::AppendUtf8(utf8, c);
    return utf8;
  }
  return std::nullopt;
}

pid_t Display::OwnerPid(WindowId window) {
  State& s = *state_;
  if (!s.xres) return 0;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(s.dpy, 1, &spec, &count, &values) != Success) return 0;
  pid_t pid = 0;
  // Stops at the first positive process id. The values are released afterwards in either case, and
  // an id the server could not tell ends as 0.
  for (long i = 0; i < count && pid <= 0; ++i) {
    if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&values[i]);
  }
  XResClientIdsDestroy(count, values);
  return pid > 0 ? pid : 0;
}

bool Display::Exists(WindowId window) {
  XWindowAttributes attributes;
  // Waits for the server's answer; for a vanished window the error goes to IgnoreErrors and the
  // call returns 0.
  return XGetWindowAttributes(state_->dpy, window, &attributes) != 0;
}

void Display::Raise(WindowId window) {
  XRaiseWindow(state_->dpy, window);
  // The server refuses the focus for a window that is not viewable; that error is swallowed as
  // well, so the window may be raised without getting the keyboard.
  XSetInputFocus(state_->dpy, window, RevertToParent, CurrentTime);
  XFlush(state_->dpy);
}

bool Display::SendKeyEvent(WindowId window, unsigned long keysym, unsigned modifiers, bool press,
                           unsigned long time) {
  State& s = *state_;
  // A key code names a physical key, so "a" and "A" normally share one and the caller must pass
  // kShift for the capital. 0 means the current keyboard layout has no key for the symbol.
  const KeyCode code = XKeysymToKeycode(s.dpy, keysym);
  if (code == 0) return false;
  XKeyEvent event{};
  event.type = press ? KeyPress : KeyRelease;
  event.display = s.dpy;
  event.window = window;
  event.root = s.root;
  event.subwindow = None;
  event.time = time;
  event.same_screen = True;
  event.keycode = code;
  event.state = ((modifiers & kShift) ? ShiftMask : 0) | ((modifiers & kControl) ? ControlMask : 0) |
                ((modifiers & kAlt) ? Mod1Mask : 0);
  const long mask = press ? KeyPressMask : KeyReleaseMask;
  // True lets the event climb to an ancestor when no client selected it on the window itself. The
  // result tells that the event was put into a request, not that a program acted on it.
  const bool sent = XSendEvent(s.dpy, window, True, mask, reinterpret_cast<XEvent*>(&event)) != 0;
  XFlush(s.dpy);
  return sent;
}

bool Display::Close(WindowId window) {
  State& s = *state_;
  // The mildest way comes first: a program listing WM_DELETE_WINDOW closes the window itself and
  // may still ask its user. True then means the request was sent; the window can remain open.
  const auto offered = s.Atoms(window, s.protocols);
  if (std::find(offered.begin(), offered.end(), s.deleteWindow) != offered.end()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = s.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(s.deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(s.dpy, window, False, NoEventMask, &event) != 0;
    XFlush(s.dpy);
    return sent;
  }
  const auto supported = s.Atoms(s.root, s.netSupported);
  if (std::find(supported.begin(), supported.end(), s.netCloseWindow) != supported.end()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = s.netCloseWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager-like tool: the request is ours, not the user's
    // The message goes to the root with the two substructure masks because that is where a window
    // manager listens; the window field names the one to close.
    const bool sent = XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XFlush(s.dpy);
    return sent;
  }
  // This ends the client's whole connection, so its other windows go too. XSync waits until the
  // server has handled the request.
  XKillClient(s.dpy, window);
  XSync(s.dpy, False);
  return true;
}

unsigned long KeysymOfVirtualKey(int vk) {
  switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return XK_Return;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    default: break;
  }
  // The codes of digits and letters equal their ASCII values. Letters give the lower-case symbol:
  // 67, "C", becomes XK_a + 2, which is XK_c.
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  // 112 to 135 are F1 to F24; 115 gives XK_F1 + 3, F4.
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  return 0;
}

}  // namespace platform::desktop
