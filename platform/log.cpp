/*
 * Routes each line through one process-wide sink; a capture swaps in its own and puts the earlier
 * one back, so nested captures must end in reverse order.
 */
#include "platform/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform::log {
namespace {
std::mutex g_mutex;
Sink g_sink;
}  // namespace

void Line(std::string_view text, int code) {
  // Copied under the lock but called outside it, so a sink may itself call Line or SetSink without
  // deadlock.
  Sink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(text, code);
    return;
  }
  // The precision bounds the print, since a string_view need not end in a null.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

Sink SetSink(Sink sink) {
  std::lock_guard lock(g_mutex);
  Sink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

struct Capture::State {
  mutable std::mutex mutex;
  std::vector<Entry> lines;
};

Capture::Capture() : state_(new State) {
  State* s = state_;
  previous_ = SetSink([s](std::string_view text, int code) {
    std::lock_guard lock(s->mutex);
    s->lines.push_back({std::string(text), code});
  });
}

Capture::~Capture() {
  SetSink(std::move(previous_));
  delete state_;
}

std::vector<Capture::Entry> Capture::Lines() const {
  std::lock_guard lock(state_->mutex);
  // Copied while locked, so the caller's list no longer changes.
  return state_->lines;
}

bool Capture::Contains(std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& e : state_->lines)
    if (e.text.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace platform::log
