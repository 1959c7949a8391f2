// The pop-up killer on a private Xvfb display: small X clients of ours stand
// for the dialogs and record what reaches them.
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <sstream>

#include "converter/kernel/ParserThread.h"
#include "converter/kernel/PopUpKiller.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the outside
// processes our environment, with the DISPLAY that the fixture sets.
extern char** environ;

namespace kernel {
namespace {

namespace desktop = platform::desktop;
namespace process = platform::process;
using namespace std::chrono_literals;

// Waits for a condition with an upper bound only (a hang fails, never a slow run).
template <class F>
bool WaitUntil(F condition) {
  return tessatest::WaitUntil(condition, 60s, 20ms);
}

// Ended (a zombie not yet reaped counts) or never there.
bool Gone(pid_t pid) {
  const auto stat = tessatest::TryReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The name in parentheses may itself hold spaces or a parenthesis, so only the last one marks
  // its end. In "12 (a) b) Z 1" the state letter stands two characters after it.
  const size_t paren = stat->rfind(')');
  return paren == std::string::npos || stat->substr(paren + 2, 1) == "Z";
}

// A record file that does not exist yet reads as no lines, so callers can poll it while the client
// is still starting.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(tessatest::TryReadWholeFile(file).value_or(""));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PopUpKillerTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    process::StartOptions options;
    options.passDescriptors = {fds[1]};
    xvfb_.emplace(process::Start({"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                  "640x480x24"},
                                 options));
    ::close(fds[1]);
    // Our write end is closed by now, so a server that dies early gives end of file and an empty
    // number instead of a read that blocks forever.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    // DISPLAY has to be set before the connection is opened and before any client window starts,
    // since both find the private server through it.
    display_.emplace("DISPLAY", ":" + number);
    std::string why;
    screen_ = desktop::Display::Open(&why);
    ASSERT_TRUE(screen_) << why;
    {
      // The killer leaves windows alone while no job runs, so every test starts with one running.
      std::lock_guard lock(CountersLock());
      SharedCounters().RunningJobs = 1;
    }
  }
  // The counter outlives the fixture, and gtest calls this even after a skipped or failed SetUp,
  // so the next test finds it at zero.
  void TearDown() override {
    std::lock_guard lock(CountersLock());
    SharedCounters().RunningJobs = 0;
  }

  // The killer is handed no rules of its own, so they must be loaded here before a pass.
  void Rules(const std::string& text) {
    tessatest::WriteWholeFile(folder_ / "tessaline.inc", text);
    LoadPopUpRules(folder_ / "tessaline.inc");
  }

  // A window of ours (a registered child) or of an outside process.
  struct Window {
    std::string record;
    // Exactly one of child and outside is set, and Ended picks the process to ask about by that.
    std::optional<process::Child> child;
    pid_t outside = 0;
  };
  Window& Open(const std::string& title, bool ours = true, bool offerDelete = true) {
    Window& w = windows_.emplace_back();
    w.record = folder_ / ("window" + std::to_string(windows_.size()));
    std::vector<std::string> argv{TESSA_XWINDOW_FAKE, title, w.record};
    if (!offerDelete) argv.push_back("--no-delete");
    if (ours) {
      w.child.emplace(process::Start(argv));
    } else {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      EXPECT_EQ(::posix_spawn(&w.outside, argv[0].c_str(), nullptr, nullptr, args.data(), environ), 0);
    }
    // Both waits matter: PassAndSettle takes the last recorded line, which needs a record that is
    // not empty, and the killer can only match a title the server already shows.
    EXPECT_TRUE(WaitUntil([&] { return !Lines(w.record).empty(); })) << title;
    EXPECT_TRUE(WaitUntil([&] { return Find(title) != 0; })) << title;
    return w;
  }
  desktop::WindowId Find(const std::string& title) {
    for (auto id : screen_->TopLevelWindows()) {
      if (screen_->Title(id) == title) return id;
    }
    return 0;
  }

