#pragma once
// Late-bound automation: applications are driven by member names found at
// run time, the way a script drives them. A `Dispatch` is one application
// object; its members are reached by name ignoring case, collections count
// from 1, and an application's own error arrives as an AutomationError
// carrying its message. Application classes are made by name through a class
// registry (`CreateOleObject`), so tests register scripted stand-ins under
// the same names the parsers use.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::automation {

class Dispatch;
struct Variant;

// A struct value of the application (a named record of members), such as a
// property's name and value.
struct Struct {
  std::string typeName;
  std::vector<std::pair<std::string, Variant>> members;
};

// One value passed to or returned by an application. `Omitted` stands for an
// argument left out of a call; `Empty` for "no value".
struct Variant {
  struct Empty {};
  struct Omitted {};
  using List = std::vector<Variant>;
  std::variant<Empty, Omitted, bool, int64_t, double, std::string, List, std::shared_ptr<Dispatch>,
               std::shared_ptr<Struct>>
      value;

  Variant() = default;
  Variant(bool b) : value(b) {}
  Variant(int v) : value(int64_t{v}) {}
  Variant(int64_t v) : value(v) {}
  Variant(double v) : value(v) {}
  Variant(const char* s) : value(std::string(s)) {}
  Variant(std::string s) : value(std::move(s)) {}
  Variant(List l) : value(std::move(l)) {}
  Variant(std::shared_ptr<Dispatch> d) : value(std::move(d)) {}
  Variant(Struct s) : value(std::make_shared<Struct>(std::move(s))) {}
  static Variant Missing() { Variant v; v.value = Omitted{}; return v; }

  bool IsEmpty() const { return std::holds_alternative<Empty>(value); }
  bool IsOmitted() const { return std::holds_alternative<Omitted>(value); }
  // Conversions as a script would make them; a value that cannot convert
  // throws AutomationError.
  bool AsBool() const;
  int64_t AsInt() const;
  // Numbers as they are (positions, sizes, margins, times); numeric text too.
  double AsDouble() const;
  // A number's text has "." as its decimal point, whatever the locale.
  std::string AsString() const;
  const List& AsList() const;
  std::shared_ptr<Dispatch> AsDispatch() const;  // never null
  // A seam for tests: they read the members of the structs a double stored.
  const Struct& AsStruct() const;
};

// An error of the application (its message) or of the automation channel.
class AutomationError : public std::runtime_error {
public:
  explicit AutomationError(const std::string& message, int32_t code = 0)
      : std::runtime_error(message), code_(code) {}
  // The system's error number behind the failure (32: the file is in use),
  // 0 when there is none.
  int32_t Code() const { return code_; }

private:
  int32_t code_;
};

// One application object, reached by member names.
class Dispatch {
public:
  virtual ~Dispatch() = default;
  virtual Variant Get(const std::string& name, const std::vector<Variant>& args = {}) = 0;
  virtual void Put(const std::string& name, const Variant& value) = 0;
  virtual Variant Call(const std::string& name, const std::vector<Variant>& args = {}) = 0;
  // Whether the object's server still answers.
  virtual bool Connected() { return true; }
  // Whether the member is a property that takes a value (Put), as far as the
  // object can tell; objects that cannot tell answer false.
  virtual bool IsWritableProperty(const std::string& /*name*/) { return false; }
  // A collection's item by its 1-based position or its key (the member
  // "Item" of the collection).
  Variant Item(const Variant& indexOrKey) { return Call("Item", {indexOrKey}); }
};

// Whether two member names are the same name (ASCII case ignored).
bool SameName(const std::string& a, const std::string& b);

// ---- the class registry ---------------------------------------------------------
using ClassFactory = std::function<std::shared_ptr<Dispatch>()>;
// Makes `progID` available to CreateOleObject (replacing an earlier class).
void RegisterClass(const std::string& progID, ClassFactory factory);
// A seam for tests: they remove the classes they registered.
void UnregisterClass(const std::string& progID);
// Whether CreateOleObject knows the class.
bool ClassRegistered(const std::string& progID);
// A new object of the class; a class this process does not register is
// looked up in the hive's class entries (a bus server of ours, see
// automation_server.h). AutomationError "Invalid class string" when the
// class is unknown, or the error of its start.
std::shared_ptr<Dispatch> CreateOleObject(const std::string& progID);

// ---- time of the calling thread's calls -----------------------------------------
// Every call that an application backend makes on this thread ends by this
// point in time: past it, the backend ends its application and the call
// throws. Without a deadline a call may take kDefaultCallSeconds.
using Clock = std::chrono::steady_clock;
inline constexpr int kDefaultCallSeconds = 600;
Clock::time_point CallDeadline();
class ScopedCallDeadline {
public:
  explicit ScopedCallDeadline(Clock::time_point deadline);
  ~ScopedCallDeadline();
  ScopedCallDeadline(const ScopedCallDeadline&) = delete;
  ScopedCallDeadline& operator=(const ScopedCallDeadline&) = delete;
private:
  bool had_;
  Clock::time_point previous_;
  Clock::duration extendedBefore_;
};
// The calling thread waited `by` for what another job held: its deadlines,
// set before and still to come back, move by that much.
void ExtendCallDeadlines(Clock::duration by);

// Waits up to `seconds` for the object's server to answer; true when it does.
bool WaitForOleServer(Dispatch& object, int seconds);

// A "com.sun.star.beans.PropertyValue" record with Name and Value.
Variant MakePropertyValue(const std::string& name, Variant value);

}  // namespace platform::automation
