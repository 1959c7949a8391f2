// The client side of the bus servers: an object created through a server's
// factory, driven by member names found in its introspection data.
#include <sdbus-c++/sdbus-c++.h>

#include <pugixml.hpp>

#include <algorithm>
#include <mutex>

#include "platform/automation_server.h"
#include "platform/automation_wire_internal.h"
#include "platform/registry.h"

namespace platform::automation {

namespace {

// One connection per created object and its sub-objects, bound to the unique
// name of the server that answered the creation: a server started again
// later never receives calls meant for the old one's objects.
struct Link {
  std::unique_ptr<sdbus::IConnection> conn;
  std::string service;  // the server's unique name
  // Still needed once service is known: the factory's interface name is built from it.
  std::string busName;
  // Guards conn once the link is shared. It is not recursive, so no BusDispatch of this link may
  // be made or destroyed while it is held: both the constructor and the destructor lock it.
  std::mutex mu;
};

uint64_t RemainingMicroseconds() {
  const auto left = CallDeadline() - Clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  // A deadline already past still gives 1 ms. A negative rest would turn into a huge unsigned
  // number, and 0 means the default timeout to sd-bus. So 2.5 s left gives 2500000, and 3 s too
  // late gives 1000.
  return us <= 1000 ? 1000 : uint64_t(us);
}

[[noreturn]] void Rethrow(const sdbus::Error& e) {
  std::string message = e.getMessage();
  if (message.empty()) message = e.getName();
  throw AutomationError(message);
}

// Takes only a signature of one character out of s, i, b, d and o, whose character is the
// ValueType itself. An array such as "as" throws, and because Introspect calls this for each
// member it reads, one such member makes the whole object fail to open.
ValueType TypeOf(const std::string& sig, const std::string& member) {
  if (sig.size() == 1 && std::string_view("sibdo").find(sig[0]) != std::string_view::npos)
    return ValueType(sig[0]);
  throw AutomationError("Unsupported member type \"" + sig + "\": " + member);
}

// A remote object, named by its path on the link's server. The member list is read once in the
// constructor and stays unchanged, so later lookups need no lock. Objects returned by its methods
// share the Link, which keeps the connection open until the last of them is gone.
class BusDispatch : public Dispatch, public std::enable_shared_from_this<BusDispatch> {
public:
  BusDispatch(std::shared_ptr<Link> link, std::string path) : link_(std::move(link)), path_(std::move(path)) {
    Introspect();
  }
  ~BusDispatch() override {
    try {
      std::lock_guard<std::mutex> lock(link_->mu);
      auto factory = sdbus::createProxy(*link_->conn, link_->service, "/");
      auto call = factory->createMethodCall(link_->busName + ".Factory", "Release");
      call << sdbus::ObjectPath(path_);
      // A fixed five seconds instead of the thread's deadline, so an object dropped after its
      // deadline has passed can still be released.
      factory->callMethod(call, 5 * 1000 * 1000);
    } catch (...) {
      // The server may be gone already; its objects went with it.
    }
  }

