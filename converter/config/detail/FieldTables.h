#pragma once
// Field tables: a stored name, its value form and a reference to the record
// field it carries. The folder files and the job tickets are each described
// by such tables, so that writer and reader of one file can never disagree
// on a name, an order or a form. The job's own settings are declared once,
// in JobFields, and these tables are drawn from its rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "converter/config/OutputFormat.h"
#include "converter/config/ParserKind.h"

namespace config::fields {

enum class Form {
  Text,          // unchanged
  TextEsc,       // folder files: escaped once more before the XML writer's own escaping
  TextTrim,      // folder files: without surrounding blanks
  Bool,          // "True"/"False" in folder files, "1"/"0" in tickets
  Int,           // decimal (read: also "$" or "0x" hexadecimal)
  Int64,         // read as a 64-bit integer, stored in the field's width
  Number,        // general format, "." as separator
  Scrambled,     // ScramblePassword
  ScrambledEsc,  // ScramblePassword, then escaped
  MailBody,      // tickets: CR LF written as "%#BR#%"
  Colour,        // tickets: "#" + at least six upper-case hexadecimal digits
  Enum,          // tickets: fixed text per value
};

template <class R>
using Accessor = std::variant<std::string& (*)(R&), JobFormat& (*)(R&), ParserId& (*)(R&), bool& (*)(R&),
                              int32_t& (*)(R&), uint8_t& (*)(R&), uint32_t& (*)(R&), float& (*)(R&), double& (*)(R&)>;

// The value types that files store as their text.
template <class T>
inline constexpr bool kTextValue =
    std::is_same_v<T, std::string> || std::is_same_v<T, JobFormat> || std::is_same_v<T, ParserId>;

template <class R>
struct Field {
  std::string_view name;
  Form form;
  Accessor<R> get;
  // Enum form: the texts of the values 0, 1, 2 ...
  const std::vector<std::string_view>* enums = nullptr;
};

// Value views over any accessor alternative.
template <class R>
bool IsTextField(const Field<R>& f) {
  return std::holds_alternative<std::string& (*)(R&)>(f.get) || std::holds_alternative<JobFormat& (*)(R&)>(f.get) ||
         std::holds_alternative<ParserId& (*)(R&)>(f.get);
}

template <class R>
std::string TextOf(const Field<R>& f, const R& r) {
  R& rec = const_cast<R&>(r);
  return std::visit(
      [&rec](auto get) -> std::string {
        const auto& v = get(rec);
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, JobFormat> || std::is_same_v<T, ParserId>) return v.Text();
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else return {};
      },
      f.get);
}

template <class R>
void SetText(const Field<R>& f, R& r, std::string value) {
  std::visit(
      [&r, &value](auto get) {
        auto& v = get(r);
        using T = std::remove_reference_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ParserId>) v = ParserId(value);
        else if constexpr (kTextValue<T>) v = std::move(value);
      },
      f.get);
}

template <class R>
int64_t IntOf(const Field<R>& f, const R& r) {
  R& rec = const_cast<R&>(r);
  return std::visit(
      [&rec](auto get) -> int64_t {
        auto& v = get(rec);
        using T = std::remove_reference_t<decltype(v)>;
        if constexpr (kTextValue<T>) return 0;
        else if constexpr (std::is_floating_point_v<T>) return int64_t(v);
        else return int64_t(v);
      },
      f.get);
}

template <class R>
double FloatOf(const Field<R>& f, const R& r) {
  R& rec = const_cast<R&>(r);
  return std::visit(
      [&rec](auto get) -> double {
        auto& v = get(rec);
        using T = std::remove_reference_t<decltype(v)>;
        if constexpr (kTextValue<T>) return 0;
        else return double(v);
      },
      f.get);
}

// Stores an integer in the field's width: a byte keeps the low eight bits, a
// 32-bit field the low 32 bits, a Boolean is true for any non-zero value.
template <class R>
void SetInt(const Field<R>& f, R& r, int64_t value) {
  std::visit(
      [&r, value](auto get) {
        auto& v = get(r);
        using T = std::remove_reference_t<decltype(v)>;
        if constexpr (kTextValue<T>) return;
        else if constexpr (std::is_same_v<T, bool>) v = value != 0;
        else if constexpr (std::is_floating_point_v<T>) v = T(value);
        else v = T(uint64_t(value));
      },
      f.get);
}

template <class R>
void SetFloat(const Field<R>& f, R& r, double value) {
  std::visit(
      [&r, value](auto get) {
        auto& v = get(r);
        using T = std::remove_reference_t<decltype(v)>;
        if constexpr (std::is_floating_point_v<T>) v = T(value);
      },
      f.get);
}

}  // namespace config::fields

// A table entry: name, form, and the record field as an expression on `r`.
#define TESSA_FIELD(R, name, form, expr) \
  ::config::fields::Field<R> { name, ::config::fields::Form::form, +[](R & r) -> auto& { return r.expr; } }