  // One pass of the killer, then a marker key through our own connection to
  // every window still there: what a window recorded before its marker is
  // all it got from the pass.
  std::vector<std::string> log_;
  void PassAndSettle() {
    // The killer shares this connection with the markers sent below, so the server handles its
    // keys before them. The pause callback really sleeps, because the times between keys are
    // measured later, and returns true to let the pass go on.
    TPopUpKiller killer(*screen_, [this](std::string_view l) { log_.emplace_back(l); },
                        [](std::chrono::milliseconds t) {
                          std::this_thread::sleep_for(t);
                          return true;
                        });
    ASSERT_TRUE(killer.Pass());
    for (auto id : screen_->TopLevelWindows()) screen_->SendKeyEvent(id, XK_Pause, 0, true, 0);
    for (Window& w : windows_) {
      WaitUntil([&] {
        // A window that was asked to close or whose process ended may never record the marker, so
        // these also end the wait.
        const auto lines = Lines(w.record);
        return lines.back().rfind("press Pause", 0) == 0 || lines.back() == "delete" || Ended(w);
      });
    }
  }
  static bool Ended(Window& w) {
    return Gone(w.child ? w.child->Pid() : w.outside);
  }
  // What the window got, without "ready", the marker and the times.
  static std::vector<std::string> Got(const Window& w) {
    // Cuts the time after the last space: "press Return 0 5120" becomes "press Return 0". A
    // "delete" line is kept whole.
    std::vector<std::string> got;
    for (const std::string& line : Lines(w.record)) {
      if (line == "ready" || line.rfind("press Pause", 0) == 0) continue;
      got.push_back(line.substr(0, line.rfind(' ') == std::string::npos || line == "delete" ? line.size()
                                                                                            : line.rfind(' ')));
    }
    return got;
  }

  tessatest::TempFolder folder_{"popup-"};
  std::optional<process::Child> xvfb_;
  std::optional<tessatest::ScopedEnv> display_;
  std::unique_ptr<desktop::Display> screen_;
  // A deque keeps the references returned by Open valid while more windows are added. Members are
  // destroyed in reverse order, so the windows and the connection go before the server and the
  // folder.
  std::deque<Window> windows_;
};

TEST_F(PopUpKillerTest, RulesAnswerTheirWindowsLowerRuleFirst) {
  // The leading semicolon disables the first rule; otherwise Print would get an Escape too. The
  // last field places the text in the title: -1 wants the whole title, 1 wants it at the first
  // character.
  Rules(";Print,KEY_ESC,0,0,0\r\n"
        "Print,WM_KEYDOWN,13,$1C0001,-1\r\n"
        "Microsoft Word,KEY_ESC,0,0,1\r\n"
        "Function,KEY_F10,0,0,-1\r\n"
        "Tabs,KEY_TAB+KEY_TAB+KEY_ENTER,0,0,-1\r\n"
        "Both,KEY_F1,0,0,0\r\n"
        "Both,KEY_F2,0,0,0\r\n"
        "Held,KEY_CTRL+KEY_SHIFT+'R',0,0,-1\r\n");
  Window& print = Open("Print");
  Window& printSetup = Open("Print Setup");
  Window& word = Open("Microsoft Word - Document1");
  Window& openIn = Open("Open in Microsoft Word");
  Window& function = Open("Function");
  Window& tabs = Open("Tabs");
  Window& both = Open("Both");
  Window& held = Open("Held");
  PassAndSettle();
  using V = std::vector<std::string>;
  // WM_KEYDOWN sends a press without a release, unlike the KEY_ names below. Print Setup stays
  // untouched because -1 wants an exact title.
  EXPECT_EQ(Got(print), V{"press Return 0"});
  EXPECT_EQ(Got(printSetup), V{});
  EXPECT_EQ(Got(word), (V{"press Escape 0", "release Escape 0"}));
  EXPECT_EQ(Got(openIn), V{});
  EXPECT_EQ(Got(function), (V{"press F10 0", "release F10 0"}));
  EXPECT_EQ(Got(tabs), (V{"press Tab 0", "release Tab 0", "press Tab 0", "release Tab 0", "press Return 0",
                          "release Return 0"}));
  EXPECT_EQ(Got(both), (V{"press F2 0", "release F2 0", "press F1 0", "release F1 0"}));
  EXPECT_EQ(Got(held), (V{"press r 5", "release r 5"}));  // Shift 1 + Control 4
  // The keys of one sequence leave at least 500 ms apart (event times).
  std::vector<long> times;
  // Keeps the time after the last space of each press, leaving out the marker. Tab, Tab and Return
  // make three, checked before they are indexed.
  for (const std::string& line : Lines(tabs.record)) {
    if (line.rfind("press ", 0) == 0 && line.rfind("press Pause", 0) != 0) times.push_back(std::stol(line.substr(line.rfind(' '))));
  }
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[1] - times[0], 500);
  EXPECT_GE(times[2] - times[1], 500);
}

TEST_F(PopUpKillerTest, NothingIsTouchedWithoutAJobOrOutsideOurChildren) {
  // This rule matches both titles, so only the owner of the window can explain a difference.
  Rules("Print,KEY_ENTER,0,0,0\r\n");
  Window& outside = Open("Print", false);
  Window& ours = Open("Print too");
  {
    std::lock_guard lock(CountersLock());
    SharedCounters().RunningJobs = 0;
  }
  PassAndSettle();
  EXPECT_TRUE(Got(ours).empty());
  {
    std::lock_guard lock(CountersLock());
    SharedCounters().RunningJobs = 1;
  }
  PassAndSettle();
  EXPECT_EQ(Got(ours).size(), 2u);
  EXPECT_TRUE(Got(outside).empty());
  ::kill(outside.outside, SIGKILL);
  ::waitpid(outside.outside, nullptr, 0);
}

