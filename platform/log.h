#pragma once
// The one seam through which code below the kernel reports a line. The kernel
// installs its log call at start; until then (and in tests) lines go to a sink
// that tests can capture.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

// Codes follow the kernel's log call: 0 main log, 1 error log, other values
// are the kernel's own (queue view updates and the like).
enum Code : int { kMain = 0, kError = 1 };

using Sink = std::function<void(std::string_view text, int code)>;

// Reports one line. Thread-safe.
void Line(std::string_view text, int code = kMain);
inline void Error(std::string_view text) { Line(text, kError); }

// Installs the sink; returns the previous one. An empty sink writes to stderr.
Sink SetSink(Sink sink);

// Captures every line for the lifetime of the object (tests).
class Capture {
public:
  struct Entry {
    std::string text;
    int code;
  };
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Entry> Lines() const;
  bool Contains(std::string_view fragment) const;

private:
  Sink previous_;
  struct State;
  State* state_;
};

}  // namespace platform::log
