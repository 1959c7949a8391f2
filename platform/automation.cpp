/*
 * Holds the conversions of loosely typed values, the table of application classes and the time
 * limit of each thread's calls. CreateOleObject asks the process's own factories first, then the
 * library and bus lookups, and throws when none gives an object. The class table is shared by all
 * threads under one mutex. Deadlines are kept per thread, and ScopedCallDeadline objects nest
 * them, each putting back the one it replaced.
 */
#include "platform/automation.h"

#include "platform/automation_server.h"
#include "platform/text.h"

#include <map>
#include <mutex>
#include <thread>

namespace platform::automation {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerName(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = Lower(c);
  return out;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, ClassFactory>& Registry() {
  static std::map<std::string, ClassFactory> r;  // keyed by lower-case ProgID
  return r;
}

// tDeadline counts only while this is true; otherwise its value is left over and must not be read
// as a limit.
thread_local bool tHasDeadline = false;
thread_local Clock::time_point tDeadline;
// Every extension the thread's deadlines got, so that one set before an
// inner scope gets those made inside it too.
thread_local Clock::duration tExtended{};

[[noreturn]] void TypeMismatch(const char* wanted) {
  throw AutomationError(std::string("Type mismatch: ") + wanted + " expected");
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool Variant::AsBool() const {
  if (auto b = std::get_if<bool>(&value)) return *b;
  if (auto i = std::get_if<int64_t>(&value)) return *i != 0;
  TypeMismatch("Boolean");
}

// A fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text is refused even when it is
// numeric, unlike in AsDouble.
int64_t Variant::AsInt() const {
  if (auto i = std::get_if<int64_t>(&value)) return *i;
  if (auto b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  if (auto d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
  TypeMismatch("integer");
}

double Variant::AsDouble() const {
  if (auto d = std::get_if<double>(&value)) return *d;
  if (auto i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
  // True is -1 here, as in a script's arithmetic, but 1 in AsInt.
  if (auto b = std::get_if<bool>(&value)) return *b ? -1.0 : 0.0;
  if (auto s = std::get_if<std::string>(&value))
    if (auto d = text::TryStrToFloat(*s)) return *d;
  TypeMismatch("number");
}

std::string Variant::AsString() const {
  if (auto s = std::get_if<std::string>(&value)) return *s;
  if (auto i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&value)) return text::FloatToStr(*d);
  if (auto b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (IsEmpty()) return {};
  TypeMismatch("text");
}

const Variant::List& Variant::AsList() const {
  if (auto l = std::get_if<List>(&value)) return *l;
  TypeMismatch("array");
}

std::shared_ptr<Dispatch> Variant::AsDispatch() const {
  if (auto d = std::get_if<std::shared_ptr<Dispatch>>(&value); d && *d) return *d;
  TypeMismatch("object");
}

const Struct& Variant::AsStruct() const {
  if (auto s = std::get_if<std::shared_ptr<Struct>>(&value); s && *s) return **s;
  TypeMismatch("struct");
}

void RegisterClass(const std::string& progID, ClassFactory factory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[LowerName(progID)] = std::move(factory);
}

void UnregisterClass(const std::string& progID) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(LowerName(progID));
}

bool ClassRegistered(const std::string& progID) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry().count(LowerName(progID)) > 0;
}

std::shared_ptr<Dispatch> CreateOleObject(const std::string& progID) {
  // The factory is copied under the lock and run after it. The mutex is not recursive, so a
  // factory that itself creates or registers a class would otherwise block forever.
  ClassFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(LowerName(progID));
    if (it != Registry().end()) factory = it->second;
  }
  if (!factory) {
    // A class served by a library or another process of ours, registered in
    // the hive.
    if (auto object = CreateInProcObject(progID)) return object;
    // Null means the hive has no entry for the class. A listed server that fails to start throws
    // its own error here, which leaves the message below for unknown names.
    if (auto object = CreateBusObject(progID)) return object;
    throw AutomationError("Invalid class string: " + progID);
  }
  auto object = factory();
  if (!object) throw AutomationError("Server execution failed: " + progID);
  return object;
}

// Without a scope the default is counted from now at each call, so a series of calls gets 600
// seconds apiece, not together.
Clock::time_point CallDeadline() {
  if (tHasDeadline) return tDeadline;
  return Clock::now() + std::chrono::seconds(kDefaultCallSeconds);
}

ScopedCallDeadline::ScopedCallDeadline(Clock::time_point deadline)
    : had_(tHasDeadline), previous_(tDeadline), extendedBefore_(tExtended) {
  tHasDeadline = true;
  tDeadline = deadline;
}

ScopedCallDeadline::~ScopedCallDeadline() {
  tHasDeadline = had_;
  // Time granted inside this scope also belongs to the outer one. With an outer deadline at 100 s
  // and an inner one at 40 s, an extension of 5 s moves the inner to 45 s and the outer comes back
  // as 105 s. Scopes must end in reverse order on the thread that made them.
  tDeadline = previous_ + (tExtended - extendedBefore_);
}

void ExtendCallDeadlines(Clock::duration by) {
  tExtended += by;
  if (tHasDeadline) tDeadline += by;
}

bool WaitForOleServer(Dispatch& object, int seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (object.Connected()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look after the time is up, so even 0 seconds asks the server once.
  return object.Connected();
}

Variant MakePropertyValue(const std::string& name, Variant value) {
  Struct s;
  s.typeName = "com.sun.star.beans.PropertyValue";
  s.members.emplace_back("Name", Variant(name));
  s.members.emplace_back("Value", std::move(value));
  return Variant(std::move(s));
}

}  // namespace platform::automation