  Variant Get(const std::string& name, const std::vector<Variant>& args) override {
    const Member& m = Find(name);
    if (m.kind == MemberKind::Property) {
      if (!args.empty()) throw AutomationError("Invalid number of parameters: " + name);
      return GetProperty(m);
    }
    return CallMethod(m, args);
  }
  void Put(const std::string& name, const Variant& value) override {
    const Member& m = Find(name);
    if (m.kind != MemberKind::Property || !m.writable) throw AutomationError("Property is read-only or unknown: " + name);
    try {
      std::lock_guard<std::mutex> lock(link_->mu);
      auto proxy = sdbus::createProxy(*link_->conn, link_->service, path_);
      auto call = proxy->createMethodCall("org.freedesktop.DBus.Properties", "Set");
      call << interface_ << m.name;
      // The value is packed by the type the server declared for the property, kept in results[0],
      // not by the type the caller happened to pass.
      call << wire::ToVariant(m.results[0].type, value);
      proxy->callMethod(call, RemainingMicroseconds());
    } catch (const sdbus::Error& e) {
      Rethrow(e);
    }
  }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override { return Get(name, args); }
  // Answers false for an unknown name, where Find would throw.
  bool IsWritableProperty(const std::string& name) override {
    for (const Member& m : members_)
      if (SameName(m.name, name)) return m.kind == MemberKind::Property && m.writable;
    return false;
  }
  bool Connected() override {
    try {
      std::lock_guard<std::mutex> lock(link_->mu);
      auto proxy = sdbus::createProxy(*link_->conn, link_->service, path_);
      auto call = proxy->createMethodCall("org.freedesktop.DBus.Peer", "Ping");
      // Two seconds at most for the reply, whatever the thread's deadline. The wait for the link's
      // mutex comes on top when another thread has a call running.
      proxy->callMethod(call, 2 * 1000 * 1000);
      return true;
    } catch (...) {
      return false;
    }
  }

private:
  // The reference points into members_, and stays valid because nothing is added after
  // construction.
  const Member& Find(const std::string& name) const {
    for (const Member& m : members_)
      if (SameName(m.name, name)) return m;
    throw AutomationError("Unknown name: " + name);
  }

  void Introspect() {
    std::string xml;
    try {
      std::lock_guard<std::mutex> lock(link_->mu);
      auto proxy = sdbus::createProxy(*link_->conn, link_->service, path_);
      auto call = proxy->createMethodCall("org.freedesktop.DBus.Introspectable", "Introspect");
      auto reply = proxy->callMethod(call, RemainingMicroseconds());
      reply >> xml;
    } catch (const sdbus::Error& e) {
      Rethrow(e);
    }
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) throw AutomationError("Unreadable description of " + path_);
    for (pugi::xml_node iface : doc.child("node").children("interface")) {
      const std::string name = iface.attribute("name").value();
      // Skips the standard interfaces, such as org.freedesktop.DBus.Properties, which servers list
      // beside their own.
      if (name.rfind("org.freedesktop.DBus.", 0) == 0) continue;
      interface_ = name;
      for (pugi::xml_node method : iface.children("method")) {
        Member m;
        m.name = method.attribute("name").value();
        for (pugi::xml_node arg : method.children("arg")) {
          Parameter p{arg.attribute("name").value(), TypeOf(arg.attribute("type").value(), m.name)};
          // An argument without a direction counts as an input, which is the D-Bus default for
          // methods.
          if (std::string(arg.attribute("direction").value()) == "out") m.results.push_back(p);
          else m.arguments.push_back(p);
        }
        members_.push_back(std::move(m));
      }
      for (pugi::xml_node prop : iface.children("property")) {
        Member m;
        m.name = prop.attribute("name").value();
        m.kind = MemberKind::Property;
        // A property keeps its type as its single result; Put and GetProperty rely on results[0]
        // being there.
        m.results.push_back({m.name, TypeOf(prop.attribute("type").value(), m.name)});
        // Matches both "readwrite" and "write", but not "read".
        m.writable = std::string(prop.attribute("access").value()).find("write") != std::string::npos;
        members_.push_back(std::move(m));
      }
      // Only the first interface of the server's own is used, since interface_ holds one name for
      // all members.
      break;
    }
    if (interface_.empty()) throw AutomationError("No members at " + path_);
  }

  Variant ReadResult(sdbus::Message& msg, ValueType type) {
    Variant v = wire::Read(msg, type);
    if (type != ValueType::Object) return v;
    // An object path cannot be empty on the bus, so "/" stands for no object and becomes an empty
    // Variant.
    if (v.AsString() == "/") return Variant();
    // Building the sub-object asks the server for its description, so this makes another call and
    // must run without the link's mutex. The new object releases its own path when it goes.
    return Variant(std::shared_ptr<Dispatch>(std::make_shared<BusDispatch>(link_, v.AsString())));
  }

