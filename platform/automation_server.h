#pragma once
// Automation classes of our own, offered to other processes on the session
// bus and to this process through the same member table.
//
// A class is a table of members (name, kind, typed arguments and results)
// and an implementation (`ServedObject`) that runs a member by its index.
// `TableDispatch` drives an implementation in process, as CreateOleObject's
// classes are driven; `RunLocalServer` serves implementations on the bus:
//
// - the bus name is the server's ProgID; the factory object "/" offers
//   `Create(s progID) -> o` and `Release(o)` on the interface
//   "<bus name>.Factory"; every created object gets a path of its own
//   ("/objects/<n>") with the interface named after its class's ProgID;
// - methods and their named arguments come from the table (s, i, b, d; an
//   object result is the path of a new object, "/" for none); properties
//   are D-Bus properties, parameterised properties are methods;
// - `Create` accepts only the same user, root or a member of the
//   installation's group; an object answers only the connection that
//   created it and dies when that connection leaves the bus;
// - each object runs its calls in order, on a pool of threads shared by
//   all objects and taken by the clients in turn; a call that waits (a
//   sleep, a poll for a result) gives its thread back while it waits, so
//   that waiting clients never keep the others from a thread; a failure of
//   a member reaches the caller as a D-Bus error carrying its message;
// - every client (a connection), and all of them together, are bounded by
//   `ServerLimits`: a call that would pass a limit is refused alone, with
//   the D-Bus error "<bus name>.Error.<limit>" whose message names the
//   setting; the client's other calls and every other client are served as
//   before. Calls that wait (a waiting method's, or one queued behind such a
//   call of its object) have limits of their own and take no place of the
//   others', so no number of them keeps an ordinary call from its answer.
//   They are bounded by the process too (the one the bus names for the
//   connection; by default a quarter of the bound of all clients), since
//   one program may open any number of connections; and among the calls of
//   all clients, those that wait for their time (sleeps) and those that
//   wait for a result take no place of each other's, so no sleeps of others
//   keep a conversion from its wait;
// - a client that leaves the bus takes its objects with it, and the calls
//   they hold that wait end at once (a call running now ends with its
//   present step); nothing a departed client left keeps a place or memory.
//   Only what a waiting call names for that case (its clean-up in folders
//   others share) goes on, without its client and answering nobody, held
//   apart to the server's limit of calls;
// - started by the bus (activation), the server ends a few seconds after its
//   last object and its departed clients' last clean-up; started by hand,
//   at SIGTERM or SIGINT. A vanished bus ends it with a log line. Ending, it
//   answers the calls that wait with an error at once, drops the clean-ups
//   that wait and lets only the steps running now finish.
//
// Registration: the class entry in the HKLM hive ("SOFTWARE\Classes\<ProgID>",
// value "Server" the program, "BusName" the bus name) and the bus's
// activation file "<bus name>.service" in ServiceFolder().
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"

