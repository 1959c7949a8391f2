#pragma once
// The recording fake's log read back (tests/fakes/README.md): one record per
// call, in the order the calls were made.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessatest {

struct FakeCall {
  std::string name;                // the name it was called under
  std::vector<std::string> args;   // argv[1] ... in order
  // Every "key=value" line of the record in order ("pid", "cwd", "env",
  // "noenv", "fd"), line breaks and backslashes restored.
  std::vector<std::pair<std::string, std::string>> fields;

  // The first value of key; empty when there is none.
  std::string Field(std::string_view key) const;
  // Every value of key in order.
  std::vector<std::string> Fields(std::string_view key) const;
};

std::vector<FakeCall> ParseFakeLog(std::string_view log);
// The calls recorded in the log file; none when it does not exist.
std::vector<FakeCall> ReadFakeLog(const std::string& path);
// The calls made under one name, each as its argument list.
std::vector<std::vector<std::string>> FakeCallArgs(const std::vector<FakeCall>& calls, std::string_view name);

}  // namespace tessatest
