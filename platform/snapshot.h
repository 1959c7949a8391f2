#pragma once
// A value shared between threads as an immutable snapshot: readers take the
// current snapshot (a shared pointer, valid for as long as they hold it) and
// never see a half-made value; a writer publishes a new value whole. The lock
// is held only for the pointer copy; updates are serialised among themselves.
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

template <typename T>
class Snapshot {
public:
  Snapshot() : value_(std::make_shared<const T>()) {}
  explicit Snapshot(T initial) : value_(std::make_shared<const T>(std::move(initial))) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The current value (never null).
  std::shared_ptr<const T> Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Replaces the value whole.
  void Set(T value) {
    auto next = std::make_shared<const T>(std::move(value));
    std::lock_guard writer(updateMutex_);
    Swap(std::move(next));
  }
  // Copies the current value, lets change edit the copy and publishes it;
  // writers are serialised, so no change is lost to another (change must
  // not publish to this same snapshot).
  void Update(const std::function<void(T&)>& change) {
    std::lock_guard writer(updateMutex_);
    T next = *Get();
    change(next);
    Swap(std::make_shared<const T>(std::move(next)));
  }

private:
  void Swap(std::shared_ptr<const T> next) {
    std::lock_guard lock(mutex_);
    value_.swap(next);
    // The old value is released outside the lock (next holds it now).
  }

  mutable std::mutex mutex_;
  std::mutex updateMutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace platform