namespace platform::automation {

// The kinds of values that cross the bus, by their D-Bus type letters.
enum class ValueType : char { String = 's', Int = 'i', Bool = 'b', Double = 'd', Object = 'o' };

struct Parameter {
  std::string name;  // every argument is named: the bus refuses unnamed ones in a table
  ValueType type;
};

enum class MemberKind { Method, Property };

// What a method's call may wait for: its own time alone (a sleep), or the
// result of work it handed to others (a conversion). On the bus the two
// never take each other's places among the calls of all clients.
enum class Waits { Never, ForTime, ForResult };

struct Member {
  std::string name;
  MemberKind kind = MemberKind::Method;
  std::vector<Parameter> arguments;  // a method's in values
  std::vector<Parameter> results;    // a method's out values; a property's one value
  bool writable = false;             // a property that can be put
  // A method whose call may wait (CallStep::ResumeAt): on the bus it is
  // held to the limits of waiting calls, apart from the others.
  Waits waits = Waits::Never;
};

// The shapes every member table is written in.
inline Member Method(std::string name, std::vector<Parameter> in, std::vector<Parameter> out = {}) {
  return Member{std::move(name), MemberKind::Method, std::move(in), std::move(out), false};
}
inline Member Property(std::string name, ValueType type, bool writable = false) {
  return Member{std::move(name), MemberKind::Property, {}, {{"Value", type}}, writable};
}
// A method that waits (a sleep, a poll for a result).
inline Member WaitingMethod(std::string name, Waits waits, std::vector<Parameter> in, std::vector<Parameter> out = {}) {
  Member m = Method(std::move(name), std::move(in), std::move(out));
  m.waits = waits;
  return m;
}

struct ClassTable {
  std::string progID;
  std::vector<Member> members;
};

// The member of that name (ASCII case ignored), or null.
const Member* FindMember(const ClassTable& table, const std::string& name, size_t* index = nullptr);

// What a method call does next: answer with its results, or wait until a
// time and then take the step that follows. On the bus a waiting call holds
// no thread; in process its thread sleeps through the wait (RunToEnd).
class CallStep {
public:
  using Clock = std::chrono::steady_clock;
  static CallStep Done(std::vector<Variant> results);
  // left: what the call still owes others when its client leaves during
  // this wait (the folders it made in a shared place), taken instead of next
  // on the bus: its steps may wait in turn, use nothing of the object (which
  // goes with its client) and answer nobody. Without it the call just ends.
  static CallStep ResumeAt(Clock::time_point at, std::function<CallStep()> next,
                           std::function<CallStep()> left = {});
  bool Waiting() const { return static_cast<bool>(next_); }
  Clock::time_point At() const { return at_; }
  // The step after the wait (only while Waiting).
  CallStep Resume() const { return next_(); }
  // The step taken instead when the client has left (empty for none).
  const std::function<CallStep()>& LeftStep() const { return left_; }
  std::vector<Variant> TakeResults() { return std::move(results_); }

private:
  std::vector<Variant> results_;
  Clock::time_point at_{};
  std::function<CallStep()> next_;
  std::function<CallStep()> left_;
};

// Takes every step on the calling thread, sleeping through the waits.
std::vector<Variant> RunToEnd(CallStep step);

// One object of a served class.
class ServedObject {
public:
  virtual ~ServedObject() = default;
  virtual const ClassTable& Table() const = 0;
  // Runs the member at `member`: a method with its arguments (already of the
  // table's types), a property's get (no arguments, one result) or put (one
  // argument, no result). Results in the table's order; an object result is
  // a TableDispatch (or Empty for none). Throws for a failure; the message
  // reaches the caller.
  //
  // On the bus, method calls of one object arrive one at a time, in order,
  // on a thread of the pool; property gets and puts are answered at once on
  // the bus's thread, so they must be short and guard the fields they share.
  virtual std::vector<Variant> Invoke(size_t member, bool put, const std::vector<Variant>& arguments) = 0;
  // A method call on the bus: Invoke's answer, unless the member waits. A
  // member that waits returns its wait as a step instead of sleeping on the
  // pool's thread; the object's next call still waits for the last step.
  virtual CallStep Begin(size_t member, const std::vector<Variant>& arguments) {
    return CallStep::Done(Invoke(member, false, arguments));
  }
};

// The value converted to the type as a script would convert it (text to
// numbers and Booleans too); AutomationError when it cannot be.
Variant CoerceTo(ValueType type, const Variant& value);

// An implementation driven in process by member names.
class TableDispatch : public Dispatch {
public:
  explicit TableDispatch(std::shared_ptr<ServedObject> object) : object_(std::move(object)) {}
  Variant Get(const std::string& name, const std::vector<Variant>& args = {}) override;
  void Put(const std::string& name, const Variant& value) override;
  Variant Call(const std::string& name, const std::vector<Variant>& args = {}) override;
  bool IsWritableProperty(const std::string& name) override;
  const std::shared_ptr<ServedObject>& Object() const { return object_; }

private:
  Variant Run(const Member& member, size_t index, const std::vector<Variant>& args);
  std::shared_ptr<ServedObject> object_;
};

// ---- serving on the bus -------------------------------------------------------------
using ObjectFactory = std::function<std::shared_ptr<ServedObject>()>;

// What one client may take of a server. Each limit is a DWORD value of the
// installation's key HKLM "\SOFTWARE\Varnel\Tessaline" (read at the
// server's start by ReadServerLimits; a missing, zero or negative value
// keeps the default):
struct ServerLimits {
  // "AutomationObjectsPerClient": objects one connection holds at once.
  int objectsPerClient = 128;
  // "AutomationCallsPerClient": calls of one connection in the server at
  // once (running or waiting for a thread), so that no client takes every
  // thread.
  int callsPerClient = 4;
  // "AutomationThreads": threads that run calls, for all clients together
  // (a call that waits holds none while it waits).
  int threads = 16;
  // "AutomationArgumentBytes": the bytes of one call's text arguments
  // together (a property's new value too).
  int argumentBytes = 1 << 20;
  // "AutomationCalls": calls of all clients together in the server at once
  // (running, waiting for a thread or for their time). The clean-ups that
  // calls of departed clients go on with are held to the same number, apart
  // (one past it is dropped).
  int calls = 256;
  // "AutomationCallBytes": the bytes of those calls' text arguments, which
  // they hold until they answer. The calls of waiting methods hold their
  // bytes apart, to the same number.
  int callBytes = 64 << 20;
  // "AutomationWaitsPerClient", "AutomationWaitsPerProcess",
  // "AutomationWaits": calls of a waiting method (a sleep, a conversion's
  // wait for its result) of one connection, of all connections of one
  // process, and of all clients, in the server at once. They count against
  // these alone, never against the calls' limits above, so calls that
  // wait, however many and however long, take no place an ordinary call
  // needs. The bound of all clients holds for the sleeps and for the calls
  // waiting for a result apart, each to that number; their text arguments
  // are held apart in the same way, each kind to "AutomationCallBytes", and
  // one process's to the share of it that its waits are of all.
  int waitsPerClient = 4;
  int waitsPerProcess = 64;
  int waits = 256;
};
ServerLimits ReadServerLimits();

struct LocalServerOptions {
  std::string busName;
  // The classes `Create` makes, by ProgID (ASCII case ignored).
  std::vector<std::pair<std::string, ObjectFactory>> classes;
  // Besides the same user and root, members of this group may create objects.
  gid_t group = 0;
  // Started by the bus: seconds without objects before the server ends.
  int idleSeconds = 3;
  // The bus; empty: the activating bus's address, else the session bus.
  std::string address;
  ServerLimits limits;
};

// Whether the bus started this process (DBUS_STARTER_BUS_TYPE is set).
bool StartedByBus();
// Serves until the end described above. 0 for a normal end, 1 when the bus
// could not be reached, the name was taken or the bus vanished (logged).
int RunLocalServer(const LocalServerOptions& options);

// ---- registration -------------------------------------------------------------------
// $TESSALINE_DBUS_SERVICES, else ~/.local/share/dbus-1/services/ (root:
// /usr/local/share/dbus-1/services/); with a trailing "/".
std::string ServiceFolder();
// Writes the class entry of each ProgID and the bus's activation file
// starting `program` (an absolute path). False with the reason in error.
bool RegisterLocalServer(const std::string& busName, const std::vector<std::string>& progIDs,
                         const std::string& program, std::string* error = nullptr);
// Removes what RegisterLocalServer wrote; what is missing counts as removed.
bool UnregisterLocalServer(const std::string& busName, const std::vector<std::string>& progIDs,
                           std::string* error = nullptr);

// ---- in-process servers --------------------------------------------------------------
// A shared library that serves classes inside its client's process exports
// four C entry points, found by these names:
//   bool DllGetClassObject(const char* progID, ClassFactory* factory)
//       the factory of the class, false for a class it does not serve;
//   bool DllCanUnloadNow()   no object of its factories lives;
//   int DllRegisterServer(), int DllUnregisterServer()   0, else 1 with the
//       reason on stderr.
// Its registration is the class entry of each ProgID with the value
// "InprocServer" (the library's absolute path), "ThreadingModel" and the
// class identifier "CLSID".
using GetClassObjectEntry = bool (*)(const char* progID, ClassFactory* factory);
using CanUnloadNowEntry = bool (*)();
using RegisterServerEntry = int (*)();

struct InProcClass {
  std::string progID;
  std::string clsid;  // "{...}"
};
// Replaces the class entry of each class (whatever registered it before)
// with the library's. False with the reason in error.
bool RegisterInProcServer(const std::string& library, const std::vector<InProcClass>& classes,
                          std::string* error = nullptr);
// Removes the class entries that name this library; entries another server
// wrote since stay.
bool UnregisterInProcServer(const std::string& library, const std::vector<InProcClass>& classes,
                            std::string* error = nullptr);
// The hive's class entry of the ProgID names an in-process library: it is
// loaded once (and kept) and a new object is made by its factory; null when
// the entry names none. The library's objects, and the objects they hand out,
// are driven through wrappers that turn whatever the library throws into an
// AutomationError of this process. Throws AutomationError when the library
// cannot be loaded or does not serve the class.
std::shared_ptr<Dispatch> CreateInProcObject(const std::string& progID);
// Calls the library's DllRegisterServer or DllUnregisterServer; false with
// the reason in error.
bool CallLibraryRegistration(const std::string& library, bool unregister, std::string* error = nullptr);

// ---- reaching a served class ------------------------------------------------------------
// The hive's class entry of the ProgID names a bus server: a new object of
// it, or null when the hive has no entry. Throws AutomationError when the
// server refuses or cannot be reached. Used by CreateOleObject for classes
// this process does not register itself.
std::shared_ptr<Dispatch> CreateBusObject(const std::string& progID);

}  // namespace platform::automation
