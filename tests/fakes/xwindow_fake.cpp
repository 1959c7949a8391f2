// A small X client for the pop-up killer's tests: one top-level window with
// the title given, recording what reaches it, one line each:
//   ready                      once the window is mapped
//   press|release <keysym> <state> <time>
//   delete                     a close request (then it ends with 0)
//   xwindow_fake <title> <record file> [--no-delete]
// With --no-delete the window does not offer the close request.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

int record = -1;

void Record(const std::string& line) {
  const std::string l = line + "\n";
  if (::write(record, l.data(), l.size()) < 0) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string title = argv[1];
  const bool offerDelete = !(argc > 3 && std::strcmp(argv[3], "--no-delete") == 0);
  record = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  Display* dpy = XOpenDisplay(nullptr);
  if (record < 0 || !dpy) return 2;
  const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 120, 40, 0, 0, 0);
  XStoreName(dpy, w, title.c_str());
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  if (offerDelete) XSetWMProtocols(dpy, w, &deleteWindow, 1);
  XSelectInput(dpy, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(dpy, w);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) {
      Record("ready");
    } else if (e.type == KeyPress || e.type == KeyRelease) {
      const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
      Record(std::string(e.type == KeyPress ? "press " : "release ") + (name ? name : "?") + " " +
             std::to_string(e.xkey.state) + " " + std::to_string(e.xkey.time));
    } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow) {
      Record("delete");
      XCloseDisplay(dpy);
      return 0;
    }
  }
}
