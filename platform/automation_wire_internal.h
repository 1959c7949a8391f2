#pragma once
// Values of the automation layer in D-Bus messages: one reader and one writer
// for the server and the client of a bus class. Private to platform.
#include <sdbus-c++/sdbus-c++.h>

#include "platform/automation_server.h"

namespace platform::automation::wire {

// An object travels as its path: the reader gives the path as text, the
// writer takes the path the caller decided on ("/" for none).
inline Variant Read(sdbus::Message& msg, ValueType type) {
  switch (type) {
    case ValueType::String: {
      std::string s;
      msg >> s;
      return Variant(std::move(s));
    }
    case ValueType::Int: {
      int32_t v = 0;
      msg >> v;
      return Variant(int(v));
    }
    case ValueType::Bool: {
      bool v = false;
      msg >> v;
      return Variant(v);
    }
    case ValueType::Double: {
      double v = 0;
      msg >> v;
      return Variant(v);
    }
    case ValueType::Object: {
      sdbus::ObjectPath p;
      msg >> p;
      return Variant(std::string(p));
    }
  }
  return Variant();
}

// The value converted to the type first; an object as objectPath.
inline void Write(sdbus::Message& msg, ValueType type, const Variant& value, const std::string& objectPath = "/") {
  if (type == ValueType::Object) {
    msg << sdbus::ObjectPath(objectPath);
    return;
  }
  const Variant v = CoerceTo(type, value);
  switch (type) {
    case ValueType::String: msg << v.AsString(); break;
    case ValueType::Int: msg << int32_t(v.AsInt()); break;
    case ValueType::Bool: msg << v.AsBool(); break;
    case ValueType::Double: msg << std::get<double>(v.value); break;
    case ValueType::Object: break;
  }
}

// The same value as a D-Bus variant (a property's Set).
inline sdbus::Variant ToVariant(ValueType type, const Variant& value) {
  const Variant v = CoerceTo(type, value);
  switch (type) {
    case ValueType::String: return sdbus::Variant(v.AsString());
    case ValueType::Int: return sdbus::Variant(int32_t(v.AsInt()));
    case ValueType::Bool: return sdbus::Variant(v.AsBool());
    case ValueType::Double: return sdbus::Variant(std::get<double>(v.value));
    case ValueType::Object: break;
  }
  throw AutomationError("Objects cannot be passed to a server");
}

}  // namespace platform::automation::wire
