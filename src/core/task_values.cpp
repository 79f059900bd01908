/*
 * Keeps, for each thread, a pointer to the values of the task step running there. with_value
 * builds a new list rather than changing the current one, so steps that share the old list are
 * unaffected. Install objects restore the pointer they found, so they nest.
 */
#include "core/task_values.h"

#include <algorithm>

namespace quorvil::core::task_local_detail {
namespace {

// Not owning: whoever sets it must keep the list alive while it is current.
thread_local const Values* g_current = nullptr;

}  // namespace

const Values* current_values() { return g_current; }

void* find_value(const void* key) {
  if (!g_current) return nullptr;
  for (const Entry& entry : *g_current)
    if (entry.key == key) return entry.value.get();
  return nullptr;
}

std::shared_ptr<const Values> with_value(const void* key, std::shared_ptr<void> value) {
  auto values = std::make_shared<Values>();
  if (g_current) *values = *g_current;
  auto it = std::find_if(values->begin(), values->end(), [&](const Entry& e) { return e.key == key; });
  if (it != values->end()) {
    it->value = std::move(value);
  } else {
    values->push_back(Entry{key, std::move(value)});
  }
  return values;
}

void set_current_values(const Values* values) { g_current = values; }

Install::Install(const Values* values) : m_previous(g_current) { g_current = values; }

Install::~Install() { g_current = m_previous; }

}  // namespace quorvil::core::task_local_detail
