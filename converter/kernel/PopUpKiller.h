#pragma once
// The pop-up killer: while jobs run, dialogs that the programs we started
// open (password prompts, recovery offers, documents in use) are answered or
// closed by the rules of tessaline.inc, so a job need not wait for its time
// limit. Only windows of our own children are ever touched.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/desktop.h"

namespace kernel {

// ---- the rule file ----------------------------------------------------------
// Reads the Windows-1252 file whole and publishes its lines as the rule
// list; a missing or unreadable file leaves the list as it was.
void LoadPopUpRules(const std::string& file);
std::shared_ptr<const std::vector<std::string>> PopUpRules();

struct PopUpRule {
  std::string title;   // looked for in window titles, letter case counting
  std::string action;  // "WM_KEYDOWN", "WM_KEYUP", killtask(...) or keys
  int64_t wParam = 0;
  int64_t lParam = 0;
  int match = 0;  // -1 whole title, 0 anywhere, n from character n on
};
// Up to five comma-separated fields; missing or unreadable numbers are 0.
PopUpRule ParsePopUpRule(std::string_view line);
bool TitleMatches(const PopUpRule& rule, std::string_view title);
// Key names to the characters of their virtual-key codes (Shift 16, Ctrl 17,
// Alt 251); apostrophes, "+" and "-" dropped.
std::string TranslateRuleKeys(std::string_view keys);

// ---- one look at the windows ---------------------------------------------------
class TPopUpKiller {
public:
  using Log = std::function<void(std::string_view)>;
  // Waits that long; false when the killer is to end.
  using Wait = std::function<bool(std::chrono::milliseconds)>;
  TPopUpKiller(platform::desktop::Display& display, Log log, Wait wait);

  // Matches every top-level window of our children against the rules and
  // acts, while a job runs. False when the killer is to end (also when the
  // display went away).
  bool Pass();

  bool PopUpRuleMatch(platform::desktop::WindowId window);
  void SendRuleKeys(platform::desktop::WindowId window, std::string_view keys);
  bool SendRuleKey(platform::desktop::WindowId window, int key, unsigned modifiers, bool extended);
  void KillRuleTasks(std::string_view action);
  void PostRuleMessage(platform::desktop::WindowId window, bool keyDown, int64_t wParam, int64_t lParam);

private:
  bool OwnedByOurChild(platform::desktop::WindowId window);

  platform::desktop::Display& display_;
  Log log_;
  Wait wait_;
};

// ---- the thread ------------------------------------------------------------------
// Opens the display and looks twice a second; without a display it says so
// once and does nothing. Ended by its destructor.
class TPopUpKillerThread {
public:
  explicit TPopUpKillerThread(TPopUpKiller::Log log = {});
  ~TPopUpKillerThread();
  TPopUpKillerThread(const TPopUpKillerThread&) = delete;
  TPopUpKillerThread& operator=(const TPopUpKillerThread&) = delete;
  void Terminate();

private:
  void Execute();
  bool WaitFor(std::chrono::milliseconds time);

  TPopUpKiller::Log log_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool terminated_ = false;
  std::thread thread_;
};

inline constexpr std::string_view kNoDisplayLine =
    "Pop-up killer: no display; dialogs of the converted documents' programs are left to the job time limits";

inline constexpr std::string_view kDisplayLostLine =
    "Pop-up killer: the display went away; dialogs of the converted documents' programs are left to the job time limits";

}  // namespace kernel
