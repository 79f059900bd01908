// The values of the asynchronous task whose step runs on a thread (core/task_local.h): the
// ones current on this thread, a copy with one more, and their installation around a step.
#pragma once

#include <memory>
#include <vector>

namespace quorvil::core {

namespace task_local_detail {

struct Entry {
  const void* key;
  std::shared_ptr<void> value;
};
using Values = std::vector<Entry>;

// The values of the task whose step runs on this thread; null outside any.
const Values* current_values();
void* find_value(const void* key);
// Makes `values` current on this thread until the running step ends or another step sets
// them: a task resumed inline by a step of another task (asio dispatches a completion at once
// when it can) puts its own values back with this.
void set_current_values(const Values* values);
// The current values with `key` set to `value` (replacing an earlier value of that key).
std::shared_ptr<const Values> with_value(const void* key, std::shared_ptr<void> value);

// Makes `values` current for the life of the object; the earlier values come back after.
class Install {
 public:
  explicit Install(const Values* values);
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

 private:
  const Values* m_previous;
};

}  // namespace task_local_detail

}  // namespace quorvil::core
