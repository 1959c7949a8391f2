/*
 * Answers automation calls from two maps kept under lower-case names: handlers set by the script
 * and values written by Put. Get and Call both log first and then go through Answer, which prefers
 * a handler and falls back to a put value. Put stores its value without running a handler, so a
 * scripted member keeps its scripted answer. Each object guards its maps with its own mutex, and
 * the shared log has another.
 */
#include "tests/fakes/ScriptedAutomation.h"

#include <thread>

namespace fakes {

using automation::AutomationError;
using automation::Variant;

namespace {
// Just the ASCII letters are changed, so the result does not depend on the locale and other bytes
// pass through.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

void AutomationLog::Add(std::string line) {
  std::lock_guard<std::mutex> lock(mutex);
  lines.push_back(std::move(line));
}

// Gives a copy, so the caller can go through it while other threads still add lines.
std::vector<std::string> AutomationLog::Lines() {
  std::lock_guard<std::mutex> lock(mutex);
  return lines;
}

ScriptedObject::ScriptedObject(std::shared_ptr<AutomationLog> log, std::string name)
    : log_(std::move(log)), name_(std::move(name)) {}

ScriptedObject& ScriptedObject::On(const std::string& member, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later script for the same member, in whatever case, replaces the earlier one. Doubles use
  // this to override a general answer with a special one.
  handlers_[Lower(member)] = std::move(handler);
  return *this;
}

ScriptedObject& ScriptedObject::Returns(const std::string& member, Variant value) {
  // Arguments are ignored. If the value is an object, each read gives that same object, with
  // whatever state it has by then.
  return On(member, [value](const std::vector<Variant>&) { return value; });
}

ScriptedObject& ScriptedObject::Throws(const std::string& member, std::string message, int32_t code) {
  return On(member, [message, code](const std::vector<Variant>&) -> Variant { throw AutomationError(message, code); });
}

ScriptedObject& ScriptedObject::Hangs(const std::string& member) {
  return On(member, [](const std::vector<Variant>&) -> Variant {
    // The deadline is taken when the member is called, not when it is scripted, so it belongs to
    // the call that hangs.
    const auto until = automation::CallDeadline();
    while (automation::Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    throw AutomationError("The application did not answer in time");
  });
}

ScriptedObject& ScriptedObject::Collection(std::vector<std::pair<std::string, Variant>> items) {
  const auto count = static_cast<int64_t>(items.size());
  Returns("Count", Variant(count));
  return On("Item", [items](const std::vector<Variant>& args) -> Variant {
    if (args.empty()) throw AutomationError("Item needs an index");
    // A string is looked up as a key and the first match wins; other values are taken as a
    // position from 1, so Item(3) is items[2].
    if (const auto* key = std::get_if<std::string>(&args[0].value)) {
      for (const auto& [k, v] : items)
        if (automation::SameName(k, *key)) return v;
      throw AutomationError("No item " + *key);
    }
    const int64_t i = args[0].AsInt();
    if (i < 1 || i > static_cast<int64_t>(items.size())) throw AutomationError("Index out of range");
    return items[static_cast<size_t>(i - 1)].second;
  });
}

Variant ScriptedObject::Answer(const std::string& name, const std::vector<Variant>& args) {
  // The handler is copied out and run after the lock is released. The mutex is not recursive, so a
  // handler that reads Property of its own object would otherwise block forever.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handlers_.find(Lower(name));
    if (it != handlers_.end()) handler = it->second;
    else if (auto p = properties_.find(Lower(name)); p != properties_.end() && args.empty()) return p->second;
  }
  if (!handler) throw AutomationError("Unknown name: " + name);
  return handler(args);
}

Variant ScriptedObject::Get(const std::string& name, const std::vector<Variant>& args) {
  // Logged before the answer is sought, so calls that throw or hang are recorded too.
  log_->Add(name_ + ".Get " + name);
  return Answer(name, args);
}

void ScriptedObject::Put(const std::string& name, const Variant& value) {
  log_->Add(name_ + ".Put " + name);
  std::lock_guard<std::mutex> lock(mutex_);
  properties_[Lower(name)] = value;
}

Variant ScriptedObject::Call(const std::string& name, const std::vector<Variant>& args) {
  log_->Add(name_ + ".Call " + name);
  return Answer(name, args);
}

// Reads what was put, past any handler of that name and without a log line.
Variant ScriptedObject::Property(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto p = properties_.find(Lower(name));
  return p == properties_.end() ? Variant() : p->second;
}

std::shared_ptr<ScriptedObject> PairCollection(const std::shared_ptr<AutomationLog>& log, const std::string& name,
                                               const std::string& itemName, const std::string& keyMember,
                                               const std::string& valueMember,
                                               const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, Variant>> items;
  for (const auto& [key, value] : pairs) {
    auto item = std::make_shared<ScriptedObject>(log, itemName);
    item->Returns(keyMember, key).Returns(valueMember, value);
    // The first member is also the item's key, so Item finds a record by name as well as by
    // position.
    items.push_back({key, Variant(std::shared_ptr<automation::Dispatch>(item))});
  }
  auto collection = std::make_shared<ScriptedObject>(log, name);
  collection->Collection(items);
  return collection;
}

ScopedClass::ScopedClass(std::string progID, std::shared_ptr<ScriptedObject> object) : progID_(std::move(progID)) {
  // The registration owns a share of the object, which thus lives at least until the class is
  // unregistered.
  automation::RegisterClass(progID_, [object]() -> std::shared_ptr<automation::Dispatch> { return object; });
}

ScopedClass::~ScopedClass() { automation::UnregisterClass(progID_); }

}  // namespace fakes
