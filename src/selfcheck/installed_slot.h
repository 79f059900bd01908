// One value a self-check installs for the whole process and any thread reads: installed (or,
// with none, removed) and read under one lock, each read a copy.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace quorvil::selfcheck {

template <class T>
class InstalledSlot {
  mutable std::mutex mutex_;
  std::optional<T> value_;

 public:
  void install(std::optional<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
};

}  // namespace quorvil::selfcheck
