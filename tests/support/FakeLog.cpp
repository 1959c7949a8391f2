/*
 * Turns the log that tessafake appends to back into a list of calls for tests to check. A [name]
 * line starts a call, and the key=value lines after it belong to that call, arguments kept apart
 * from the other fields. Calls and arguments stay in log order, and the lookups keep that order.
 */
#include "tests/support/FakeLog.h"

#include "tests/support/TestSupport.h"

namespace tessatest {

namespace {

std::string Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // The pair is consumed whole, so an escaped backslash followed by n gives a backslash and an
    // n, not a line break. A lone backslash at the end is kept.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += next == 'n' ? '\n' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::string FakeCall::Field(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return {};
}

std::vector<std::string> FakeCall::Fields(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields)
    if (k == key) out.push_back(v);
  return out;
}

std::vector<FakeCall> ParseFakeLog(std::string_view log) {
  std::vector<FakeCall> calls;
  while (!log.empty()) {
    const size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      calls.push_back({std::string(line.substr(1, line.size() - 2)), {}, {}});
      continue;
    }
    // Only the first = splits: env=A=b gives key env and value A=b.
    const size_t eq = line.find('=');
    if (calls.empty() || eq == std::string_view::npos) continue;
    const std::string key(line.substr(0, eq));
    std::string value = Unescape(line.substr(eq + 1));
    if (key == "arg") calls.back().args.push_back(value);
    else calls.back().fields.emplace_back(key, std::move(value));
  }
  return calls;
}

std::vector<FakeCall> ReadFakeLog(const std::string& path) {
  // A log that cannot be read gives the same empty list as one without calls.
  const std::optional<std::string> log = TryReadWholeFile(path);
  return log ? ParseFakeLog(*log) : std::vector<FakeCall>{};
}

std::vector<std::vector<std::string>> FakeCallArgs(const std::vector<FakeCall>& calls, std::string_view name) {
  std::vector<std::vector<std::string>> out;
  for (const FakeCall& call : calls)
    if (call.name == name) out.push_back(call.args);
  return out;
}

}  // namespace tessatest