  Variant GetProperty(const Member& m) {
    sdbus::Variant value;
    try {
      std::lock_guard<std::mutex> lock(link_->mu);
      auto proxy = sdbus::createProxy(*link_->conn, link_->service, path_);
      auto call = proxy->createMethodCall("org.freedesktop.DBus.Properties", "Get");
      call << interface_ << m.name;
      auto reply = proxy->callMethod(call, RemainingMicroseconds());
      reply >> value;
    } catch (const sdbus::Error& e) {
      Rethrow(e);
    }
    switch (m.results[0].type) {
      case ValueType::String: return Variant(value.get<std::string>());
      // get needs the exact wire type, so an "i" is read as int32_t before it is widened to the
      // Variant's 64 bits.
      case ValueType::Int: return Variant(int(value.get<int32_t>()));
      case ValueType::Bool: return Variant(value.get<bool>());
      case ValueType::Double: return Variant(value.get<double>());
      case ValueType::Object: return Variant();
    }
    return Variant();
  }

  Variant CallMethod(const Member& m, const std::vector<Variant>& args) {
    // The count must match exactly: there are no optional arguments, and an Omitted value still
    // takes a place.
    if (args.size() != m.arguments.size()) throw AutomationError("Invalid number of parameters: " + m.name);
    std::vector<Variant> results;
    try {
      std::unique_lock<std::mutex> lock(link_->mu);
      auto proxy = sdbus::createProxy(*link_->conn, link_->service, path_);
      auto call = proxy->createMethodCall(interface_, m.name);
      for (size_t i = 0; i < args.size(); ++i) {
        // Thrown before anything is sent, so the server sees no half-filled call. This error is no
        // sdbus::Error and passes the catch below unchanged.
        if (m.arguments[i].type == ValueType::Object) throw AutomationError("Objects cannot be passed to a server");
        wire::Write(call, m.arguments[i].type, args[i]);
      }
      auto reply = proxy->callMethod(call, RemainingMicroseconds());
      // ReadResult may construct a BusDispatch, which locks the same mutex; keeping it here would
      // deadlock on the first method that returns an object.
      lock.unlock();
      for (const Parameter& p : m.results) results.push_back(ReadResult(reply, p.type));
    } catch (const sdbus::Error& e) {
      Rethrow(e);
    }
    // No output gives an empty Variant and one gives the value itself. Several give a list in
    // declared order, so outputs "s" and "i" arrive as a list of two.
    if (results.empty()) return Variant();
    if (results.size() == 1) return std::move(results[0]);
    return Variant(Variant::List(std::move(results)));
  }

  std::shared_ptr<Link> link_;
  std::string path_;
  std::string interface_;
  std::vector<Member> members_;
};

}  // namespace

std::shared_ptr<Dispatch> CreateBusObject(const std::string& progID) {
  const registry::TRegistry hive(registry::Hive::LocalMachine);
  const std::string key = "SOFTWARE\\Classes\\" + progID;
  // Null tells CreateOleObject that the class is not listed. From here on a failure throws
  // instead.
  if (!hive.KeyExists(key)) return nullptr;
  auto link = std::make_shared<Link>();
  // An entry without BusName means the server's bus name is the ProgID itself.
  link->busName = hive.ReadString(key, "BusName").value_or(progID);
  std::string path;
  try {
    link->conn = sdbus::createSessionBusConnection();
    auto factory = sdbus::createProxy(*link->conn, link->busName, "/");
    auto call = factory->createMethodCall(link->busName + ".Factory", "Create");
    call << progID;
    // The first call may start the server: the bus activates it.
    auto reply = factory->callMethod(call, RemainingMicroseconds());
    sdbus::ObjectPath p;
    reply >> p;
    path = p;
    // The reply's sender is the unique name of the process that made the object. Later calls go
    // there, so this must be set before BusDispatch is constructed, whose constructor already
    // calls it.
    link->service = reply.getSender();
  } catch (const sdbus::Error& e) {
    Rethrow(e);
  }
  return std::make_shared<BusDispatch>(link, path);
}

}  // namespace platform::automation
