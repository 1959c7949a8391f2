/*
 * Closes or answers windows that the converter's own child programs open while jobs are under way,
 * by rules read from a text file. A thread opens the display and runs one pass over the top-level
 * windows about every half second. A window's title is compared with the rules, and a match posts
 * a single key event, kills processes by name or types a key sequence. The rules are shared
 * through one snapshot, so loading and matching may happen on different threads. Every pause goes
 * through a wait callback whose false result means stop, and that false travels up through the
 * pass and ends the thread.
 */
#include "converter/kernel/PopUpKiller.h"

#include <unistd.h>

#include <algorithm>

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/snapshot.h"
#include "platform/text.h"

namespace kernel {

namespace {

namespace text = platform::text;
namespace desktop = platform::desktop;
using namespace std::chrono_literals;

platform::Snapshot<std::vector<std::string>> gRules;

constexpr size_t kMaxRuleFileSize = 1 << 20;
// A title is read as at most this many characters.
constexpr size_t kMaxTitleChars = 254;
constexpr int kShiftChar = 16, kCtrlChar = 17, kAltChar = 251;
constexpr int kF4 = 115;

// Jobs past their slot count too, so windows are still tended while a job files its results. It
// takes CountersLock, so don't call it with that lock held.
bool RunningJobs() { return CountersSnapshot().JobsUnderWay() > 0; }

// Reads decimal, or hex after '$': "$1F" gives 1 * 16 + 15 = 31. A lone '$', more than 16 digits
// or a bad digit gives 0.
int64_t RuleNumber(std::string_view field) {
  const std::string f = text::Trim(field);
  if (!f.empty() && f[0] == '$') {
    int64_t value = 0;
    if (f.size() == 1 || f.size() > 17) return 0;
    for (char c : f.substr(1)) {
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                                                                   : -1;
      if (digit < 0) return 0;
      value = value * 16 + digit;
    }
    return value;
  }
  return text::StrToIntDef(f, 0);
}

// Counts code points, not bytes, so the cut never falls inside a multi-byte character.
std::string CutChars(std::string_view s, size_t chars) {
  size_t pos = 0;
  for (size_t n = 0; n < chars && pos < s.size(); ++n) text::NextCodePoint(s, pos);
  return std::string(s.substr(0, pos));
}

// byteOffset must not exceed the length of s, or the loop would run past its end.
size_t CharsBefore(std::string_view s, size_t byteOffset) {
  size_t pos = 0, n = 0;
  while (pos < byteOffset) {
    text::NextCodePoint(s, pos);
    ++n;
  }
  return n;
}

bool IsExtendedKey(int c) {
  return c == 8 || c == 9 || c == 13 || c == 27 || (c >= 35 && c <= 40) || c == 45 || c == 46 ||
         (c >= 112 && c <= 123);
}

unsigned long NowMs() {
  return static_cast<unsigned long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// The file is taken as Windows-1252 and turned into UTF-8, so that accented titles compare equal
// to those of the display. If nothing can be read, the rules in force stay.
void LoadPopUpRules(const std::string& file) {
  const auto data = platform::fs::ReadFile(file, kMaxRuleFileSize);
  if (!data) return;
  gRules.Set(config::SplitTextLines(text::Cp1252ToUtf8(*data)));
}

std::shared_ptr<const std::vector<std::string>> PopUpRules() { return gRules.Get(); }

// Fields are title, action, wParam, lParam and match. The split stops after four commas, so the
// fifth field takes the rest of the line. Title and action are not trimmed: a blank after a comma
// belongs to the action.
PopUpRule ParsePopUpRule(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < 4) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) break;
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  PopUpRule rule;
  rule.title = std::string(fields[0]);
  if (fields.size() > 1) rule.action = std::string(fields[1]);
  if (fields.size() > 2) rule.wParam = RuleNumber(fields[2]);
  if (fields.size() > 3) rule.lParam = RuleNumber(fields[3]);
  if (fields.size() > 4) rule.match = static_cast<int>(RuleNumber(fields[4]));
  return rule;
}

bool TitleMatches(const PopUpRule& rule, std::string_view title) {
  // A blank line is no rule: an empty text occurs in every title.
  if (rule.title.empty()) return false;
  if (rule.match == -1) return title == rule.title;
  const size_t at = title.find(rule.title);
  if (at == std::string_view::npos) return false;
  if (rule.match == 0) return true;
  // Here match is the 1-based character position of the first occurrence. For the title "é Error"
  // and the text "Error", the byte offset is 3 but two characters precede it, so match must be 3.
  return static_cast<int64_t>(CharsBefore(title, at)) + 1 == rule.match;
}

std::string TranslateRuleKeys(std::string_view keys) {
  std::string out;
  for (char c : keys) {
    if (c != '\'' && c != '+' && c != '-') out += c;
  }
  // KEY_F10 to KEY_F12 must come before KEY_F1, which would otherwise replace the start of
  // "KEY_F10" and leave a stray "0".
  static const std::pair<const char*, int> kNames[] = {
      {"KEY_F10", 121},  {"KEY_F11", 122},  {"KEY_F12", 123},  {"KEY_F1", 112},   {"KEY_F2", 113},
      {"KEY_F3", 114},   {"KEY_F4", 115},   {"KEY_F5", 116},   {"KEY_F6", 117},   {"KEY_F7", 118},
      {"KEY_F8", 119},   {"KEY_F9", 120},   {"KEY_BKSP", 8},   {"KEY_TAB", 9},    {"KEY_ENTER", 13},
      {"KEY_ESC", 27},   {"KEY_HOME", 36},  {"KEY_END", 35},   {"KEY_UP", 38},    {"KEY_DOWN", 40},
      {"KEY_LEFT", 37},  {"KEY_RIGHT", 39}, {"KEY_INS", 45},   {"KEY_DEL", 46},   {"KEY_SHIFT", kShiftChar},
      {"KEY_CTRL", kCtrlChar}, {"KEY_ALT", kAltChar}};
  for (const auto& [name, code] : kNames) out = text::ReplaceText(out, name, std::string(1, static_cast<char>(code)));
  return out;
}

TPopUpKiller::TPopUpKiller(desktop::Display& display, Log log, Wait wait)
    : display_(display), log_(std::move(log)), wait_(std::move(wait)) {}

// False ends the thread's loop: the display is lost or a stop was asked for. With no job under way
// it returns true without touching a window.
bool TPopUpKiller::Pass() {
  if (display_.Lost()) return false;
  if (!RunningJobs()) return true;
  for (desktop::WindowId window : display_.TopLevelWindows()) {
    if (!PopUpRuleMatch(window)) return false;
  }
  return !display_.Lost();
}

// Compares the owner's process group with the live children's pids, so a window of a grandchild
// counts as long as it stays in the group its ancestor leads.
bool TPopUpKiller::OwnedByOurChild(desktop::WindowId window) {
  const pid_t owner = display_.OwnerPid(window);
  if (owner <= 0) return false;
  const pid_t group = ::getpgid(owner);
  if (group <= 0) return false;
  const auto children = platform::process::LiveChildren();
  return std::any_of(children.begin(), children.end(), [group](const auto& c) { return c.pid == group; });
}

bool TPopUpKiller::PopUpRuleMatch(desktop::WindowId window) {
  if (!wait_(10ms) || config::ApplicationTerminating()) return false;
  try {
    auto title = display_.Title(window);
    if (!title || !OwnedByOurChild(window)) return true;
    *title = CutChars(*title, kMaxTitleChars);
    const auto rules = PopUpRules();
    // Later lines of the file go first, and a match does not end the loop: every matching rule
    // acts, all judged by the title read at the start.
    for (auto line = rules->rbegin(); line != rules->rend(); ++line) {
      const PopUpRule rule = ParsePopUpRule(*line);
      if (!TitleMatches(rule, *title) || !RunningJobs()) continue;
      if (config::Settings()->Debug) log_("Found window: " + *title + " | Keys: " + rule.action);
      if (!wait_(10ms)) return false;
      if (text::SameText(rule.action, "WM_KEYDOWN") || text::SameText(rule.action, "WM_KEYUP")) {
        PostRuleMessage(window, text::SameText(rule.action, "WM_KEYDOWN"), rule.wParam, rule.lParam);
      } else if (text::PosText("KILLTASK", rule.action) != std::string::npos) {
        KillRuleTasks(rule.action);
      } else {
        SendRuleKeys(window, rule.action);
      }
    }
  } catch (const std::exception&) {
    log_("Find Windows Exception ");
  }
  return true;
}

void TPopUpKiller::PostRuleMessage(desktop::WindowId window, bool keyDown, int64_t wParam, int64_t /*lParam*/) {
  if (!display_.Exists(window)) return;
  display_.Raise(window);
  display_.SendKeyEvent(window, desktop::KeysymOfVirtualKey(static_cast<int>(wParam)), 0, keyDown, NowMs());
}

// Splits at '+', so KILLTASK("a.exe")+KILLTASK("b.exe") ends a.exe, then b.exe. Empty names are
// skipped.
void TPopUpKiller::KillRuleTasks(std::string_view action) {
  size_t start = 0;
  while (start <= action.size()) {
    size_t plus = action.find('+', start);
    if (plus == std::string_view::npos) plus = action.size();
    std::string name = text::ReplaceText(action.substr(start, plus - start), "killtask", "");
    std::erase_if(name, [](char c) { return c == '(' || c == ')' || c == '"' || c == '\''; });
    name = text::Trim(name);
    if (!name.empty()) config::KillProcessByName(name);
    start = plus + 1;
  }
}

void TPopUpKiller::SendRuleKeys(desktop::WindowId window, std::string_view keys) {
  unsigned modifiers = 0;
  // Read as unsigned, since the Alt code 251 would be negative in a signed char. Modifiers gather
  // until the next ordinary key and apply to that key alone: "KEY_ALT+KEY_F4" becomes 251, 115 and
  // is sent as F4 with Alt.
  for (unsigned char c : TranslateRuleKeys(keys)) {
    if (c == kShiftChar || c == kCtrlChar || c == kAltChar) {
      modifiers |= c == kShiftChar ? desktop::kShift : c == kCtrlChar ? desktop::kControl : desktop::kAlt;
      continue;
    }
    if (!SendRuleKey(window, c, modifiers, IsExtendedKey(c))) return;
    modifiers = 0;
  }
}

// False means stop. A window already gone gives true without the pause, so the remaining keys
// simply run out.
bool TPopUpKiller::SendRuleKey(desktop::WindowId window, int key, unsigned modifiers, bool /*extended*/) {
  if (!display_.Exists(window)) return true;
  display_.Raise(window);
  if (key == kF4 && modifiers == desktop::kAlt) {
    // Alt+F4 is a close, which X leaves to the window and its manager.
    display_.Close(window);
  } else if (const unsigned long keysym = desktop::KeysymOfVirtualKey(key)) {
    display_.SendKeyEvent(window, keysym, modifiers, true, NowMs());
    display_.SendKeyEvent(window, keysym, modifiers, false, NowMs());
  }
  return wait_(500ms);
}

TPopUpKillerThread::TPopUpKillerThread(TPopUpKiller::Log log)
    : log_(log ? std::move(log) : [](std::string_view line) { LogLine(line); }) {
  // Started in the body, once all members that Execute uses are built.
  thread_ = std::thread([this] { Execute(); });
}

TPopUpKillerThread::~TPopUpKillerThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TPopUpKillerThread::Terminate() {
  std::lock_guard lock(mutex_);
  terminated_ = true;
  cv_.notify_all();
}

// True when the whole time passed, false once terminated. The flag is tested under the lock, so a
// Terminate that came before the wait ends it at once.
bool TPopUpKillerThread::WaitFor(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, time, [this] { return terminated_; });
}

void TPopUpKillerThread::Execute() {
  std::string why;
  auto display = desktop::Display::Open(&why);
  if (!display) {
    log_(kNoDisplayLine);
    return;
  }
  TPopUpKiller killer(*display, log_, [this](std::chrono::milliseconds t) { return WaitFor(t); });
  while (killer.Pass() && WaitFor(500ms)) {
  }
  if (display->Lost()) log_(kDisplayLostLine);
}

}  // namespace kernel
