/*
 * Connects a kernel controller to Qt. InstallWindowRoles stores the command line and registers a
 * factory with a check for whether a window is possible. The factory gives a WindowSide, or null
 * when there is neither a display setting nor an application. A WindowSide's constructor creates
 * or reuses the application and lends its event loop to the controller; Created builds and shows
 * the main window, and the destructor takes all this down in reverse.
 */
#include "converter/ui/WindowRoles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <exception>

#include "converter/dialogs/AllDialogs.h"
#include "converter/dialogs/DetectInstalledParsersFrm.h"
#include "converter/dialogs/VRSkins.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainFrm.h"
#include "converter/ui/MainFrm.h"

namespace ui {

namespace {

// QApplication keeps a reference to argc, so the count needs static storage that outlives it.
int savedArgc = 0;
char** savedArgv = nullptr;

// A variable set to an empty string counts as unset: DISPLAY="" gives false.
bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// An exception that reaches the loop is logged and the program goes on.
class TessaApplication : public QApplication {
public:
  TessaApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      kernel::LogLine(std::string("Error: ") + e.what());
    } catch (...) {
      kernel::LogLine("Error: unexpected failure");
    }
    return false;
  }
};

class WindowSide : public kernel::TWindowSide {
public:
  explicit WindowSide(kernel::TMainFrm& frm) : frm_(frm) {
    // An application that already exists, as in tests, is reused; app_ then stays null and the
    // destructor leaves that application running.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "tessaline";
      static char* fallback[] = {name, nullptr};
      app_ = std::make_unique<TessaApplication>(savedArgv ? savedArgc : argc, savedArgv ? savedArgv : fallback);
    }
    QApplication::setApplicationName("Varnel Tessaline");
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication* app = QCoreApplication::instance();
    kernel::EventLoop loop;
    // Queued, so a task runs on the application's thread in a later loop turn, even when posted
    // from that thread.
    loop.Post = [app](std::function<void()> task) { QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection); };
    loop.Run = [] { return QApplication::exec(); };
    loop.Quit = [app](int status) {
      // A direct exit before exec has no effect; a queued one waits for the loop to start.
      QMetaObject::invokeMethod(app, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
    };
    frm_.SetEventLoop(std::move(loop));
  }

  ~WindowSide() override {
    // Posts after this point wait in the controller's own queue.
    frm_.SetEventLoop({});
    // Widgets must be gone before their QApplication.
    window_.reset();
    app_.reset();
  }

  void Created() override {
    if (QScreen* screen = QGuiApplication::primaryScreen()) dialogs::DetectLowColorDisplay(screen->depth());
    dialogs::LoadColorScheme();
    dialogs::RegisterAllDialogs();
    window_ = std::make_unique<TMainFrm>(frm_);
    window_->show();
    dialogs::CreateDetectionWindow();
  }

private:
  kernel::TMainFrm& frm_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TMainFrm> window_;
};

}  // namespace

bool DisplayAvailable() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

namespace {

bool WindowPossible() { return QApplication::instance() || DisplayAvailable(); }

}  // namespace

std::unique_ptr<kernel::TWindowSide> MakeWindowSide(kernel::TMainFrm& frm) {
  if (!WindowPossible()) return nullptr;
  return std::make_unique<WindowSide>(frm);
}

void InstallWindowRoles(int argc, char** argv) {
  savedArgc = argc;
  savedArgv = argv;
  kernel::SetWindowSideFactory([](kernel::TMainFrm& frm) { return MakeWindowSide(frm); }, WindowPossible);
}

}  // namespace ui
