#pragma once
// A scripted automation object for tests: registered under any ProgID, it
// records every call, answers with scripted values or handlers, throws an
// application's message or hangs on demand. Members match ignoring case,
// as real automation servers do; a member that was never scripted throws
// "Unknown name".
#include "platform/automation.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

namespace automation = platform::automation;

// The record all objects of one script share, in call order: "Call name",
// "Get name", "Put name".
struct AutomationLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(std::string line);
  std::vector<std::string> Lines();
};

class ScriptedObject : public automation::Dispatch {
public:
  using Handler = std::function<automation::Variant(const std::vector<automation::Variant>& args)>;
  explicit ScriptedObject(std::shared_ptr<AutomationLog> log, std::string name = "object");

  // A member's answer (call or get) and its property value.
  ScriptedObject& On(const std::string& member, Handler handler);
  ScriptedObject& Returns(const std::string& member, automation::Variant value);
  // The member throws the application's message (with a system error number).
  ScriptedObject& Throws(const std::string& member, std::string message, int32_t code = 0);
  // The member blocks until the calling thread's call deadline, then fails.
  ScriptedObject& Hangs(const std::string& member);
  // A collection: Count and Item(1..n) (or Item by key).
  ScriptedObject& Collection(std::vector<std::pair<std::string, automation::Variant>> items);

  automation::Variant Get(const std::string& name, const std::vector<automation::Variant>& args) override;
  void Put(const std::string& name, const automation::Variant& value) override;
  automation::Variant Call(const std::string& name, const std::vector<automation::Variant>& args) override;

  // A value Put earlier (Empty when none).
  automation::Variant Property(const std::string& name);
  const std::shared_ptr<AutomationLog>& Log() const { return log_; }

private:
  automation::Variant Answer(const std::string& name, const std::vector<automation::Variant>& args);
  std::shared_ptr<AutomationLog> log_;
  std::string name_;
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;             // lower-case member
  std::map<std::string, automation::Variant> properties_;  // lower-case member
};

// An object as the value a member answers.
inline automation::Variant ObjectValue(std::shared_ptr<ScriptedObject> object) {
  return automation::Variant(std::shared_ptr<automation::Dispatch>(std::move(object)));
}
// A truth value as Office applications give it: -1 or 0.
inline automation::Variant Truth(bool b) { return automation::Variant(b ? -1 : 0); }

// A collection of records of two members each, found by the first: a
// document's properties (Name, Value), a workbook's defined names (Name, RefersTo).
std::shared_ptr<ScriptedObject> PairCollection(const std::shared_ptr<AutomationLog>& log, const std::string& name,
                                               const std::string& itemName, const std::string& keyMember,
                                               const std::string& valueMember,
                                               const std::vector<std::pair<std::string, std::string>>& pairs);

// Registers `progID` so that CreateOleObject returns `object` (the same one
// each time) and unregisters it when dropped.
class ScopedClass {
public:
  ScopedClass(std::string progID, std::shared_ptr<ScriptedObject> object);
  ~ScopedClass();
  ScopedClass(const ScopedClass&) = delete;
  ScopedClass& operator=(const ScopedClass&) = delete;

private:
  std::string progID_;
};

}  // namespace fakes
