/*
 * Holds the words of one command line and turns single words into booleans, numbers, passwords and
 * text. Reading a position past the list gives an empty string, so callers can look ahead without
 * a length check. The lenient conversions fall back on a default, while the strict one raises.
 */
#include "pdf/tool/CommandLine_unit.h"

#include <cstdlib>
#include <limits>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFEncryption_unit.h"
#include "platform/text.h"

namespace pdftool {

namespace {
// Text that is no number and a number outside 32 bits, such as 2147483648, both give no value, so
// the callers treat them alike.
std::optional<int32_t> ToInt32(std::string_view text) {
  auto value = platform::text::TryStrToInt(text);
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return int32_t(*value);
}
}  // namespace

TCommandLine::TCommandLine(std::vector<std::string> args) : Args(std::move(args)) {}

TCommandLine::TCommandLine(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) Args.emplace_back(argv[i] ? argv[i] : "");
}

std::string TCommandLine::WideArgStr(int index) const {
  if (index < 0 || size_t(index) >= Args.size()) return {};
  return Args[size_t(index)];
}

// The size is compared first, since subtracting 2 from a smaller unsigned size would wrap round to
// a huge number.
int TCommandLine::WideArgCount() const { return Args.size() < 2 ? 0 : int(Args.size() - 2); }

bool BooleanValue(std::string_view text, bool def) {
  if (platform::text::SameText(text, "true")) return true;
  if (platform::text::SameText(text, "false")) return false;
  if (auto number = platform::text::TryStrToInt(text)) return *number != 0;
  return def;
}

int32_t IntegerValue(std::string_view text, int32_t def) { return ToInt32(text).value_or(def); }

int32_t StrictIntegerValue(std::string_view text) {
  auto value = ToInt32(text);
  if (!value) pdfbase::RaiseError("'" + std::string(text) + "' is not a valid integer value");
  return *value;
}

std::string PasswordValue(std::string_view text) { return pdfcore::PasswordToUTF8(text); }

std::string AnsiValue(std::string_view text) {
  return platform::text::Cp1252ToUtf8(platform::text::Utf8ToCp1252(text));
}

std::string PasswordVariableName(std::string_view option) {
  if (!option.empty() && option.front() == '-') option.remove_prefix(1);
  return "VRIMG_" + platform::text::UpperCase(option);
}

}  // namespace pdftool