TEST_F(PopUpKillerTest, AltF4ClosesOrEndsAndKilltaskEndsOnlyOurChild) {
  // Two processes of one name: ours and an outsider.
  const std::string victim = folder_ / "victim";
  // Running a copy of sleep under this name gives both processes the name that killtask looks for.
  std::filesystem::copy_file("/usr/bin/sleep", victim);
  std::filesystem::permissions(victim, std::filesystem::perms::owner_all);
  process::Child ourVictim = process::Start({victim, "600"});
  pid_t outsider = 0;
  std::string a0 = victim, a1 = "600";
  char* args[] = {a0.data(), a1.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&outsider, victim.c_str(), nullptr, nullptr, args, environ), 0);

  Rules("Closer,KEY_ALT+KEY_F4,0,0,1\r\nCrash,killtask('victim'),0,0,-1\r\n");
  Window& polite = Open("Closer offering");
  Window& stubborn = Open("Closer refusing", true, false);
  Open("Crash");
  PassAndSettle();
  // A window that offers deletion gets that message and no Alt or F4 key; the one that refuses
  // loses its process instead.
  EXPECT_EQ(Got(polite), std::vector<std::string>{"delete"});
  EXPECT_TRUE(WaitUntil([&] { return Gone(stubborn.child->Pid()); }));
  EXPECT_TRUE(WaitUntil([&] { return Gone(ourVictim.Pid()); }));
  EXPECT_FALSE(Gone(outsider));
  ::kill(outsider, SIGKILL);
  ::waitpid(outsider, nullptr, 0);
}

TEST_F(PopUpKillerTest, AServerThatEndsEndsTheKillerNotTheProgram) {
  Rules("Print,KEY_ENTER,0,0,0\r\n");
  Open("Print");
  xvfb_->KillGroup();
  // Waiting makes sure the server is gone before the pass begins.
  xvfb_->Wait();
  TPopUpKiller killer(*screen_, [](std::string_view) {}, [](std::chrono::milliseconds) { return true; });
  EXPECT_FALSE(killer.Pass());
  EXPECT_TRUE(screen_->Lost());
  EXPECT_FALSE(killer.Pass());
}

TEST(PopUpKillerThread, WithoutADisplayItSaysSoOnce) {
  tessatest::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  std::vector<std::string> lines;
  std::mutex m;
  {
    // The callback locks because it may run on the killer's thread. The block ends that object
    // before the lines are read without the lock.
    TPopUpKillerThread thread([&](std::string_view l) {
      std::lock_guard lock(m);
      lines.emplace_back(l);
    });
  }
  EXPECT_EQ(lines, std::vector<std::string>{std::string(kNoDisplayLine)});
}

TEST(PopUpRules, KeysAndFields) {
  EXPECT_EQ(TranslateRuleKeys("KEY_F10"), "\x79");
  // Key names ignore case, and the plus signs only separate. The hex escape stops at R, which is
  // no hex digit, so two characters are expected.
  EXPECT_EQ(TranslateRuleKeys("key_alt+'R'"), "\xfbR");
  EXPECT_EQ(TranslateRuleKeys("KEY_TAB+KEY_TAB+KEY_ENTER"), "\t\t\r");
  const PopUpRule r = ParsePopUpRule("Print,WM_KEYDOWN,13,$1C0001,-1");
  EXPECT_EQ(r.title, "Print");
  EXPECT_EQ(r.wParam, 13);
  EXPECT_EQ(r.lParam, 0x1C0001);
  EXPECT_EQ(r.match, -1);
  const PopUpRule shortRule = ParsePopUpRule("Password,KEY_ALT+KEY_F4");
  // Fields left out count as 0, and so does text that is no number, as in the next line.
  EXPECT_EQ(shortRule.match, 0);
  EXPECT_EQ(ParsePopUpRule("x,y,junk,$zz,").wParam, 0);
  EXPECT_TRUE(TitleMatches(ParsePopUpRule("Word,k,0,0,1"), "Word - x"));
  EXPECT_FALSE(TitleMatches(ParsePopUpRule("Word,k,0,0,1"), "Open in Word"));
  // A positive match is a position counted from 1: in "Open in Word" the "in" starts at character
  // 6.
  EXPECT_TRUE(TitleMatches(ParsePopUpRule("in,k,0,0,6"), "Open in Word"));
  // An empty rule must match nothing, although empty text could be found in every title.
  EXPECT_FALSE(TitleMatches(ParsePopUpRule(""), "Any window"));
}

}  // namespace
}  // namespace kernel
